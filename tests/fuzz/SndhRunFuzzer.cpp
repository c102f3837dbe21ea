// An SNDH tune from any bytes, run on the Atari ST: the first byte picks
// the track (bits 0-6: 0 the default track, n the ((n - 1) mod count) + 1st)
// and the STE (bit 7); the rest is the file, unpacked first when it starts
// with "ICE!". When the header decodes, the machine runs INIT with the
// header's entries, timer and rate for at most INIT_BUDGET_CYCLES, then
// up to PLAY_CALLS calls of PLAY within PLAY_BUDGET_CYCLES, in slices,
// draining the write log and, on an STE, the DMA sound and LMC1992 log
// after each.
//
// Whatever the program does, the machine must stay inside its memory (the
// sanitizers watch), every run must end at its cycle (at most one
// instruction and its exception later), every logged write must name a
// register 0..15 at a cycle that never goes back and lies inside the run
// that made it, so must every DMA level and LMC1992 command (a known
// function, 6 data bits), a plain ST logs neither, and a fault must come
// with a message.
//
// One input's work: at most INIT_BUDGET_CYCLES + PLAY_BUDGET_CYCLES + one
// VBL period of emulation (about 700,000 cycles) and, for a packed file,
// one unpack (at most 376 bytes per packed byte, about 3 MiB).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "AtariSt.h"
#include "IceDepacker.h"
#include "SndhHeader.h"
#include "SndhPlayer.h"
#include "SndhReplay.h"

namespace {

// The budgets keep a run under a millisecond on average under the
// sanitizers (a few when INIT and PLAY never rest), yet long enough for an
// INIT that clears its buffers and three PLAY ticks at any rate from
// 17 Hz up (a slower rate gets fewer calls).
const ymu64 INIT_BUDGET_CYCLES = 60000;
const ymu64 PLAY_BUDGET_CYCLES = 3 * ymu64(ST_VBL_PERIOD);
const ymu64 PLAY_CALLS = 3;
const int SLICES = 8;
// The longest a run may pass its target: the instruction under way (a
// DIVS or a MOVEM.L of 16 registers with its operand, under 200 cycles)
// with the exception it raises (at most 50), rounded well up.
const ymu64 MAX_OVERSHOOT_CYCLES = 512;

void check(bool condition) {
    if (!condition) abort();
}

// The cycles of the last record of each log so far.
struct LastCycles {
    ymu64 write, level, command;
};

// Runs to target and checks the run and what it logged.
void runChecked(SndhReplay& replay, AtariSt& st, ymu64 target, std::vector<YmRegisterWrite>& writes, SteSoundLog& steSound,
                LastCycles& last) {
    const ymu64 start = st.cycle();
    replay.runUntil(target);
    const ymu64 reached = st.cycle();
    check(reached >= target && reached <= (start > target ? start : target) + MAX_OVERSHOOT_CYCLES);
    st.takeWrites(writes);
    for (const YmRegisterWrite& write : writes) {
        check(write.reg < YmPorts::REGISTER_COUNT);
        check(write.cycle >= start && write.cycle >= last.write && write.cycle <= reached);
        last.write = write.cycle;
    }
    st.takeSteSound(steSound);
    check(st.bus.ste || (steSound.levels.empty() && steSound.commands.empty()));
    for (const DmaLevelChange& level : steSound.levels) {
        check(level.cycle >= start && level.cycle >= last.level && level.cycle <= reached);
        last.level = level.cycle;
    }
    for (const LmcCommand& command : steSound.commands) {
        check(command.function <= LmcFunction::Left && command.data <= Microwire::LMC_DATA_MASK);
        check(command.cycle >= last.command && command.cycle <= reached);
        last.command = command.cycle;
    }
    check(st.faulted() == (st.fault.kind != MachineFault::None));
    if (replay.faulted()) check(!replay.faultMessage().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const ymu8 choice = data[0];
    const ymu8* file = data + 1;
    yms32 fileSize = static_cast<yms32>(size - 1);

    ymu8* unpacked = nullptr;
    if (isIcePacked(file, fileSize)) {
        yms32 unpackedSize = 0;
        const char* error = unpackIce(file, fileSize, unpacked, unpackedSize);
        if (error) {
            check(error[0] != 0);
            return 0;
        }
        file = unpacked;
        fileSize = unpackedSize;
    }

    SndhHeader header;
    const char* error = decodeSndhHeader(file, fileSize, header);
    if (error) {
        check(error[0] != 0);
        free(unpacked);
        return 0;
    }
    const int track = (choice & 0x7F) == 0 ? header.defaultTrack : ((choice & 0x7F) - 1) % header.trackCount + 1;
    const TuneStart start{file,
                          ymu32(fileSize),
                          SndhReplay::LOAD_ADDRESS,
                          ymu32(header.initOffset),
                          ymu32(header.playOffset),
                          track,
                          replayTimerOf(header.timer),
                          ymu32(header.rateHz),
                          (choice & 0x80) != 0};

    // One machine for every run (its 4 MiB of RAM allocated once):
    // the replay's start resets it whole, so no run sees the one before.
    static AtariSt* const st = new AtariSt();
    static SndhReplay* const replay = new SndhReplay();
    std::string startError;
    if (!replay->start(*st, start, startError)) {
        // The decoder keeps the entries inside the file, so only an odd
        // entry or a file too large for RAM is refused.
        check(!startError.empty());
        check((header.initOffset & 1) || (header.playOffset & 1) ||
              ymu32(fileSize) > StOs::SCREEN_BASE - SndhReplay::FREE_RAM_GAP - SndhReplay::LOAD_ADDRESS);
        free(unpacked);
        return 0;
    }
    // The machine loaded its own copy: the file may go.
    free(unpacked);

    std::vector<YmRegisterWrite> writes;
    SteSoundLog steSound;
    LastCycles last{0, 0, 0};
    for (int slice = 1; slice <= SLICES && replay->phase == TunePhase::Init && !replay->faulted(); ++slice)
        runChecked(*replay, *st, INIT_BUDGET_CYCLES * slice / SLICES, writes, steSound, last);
    if (replay->phase == TunePhase::Playing) {
        const ymu64 playStart = st->cycle();
        for (int slice = 1; slice <= SLICES && replay->playCalls < PLAY_CALLS && !replay->faulted(); ++slice)
            runChecked(*replay, *st, playStart + PLAY_BUDGET_CYCLES * slice / SLICES, writes, steSound, last);
    }
    check(replay->phase != TunePhase::Stopped);
    // After a fault the clock moves on and the CPU stays still.
    if (replay->faulted()) {
        runChecked(*replay, *st, st->cycle() + ST_VBL_PERIOD, writes, steSound, last);
        check(writes.empty());
    }
    return 0;
}
