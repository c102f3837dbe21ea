#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AmstradCpc.h"
#include "AyTestProgram.h"

namespace {

// The PSG write of AY.md 3.2 as a routine: LD B,F4h; LD A,reg; OUT (C),A;
// LD B,F6h; LD A,C0h; OUT (C),A; XOR A; OUT (C),A; LD B,F4h; LD A,value;
// OUT (C),A; LD B,F6h; LD A,80h; OUT (C),A; XOR A; OUT (C),A; RET
std::vector<ymu8> psgWrite(ymu8 reg, ymu8 value) {
  return {0x06, 0xF4, 0x3E, reg,  0xED, 0x79, 0x06, 0xF6, 0x3E, 0xC0, 0xED, 0x79, 0xAF, 0xED, 0x79, 0x06,
          0xF4, 0x3E, value, 0xED, 0x79, 0x06, 0xF6, 0x3E, 0x80, 0xED, 0x79, 0xAF, 0xED, 0x79, 0xC9};
}

void start(AmstradCpc& machine, const AyTestProgram& test, CpcInterruptRate rate = CpcInterruptRate::Frame) {
  std::string error;
  ASSERT_TRUE(machine.start(test.get(), error, rate)) << error;
}

// In whole microseconds of 4 T-states, the Gate Array's slots: DI 1, CALL 5,
// then LD B,n 2, LD A,n 2, OUT (C),A 4 (its I/O cycle waits until 3 T
// before a slot, 11 T in), 2 + 2 + 4, XOR A 1 + OUT 4, 2 + 2 + 4, 2 + 2, and
// the write's OUT has its I/O cycle at 156 + 11 = 167.
TEST(CpcPsg, ThePpiSequenceWritesTheRegisterAtItsTState) {
  AyTestProgram test(0x8000, 0x001B, 0xF000);
  test.block(0x8000, psgWrite(7, 0x38));
  AmstradCpc machine;
  start(machine, test);
  machine.runUntil(2000);
  std::vector<AyRegisterWrite> writes;
  machine.takeAyWrites(writes);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].tstate, 167u);
  EXPECT_EQ(writes[0].reg, 7);
  EXPECT_EQ(writes[0].value, 0x38);
  EXPECT_EQ(machine.bus.ay.registers[7], 0x38);
  EXPECT_EQ(machine.tune.phase, AyTunePhase::Playing);
}

struct PpiCase {
  const char* name;
  std::vector<std::pair<ymu8, ymu8>> outs;  // (PPI port 0-3, value), in order
  std::vector<std::pair<ymu8, ymu8>> written;  // (register, value) logged
};

