// Speed of the .ay machines: emulated seconds per host second
// ("realtime_multiple") of the Spectrum 128 on two hand-made tunes, a
// beeper loop that flips the speaker every 30 T-states from Init (the
// log's worst case, about 118,000 records an emulated second) and an IM 1
// tune whose interrupt routine runs a 5,000-T-state register loop each frame,
// halted the rest of the time; and of the CPC on the same IM 1 tune's shape,
// its bus slots on every cycle.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "AmstradCpc.h"
#include "ZxSpectrum128.h"

namespace {

// init at 8000h: LD A,10h; loop: OUT (FEh),A; XOR 10h; JR loop
const ymu8 BEEPER_LOOP[] = {0x3E, 0x10, 0xD3, 0xFE, 0xEE, 0x10, 0x18, 0xFA};
// play at 8000h: LD D,0; loop: LD A,D; AND 0Fh; LD BC,FFFDh; OUT (C),A; LD B,BFh;
// OUT (C),D; INC D; LD A,D; CP 40h; JR NZ,loop; RET (64 turns of 79 T: about 5,000 T a frame).
// On the CPC the OUTs go nowhere, which leaves the timing alone.
const ymu8 REGISTER_LOOP[] = {0x16, 0x00, 0x7A, 0xE6, 0x0F, 0x01, 0xFD, 0xFF, 0xED, 0x79, 0x06, 0xBF,
                              0xED, 0x51, 0x14, 0x7A, 0xFE, 0x40, 0x20, 0xEE, 0xC9};
const ymu8 RET[] = {0xC9};

template <class Machine> void runSeconds(benchmark::State& state, Machine& machine, ymu32 clock) {
  std::vector<AyRegisterWrite> writes;
  ymu64 emulated = 0;
  for (auto _ : state) {
    const ymu64 start = machine.tstate();
    machine.runUntil(start + clock);
    machine.takeAyWrites(writes);
    if constexpr (std::is_same<Machine, ZxSpectrum128>::value) {
      std::vector<BeeperChange> changes;
      machine.takeBeeperChanges(changes);
      benchmark::DoNotOptimize(changes.data());
    }
    benchmark::DoNotOptimize(writes.data());
    emulated += machine.tstate() - start;
  }
  if (machine.ended()) state.SkipWithError(machine.message().c_str());
  state.counters["realtime_multiple"] = benchmark::Counter(double(emulated) / clock, benchmark::Counter::kIsRate);
}

void spectrumBeeperLoop(benchmark::State& state) {
  const AyMemoryBlock block{0x8000, BEEPER_LOOP, sizeof BEEPER_LOOP};
  const AyProgram program{AyMachineType::Spectrum128, &block, 1, 0xF000, 0x8000, 0x001B, 0, 0};
  auto machine = std::make_unique<ZxSpectrum128>();
  std::string error;
  if (!machine->start(program, error)) return state.SkipWithError(error.c_str());
  runSeconds(state, *machine, ZxSpectrum128::CPU_CLOCK);
}

const AyMemoryBlock REGISTER_TUNE[] = {{0x8000, REGISTER_LOOP, sizeof REGISTER_LOOP}, {0x8100, RET, sizeof RET}};

void spectrumRegisterTune(benchmark::State& state) {
  const AyProgram program{AyMachineType::Spectrum128, REGISTER_TUNE, 2, 0xF000, 0x8100, 0x8000, 0, 0};
  auto machine = std::make_unique<ZxSpectrum128>();
  std::string error;
  if (!machine->start(program, error)) return state.SkipWithError(error.c_str());
  runSeconds(state, *machine, ZxSpectrum128::CPU_CLOCK);
}

void cpcRegisterTune(benchmark::State& state) {
  const AyProgram program{AyMachineType::AmstradCpc, REGISTER_TUNE, 2, 0xF000, 0x8100, 0x8000, 0, 0};
  auto machine = std::make_unique<AmstradCpc>();
  std::string error;
  if (!machine->start(program, error)) return state.SkipWithError(error.c_str());
  runSeconds(state, *machine, AmstradCpc::CPU_CLOCK);
}

}  // namespace

BENCHMARK(spectrumBeeperLoop);
BENCHMARK(spectrumRegisterTune);
BENCHMARK(cpcRegisterTune);