// The PSG follows BDIR/BC1 as levels: one write per entry into "write" or
// per new byte on port A while there; "latch" takes port A as the register
// number; port C's low bits (the keyboard row) and port B do nothing; the
// control port's bit set/reset moves the lines, its mode set clears them.
TEST(CpcPsg, ThePsgFollowsItsControlLines) {
  using P = std::pair<ymu8, ymu8>;
  const PpiCase cases[] = {
      {"latch, write", {P{0, 8}, P{2, 0xC0}, P{2, 0}, P{0, 15}, P{2, 0x80}, P{2, 0}}, {P{8, 15}}},
      {"keyboard row bits kept", {P{0, 9}, P{2, 0xC6}, P{2, 0x06}, P{0, 3}, P{2, 0x86}, P{2, 0x06}}, {P{9, 3}}},
      {"write held, port A changed", {P{0, 1}, P{2, 0xC0}, P{2, 0}, P{2, 0x80}, P{0, 5}, P{0, 6}}, {P{1, 1}, P{1, 5}, P{1, 6}}},
      {"write held, same port A byte", {P{0, 1}, P{2, 0xC0}, P{2, 0}, P{0, 4}, P{2, 0x80}, P{0, 4}, P{2, 0x81}}, {P{1, 4}}},
      {"latch without inactive", {P{0, 2}, P{2, 0xC0}, P{0, 3}, P{2, 0}, P{0, 9}, P{2, 0x80}}, {P{3, 9}}},
      {"read function writes nothing", {P{0, 2}, P{2, 0xC0}, P{2, 0x40}, P{0, 9}, P{2, 0x40}}, {}},
      {"port B is an input", {P{0, 2}, P{2, 0xC0}, P{2, 0}, P{1, 0x80}, P{1, 0xC0}}, {}},
      // Control: set bit 6 (0Dh: read), then bit 7 (0Fh: latch), clear them
      // (0Eh, 0Ch); a new byte, bit 7 set (write) and cleared.
      {"bit set/reset", {P{0, 4}, P{3, 0x0D}, P{3, 0x0F}, P{3, 0x0E}, P{3, 0x0C}, P{0, 0x77}, P{3, 0x0F}, P{3, 0x0E}},
       {P{4, 0x77}}},
      {"mode set clears port C", {P{0, 5}, P{2, 0xC0}, P{2, 0}, P{0, 1}, P{2, 0x80}, P{3, 0x82}, P{0, 2}}, {P{5, 1}}},
      {"register 16 selects nothing", {P{0, 16}, P{2, 0xC0}, P{2, 0}, P{0, 1}, P{2, 0x80}, P{2, 0}}, {}},
  };
  for (const PpiCase& c : cases) {
    AyPorts ay;
    CpcPsgPpi ppi;
    ymu64 tstate = 0;
    for (const auto& out : c.outs) ppi.write(out.first, out.second, ay, tstate += 16);
    ASSERT_EQ(ay.writes.size(), c.written.size()) << c.name;
    for (size_t n = 0; n < ay.writes.size(); ++n) {
      EXPECT_EQ(ay.writes[n].reg, c.written[n].first) << c.name << " write " << n;
      EXPECT_EQ(ay.writes[n].value, c.written[n].second) << c.name << " write " << n;
    }
  }
}

// Reading a register: port A made an input by a mode set (92h), then the
// read function; the PSG drives port A with the register's bits.
TEST(CpcPsg, TheReadFunctionPutsTheRegisterOnPortA) {
  AyPorts ay;
  CpcPsgPpi ppi;
  ppi.write(0, 1, ay, 0);
  ppi.write(2, 0xC0, ay, 0);
  ppi.write(2, 0x00, ay, 0);
  ppi.write(0, 0xFF, ay, 0);
  ppi.write(2, 0x80, ay, 0);
  ppi.write(2, 0x00, ay, 0);
  EXPECT_EQ(ppi.read(0, ay), 0xFF);  // port A still drives its latch
  ppi.write(3, 0x92, ay, 0);
  EXPECT_EQ(ppi.read(0, ay), 0xFF);  // an input with the PSG inactive: floating
  ppi.write(2, 0x40, ay, 0);
  EXPECT_EQ(ppi.read(0, ay), 0x0F);  // register 1 holds 4 bits
  EXPECT_EQ(ppi.read(2, ay), 0x40);
  EXPECT_EQ(ay.writes.size(), 1u);
}

struct PortDecodeCase {
  const char* name;
  ymu8 portAHigh;  // B for the OUTs to port A: the port's high byte
  ymu8 portCHigh;  // and to port C
  int reg, value;  // the one write logged, or -1
};

// The PPI answers with A11 = 0 only, A9 and A8 picking the port.
TEST(CpcPsg, ThePpiDecodesA11A9AndA8) {
  const PortDecodeCase cases[] = {
      {"F4 / F6", 0xF4, 0xF6, 7, 0x38},
      {"04 / 06 (A15-A12 ignored)", 0x04, 0x06, 7, 0x38},
      {"F0 / F2", 0xF0, 0xF2, 7, 0x38},
      {"FC / FE (A11 = 1)", 0xFC, 0xFE, -1, 0},
      {"F4 / FE (port C with A11 = 1)", 0xF4, 0xFE, -1, 0},
      // Port A never gets the bytes: the functions latch and write its reset 0.
      {"F5 / F6 (port B as data)", 0xF5, 0xF6, 0, 0},
  };
  for (const PortDecodeCase& c : cases) {
    std::vector<ymu8> code = psgWrite(7, 0x38);
    code[1] = code[16] = c.portAHigh;
    code[7] = code[22] = c.portCHigh;
    AyTestProgram test(0x8000, 0x001B, 0xF000);
    test.block(0x8000, code);
    AmstradCpc machine;
    start(machine, test);
    machine.runUntil(2000);
    const std::vector<AyRegisterWrite>& writes = machine.bus.ay.writes;
    if (c.reg < 0) {
      EXPECT_TRUE(writes.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(writes.size(), 1u) << c.name;
    EXPECT_EQ(writes[0].reg, c.reg) << c.name;
    EXPECT_EQ(writes[0].value, c.value) << c.name;
  }
}

struct TimingCase {
  const char* name;
  std::vector<ymu8> code;
  ymu32 microseconds;
};

// Every memory and I/O cycle waits for the Gate Array's slot, so each
// instruction takes whole microseconds (AY.md 3.2: NOP 1, OUT (C),r and
// IN r,(C) 4), measured from its fetch to the next instruction's.
TEST(CpcTiming, InstructionsTakeWholeMicroseconds) {
  const TimingCase cases[] = {
      {"NOP", {0x00}, 1},
      {"LD B,n", {0x06, 0xF4}, 2},
      {"OUT (C),A", {0xED, 0x79}, 4},
      {"IN A,(C)", {0xED, 0x78}, 4},
      {"OUT (n),A", {0xD3, 0x00}, 3},
      {"PUSH BC", {0xC5}, 4},
      {"POP BC", {0xC1}, 3},
      {"CALL nn", {0xCD, 0x00, 0x90}, 5},
      {"RET", {0xC9}, 3},
      {"JP nn", {0xC3, 0x00, 0x90}, 3},
      {"INC (HL)", {0x34}, 3},
      {"OUTI", {0xED, 0xA3}, 5},
      {"LDI", {0xED, 0xA0}, 5},
      {"EX (SP),HL", {0xE3}, 6},
  };
  for (const TimingCase& c : cases) {
    AmstradCpcBus bus;
    AyTuneLife tune;
    bus.tune = &tune;
    for (ymu8& byte : bus.memory) byte = 0;
    for (size_t n = 0; n < c.code.size(); ++n) bus.memory[0x4000 + n] = c.code[n];
    Z80 cpu;
    cpu.pc = 0x4000;
    cpu.sp = 0xF000;
    cpu.setBc(0x7F00);
    cpu.setHl(0x6000);
    cpu.step(bus);
    const ymu16 next = cpu.pc;
    bus.memory[next] = 0x00;  // a NOP: its fetch waits for the slot the instruction left
    cpu.step(bus);
    EXPECT_EQ(cpu.tstates - 4, 4 * ymu64(c.microseconds)) << c.name;
  }
}

// Play at 8000h counts in 9000h and writes it to register 8:
// LD A,(9000h); INC A; LD (9000h),A; then the PSG write of A.
std::vector<ymu8> countingPlay() {
  std::vector<ymu8> code = {0x3A, 0x00, 0x90, 0x3C, 0x32, 0x00, 0x90, 0x4F};  // ... LD C,A
  const std::vector<ymu8> write = {0x06, 0xF4, 0x3E, 0x08, 0xED, 0x79, 0x06, 0xF6, 0x3E, 0xC0, 0xED, 0x79,
                                   0xAF, 0xED, 0x79, 0x06, 0xF4, 0xED, 0x49,  // OUT (C),C
                                   0x06, 0xF6, 0x3E, 0x80, 0xED, 0x79, 0xAF, 0xED, 0x79, 0xC9};
  code.insert(code.end(), write.begin(), write.end());
  return code;
}

struct RateCase {
  const char* name;
  CpcInterruptRate rate;
  ymu32 period;
};

// One call a frame of 79,872 T-states (six of the Gate Array's), or one at
// each of the Gate Array's requests, 13,312 T-states apart: the calls follow
// the requests exactly, as a halted CPU's M1s and every slot are whole
// microseconds.
TEST(CpcInterrupts, PlayIsCalledAtEachRequest) {
  const RateCase cases[] = {{"frame", CpcInterruptRate::Frame, 79872},
                            {"Gate Array", CpcInterruptRate::GateArray, 13312}};
  for (const RateCase& c : cases) {
    AyTestProgram test(0x8100, 0x8000, 0xF000);
    test.block(0x8000, countingPlay()).block(0x8100, {0xC9});
    AmstradCpc machine;
    start(machine, test, c.rate);
    const int CALLS = 12;
    machine.runUntil(CALLS * ymu64(c.period) + 1000);
    std::vector<AyRegisterWrite> writes;
    machine.takeAyWrites(writes);
    ASSERT_EQ(int(writes.size()), CALLS) << c.name;
    for (size_t n = 0; n < writes.size(); ++n) {
      EXPECT_EQ(writes[n].value, n + 1) << c.name;
      EXPECT_EQ(writes[n].tstate - writes[0].tstate, n * c.period) << c.name << " call " << n;
    }
    EXPECT_EQ(machine.interrupts, ymu64(CALLS)) << c.name;
    EXPECT_EQ(machine.cpu.tstates % 4, 0u) << c.name;
  }
}

// Unlike the Spectrum's, the CPC's request waits for the CPU: an Init that
// keeps interrupts off past the first frame still gets its call at the
// stub's EI. init: LD HL,4100; loop: DEC HL; LD A,H; OR L; JR NZ,loop; RET
// (7 us a turn: about 114,800 T).
TEST(CpcInterrupts, ARequestWaitsUntilTheCpuTakesIt) {
  AyTestProgram test(0x8100, 0x8000, 0xF000);
  test.block(0x8000, countingPlay()).block(0x8100, {0x21, 0x04, 0x10, 0x2B, 0x7C, 0xB5, 0x20, 0xFB, 0xC9});
  AmstradCpc machine;
  start(machine, test);
  machine.runUntil(2 * ymu64(AmstradCpc::TSTATES_PER_FRAME));
  std::vector<AyRegisterWrite> writes;
  machine.takeAyWrites(writes);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_GT(machine.tune.initReturnTstate, ymu64(AmstradCpc::TSTATES_PER_FRAME));
  EXPECT_GT(writes[0].tstate, machine.tune.initReturnTstate);
  EXPECT_LT(writes[0].tstate, machine.tune.initReturnTstate + 400);
}

// The same endings as the Spectrum's, at the CPC's clock.
TEST(CpcEnds, ASilentInitFaultsAfterTenSecondsOfItsClock) {
  AyTestProgram test(0x8000, 0x001B, 0xF000);
  test.block(0x8000, {0x18, 0xFE});  // JR $
  AmstradCpc machine;
  start(machine, test);
  machine.runUntil(9 * ymu64(AmstradCpc::CPU_CLOCK));
  EXPECT_FALSE(machine.ended());
  machine.runUntil(11 * ymu64(AmstradCpc::CPU_CLOCK));
  EXPECT_TRUE(machine.faulted());
  EXPECT_EQ(machine.message(), "Init ran 10 s without returning or making a sound (pc 8000h)");
  EXPECT_GE(machine.tune.endTstate, 10 * ymu64(AmstradCpc::CPU_CLOCK));
  EXPECT_GE(machine.tstate(), 11 * ymu64(AmstradCpc::CPU_CLOCK));
}

}  // namespace
