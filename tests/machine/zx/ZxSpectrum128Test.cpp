#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AyTestProgram.h"
#include "ZxSpectrum128.h"

namespace {

const ymu32 FRAME = ZxSpectrum128::TSTATES_PER_FRAME;

// play at 8000h: LD A,(9000h); INC A; LD (9000h),A; LD BC,BFFDh; OUT (C),A; RET
// (13 + 4 + 13 + 10 + 12 + 10 T; the OUT's I/O cycle starts 8 T into it).
const std::initializer_list<int> COUNTING_PLAY = {0x3A, 0x00, 0x90, 0x3C, 0x32, 0x00, 0x90,
                                                  0x01, 0xFD, 0xBF, 0xED, 0x79, 0xC9};
// init at 8100h: LD A,8; LD BC,FFFDh; OUT (C),A; RET (7 + 10 + 12 + 10 T): selects register 8.
const std::initializer_list<int> SELECTING_INIT = {0x3E, 0x08, 0x01, 0xFD, 0xFF, 0xED, 0x79, 0xC9};

std::vector<AyRegisterWrite> runAndTake(ZxSpectrum128& machine, ymu64 tstate) {
  machine.runUntil(tstate);
  std::vector<AyRegisterWrite> writes;
  machine.takeAyWrites(writes);
  return writes;
}

void start(ZxSpectrum128& machine, const AyTestProgram& test) {
  std::string error;
  ASSERT_TRUE(machine.start(test.get(), error)) << error;
}

// The IM 1 stub: DI 4, CALL 17, init 39 T (its OUT selecting at 46), IM 1 8, EI 4,
// HALT 4: halted from 76, in 4 T M1s that meet the first request at 70,908
// exactly. The acknowledge 13, the fill's EI 4 and RET 10 end at 70,935,
// inside the 32 T request: it is taken a second time (70,962 back at 0008h).
// CALL play 17 and 43 T into play the OUT's I/O cycle starts: 71,027. Each
// later frame finds the CPU on the grid of HALT's M1s 161 T after its
// acknowledge, so the acknowledge comes 1, 2, 3, then 0 T after the request.
TEST(Spectrum128Interrupts, TheFrameRequestComesEvery70908TStates) {
  AyTestProgram test(0x8100, 0x8000, 0xF000);
  test.block(0x8000, COUNTING_PLAY).block(0x8100, SELECTING_INIT);
  ZxSpectrum128 machine;
  start(machine, test);
  const std::vector<AyRegisterWrite> writes = runAndTake(machine, 5 * ymu64(FRAME) + 1000);
  const ymu64 expected[] = {71027, 71027 + FRAME + 1, 71027 + 2 * FRAME + 2, 71027 + 3 * FRAME + 3,
                            71027 + 4 * FRAME};
  ASSERT_EQ(writes.size(), 5u);
  for (size_t n = 0; n < 5; ++n) {
    EXPECT_EQ(writes[n].tstate, expected[n]) << "frame " << n + 1;
    EXPECT_EQ(writes[n].reg, 8);
    EXPECT_EQ(writes[n].value, n + 1);
  }
  EXPECT_EQ(machine.frames, 5u);
  EXPECT_EQ(machine.tune.phase, AyTunePhase::Playing);
  EXPECT_EQ(machine.tune.initReturnTstate, 60u);  // RET ends at 60: the fetch at 0004h
}

struct InterruptModeCase {
  const char* name;
  ymu16 interrupt;
  std::vector<ymu8> init;
  int writesPerFrame;
  int initWrites;
};

// IM 1 (the stub calls play after each HALT) and IM 2 (the tune's table at
// I x 256 + FFh leads to play) call play once per frame; an IM 2 tune that
// sets no I reads FFFFh from the fill at 03FFh, runs the 00h there and wraps
// into the stub, which calls init again: once per frame too.
TEST(Spectrum128Interrupts, Im1AndIm2TunesPlayOncePerFrame) {
  const InterruptModeCase cases[] = {
      {"IM 1", 0x8000, {0x3E, 0x08, 0x01, 0xFD, 0xFF, 0xED, 0x79, 0xC9}, 1, 0},
      // LD A,90h; LD I,A; then the selecting init
      {"IM 2 table", 0, {0x3E, 0x90, 0xED, 0x47, 0x3E, 0x08, 0x01, 0xFD, 0xFF, 0xED, 0x79, 0xC9}, 1, 0},
      // init is play itself, after selecting: LD A,8; LD BC,FFFDh; OUT (C),A; JP 8000h
      {"IM 2, I = 3", 0, {0x3E, 0x08, 0x01, 0xFD, 0xFF, 0xED, 0x79, 0xC3, 0x00, 0x80}, 1, 1},
  };
  const int FRAMES = 6;
  for (const InterruptModeCase& c : cases) {
    AyTestProgram test(0x8100, c.interrupt, 0xF000);
    test.block(0x8000, COUNTING_PLAY).block(0x8100, c.init).block(0x90FF, {0x00, 0x80});
    ZxSpectrum128 machine;
    start(machine, test);
    const std::vector<AyRegisterWrite> writes = runAndTake(machine, FRAMES * ymu64(FRAME) + 2000);
    ASSERT_EQ(int(writes.size()), c.initWrites + FRAMES * c.writesPerFrame) << c.name;
    for (size_t n = 0; n < writes.size(); ++n) {
      EXPECT_EQ(writes[n].value, n + 1) << c.name;
      EXPECT_EQ(writes[n].reg, 8) << c.name;
      if (n >= size_t(c.initWrites)) {
        // Each within its frame, shortly after the request.
        const ymu64 frame = n - c.initWrites + 1;
        EXPECT_GE(writes[n].tstate, frame * FRAME) << c.name << " write " << n;
        EXPECT_LT(writes[n].tstate, frame * FRAME + 200) << c.name << " write " << n;
      }
    }
    EXPECT_EQ(machine.cpu.im, c.interrupt ? 1 : 2) << c.name;
  }
}

// The request lasts 32 T-states: an init that keeps interrupts off across
// it loses that frame's call (the CPC's request waits; see its tests).
// init: LD HL,4100; loop: DEC HL; LD A,H; OR L; JR NZ,loop; then the selecting init
// (26 T a turn: about 106,600 T, past the first request at 70,908).
TEST(Spectrum128Interrupts, ARequestMissedWithInterruptsOffIsLost) {
  AyTestProgram test(0x8100, 0x8000, 0xF000);
  test.block(0x8000, COUNTING_PLAY)
      .block(0x8100, {0x21, 0x04, 0x10, 0x2B, 0x7C, 0xB5, 0x20, 0xFB, 0x3E, 0x08, 0x01, 0xFD, 0xFF, 0xED, 0x79, 0xC9});
  ZxSpectrum128 machine;
  start(machine, test);
  const std::vector<AyRegisterWrite> writes = runAndTake(machine, 3 * ymu64(FRAME));
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_GT(writes[0].tstate, 2 * ymu64(FRAME));
  EXPECT_GT(machine.tune.initReturnTstate, ymu64(FRAME));
}

struct WindowCase {
  const char* name;
  ymu16 eiAddress;
  ymu16 stackedPc;  // 0: not accepted
};

// The request is up for T-states 70,908 to 70,939. Init at 4000h runs the
// fill's NOPs from T-state 21 (DI 4, CALL 17), one every 4 T, and an EI at
// 4000h + n lets an interrupt in from the end of the instruction after it,
// 29 + 4n: accepted at the first such boundary inside the request (it
// stacks the address of the NOP it comes before), lost when the first
// comes at 70,941.
TEST(Spectrum128Interrupts, TheRequestIsUpFor32TStates) {
  const WindowCase cases[] = {
      {"enabled long before: at 70,909", 0x4000, 0x4000 + (70909 - 21) / 4},
      {"enabled at 70,937", 0x4000 + (70937 - 29) / 4, 0x4000 + (70937 - 21) / 4},
      {"enabled at 70,941", 0x4000 + (70941 - 29) / 4, 0},
  };
  for (const WindowCase& c : cases) {
    AyTestProgram test(0x4000, 0x001B, 0xF000);
    test.block(c.eiAddress, {0xFB});
    ZxSpectrum128 machine;
    start(machine, test);
    machine.runUntil(71200);
    // CALL Init stacked 0004h at EFFEh; the interrupt goes below it.
    const ymu16 stacked = ymu16(machine.bus.memory[0xEFFD] << 8 | machine.bus.memory[0xEFFC]);
    EXPECT_EQ(stacked, c.stackedPc) << c.name;
  }
}

struct PortCase {
  const char* name;
  ymu16 selectPort, dataPort;
  int loggedRegister;  // -1: nothing logged
};

// OUT (C),A through every alias: the AY decodes A15, A14 and A1 alone
// (AY.md 3.1: the "Morpheus" files write data through A0FDh and A8FDh).
// init: LD BC,select; LD A,7; OUT (C),A; LD BC,data; LD A,2Ah; OUT (C),A; RET
TEST(Spectrum128Ports, TheAyAnswersEveryAliasOfItsPartialDecoding) {
  const PortCase cases[] = {
      {"FFFD / BFFD", 0xFFFD, 0xBFFD, 7},
      {"FEFD / BEFD", 0xFEFD, 0xBEFD, 7},
      {"C0FD / 80FD", 0xC0FD, 0x80FD, 7},
      {"FFFD / A0FD", 0xFFFD, 0xA0FD, 7},
      {"FFFD / A8FD", 0xFFFD, 0xA8FD, 7},
      {"C000 / 8000 (even: the ULA too)", 0xC000, 0x8000, 7},
      {"F5F1 / B5F1", 0xF5F1, 0xB5F1, 7},
      // Refused selects leave register 0 (the reset's) selected.
      {"select FFFF (A1 = 1)", 0xFFFF, 0xBFFD, 0},
      {"select 7FFD (A15 = 0: paging)", 0x7FFD, 0xBFFD, 0},
      {"select 3FFD (A15 = 0)", 0x3FFD, 0xBFFD, 0},
      // Refused data writes reach no register.
      {"data BFFF (A1 = 1)", 0xFFFD, 0xBFFF, -1},
      {"data 7FFD (paging)", 0xFFFD, 0x7FFD, -1},
      {"data 3FFD (A15 = 0)", 0xFFFD, 0x3FFD, -1},
      {"data to the select port", 0xFFFD, 0xFFFD, -1},
  };
  for (const PortCase& c : cases) {
    AyTestProgram test(0x8100, 0x001B, 0xF000);
    test.block(0x8100, {0x01, c.selectPort & 0xFF, c.selectPort >> 8, 0x3E, 0x07, 0xED, 0x79, 0x01,
                        c.dataPort & 0xFF, c.dataPort >> 8, 0x3E, 0x2A, 0xED, 0x79, 0xC9});
    ZxSpectrum128 machine;
    start(machine, test);
    const std::vector<AyRegisterWrite> writes = runAndTake(machine, 1000);
    if (c.loggedRegister < 0) {
      EXPECT_TRUE(writes.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(writes.size(), 1u) << c.name;
    EXPECT_EQ(writes[0].reg, c.loggedRegister) << c.name;
    EXPECT_EQ(writes[0].value, 0x2A) << c.name;
    // DI 4, CALL 17, LD BC 10, LD A 7, OUT 12, LD BC 10, LD A 7, then the OUT's I/O cycle 8 T in.
    EXPECT_EQ(writes[0].tstate, 4u + 17 + 10 + 7 + 12 + 10 + 7 + 8) << c.name;
    EXPECT_EQ(machine.bus.ay.registers[c.loggedRegister], 0x2A) << c.name;
  }
}

struct OutFormCase {
  const char* name;
  std::vector<ymu8> code;  // after register 7 is selected
  int value;               // what register 7 holds, -1 if nothing reached it
};

// The port forms the tunes use: OUT (n),A puts A on A8-A15; OUTI and OUTD
// decrement B before the port goes out (AY.md 3.1: 750 tracks hit BEFDh).
// init: LD BC,FFFDh; LD A,7; OUT (C),A; LD HL,9000h; then the form; RET.
TEST(Spectrum128Ports, OutNAndOutiReachTheAyThroughTheirAddressLines) {
  const OutFormCase cases[] = {
      {"OUT (FDh),A with A = BFh", {0x3E, 0xBF, 0xD3, 0xFD}, 0xBF},
      {"OUT (FDh),A with A = 80h", {0x3E, 0x80, 0xD3, 0xFD}, 0x80},
      {"OUT (FDh),A with A = 7Fh (7FFDh)", {0x3E, 0x7F, 0xD3, 0xFD}, -1},
      {"OUTI with B = C0h: BFFDh", {0x06, 0xC0, 0xED, 0xA3}, 0x3C},
      {"OUTD with B = BFh: BEFDh", {0x06, 0xBF, 0xED, 0xAB}, 0x3C},
      {"OUTI with B = C1h: C0FDh selects", {0x06, 0xC1, 0xED, 0xA3}, -1},
      {"OTIR from B = 02h: 01FDh, 00FDh", {0x06, 0x02, 0xED, 0xB3}, -1},
  };
  for (const OutFormCase& c : cases) {
    std::vector<ymu8> init = {0x01, 0xFD, 0xFF, 0x3E, 0x07, 0xED, 0x79, 0x21, 0x00, 0x90};
    init.insert(init.end(), c.code.begin(), c.code.end());
    init.push_back(0xC9);
    AyTestProgram test(0x8100, 0x001B, 0xF000);
    test.block(0x8100, init).block(0x9000, {0x3C, 0x3D});
    ZxSpectrum128 machine;
    start(machine, test);
    const std::vector<AyRegisterWrite> writes = runAndTake(machine, 1000);
    if (c.value < 0) {
      EXPECT_TRUE(writes.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(writes.size(), 1u) << c.name;
    EXPECT_EQ(writes[0].reg, 7) << c.name;
    EXPECT_EQ(writes[0].value, c.value) << c.name;
  }
}

struct ReadCase {
  const char* name;
  ymu8 reg, value;
  ymu16 port;
  ymu8 expected;
};

// IN A,(C): the select port answers the selected register with the bits it
// has; the ULA's port, the Kempston port and the rest answer FFh (AY.md 3.1, 7).
// init: LD BC,FFFDh; LD A,reg; OUT (C),A; LD B,BFh; LD A,value; OUT (C),A;
//       LD BC,port; IN A,(C); LD (9000h),A; RET
TEST(Spectrum128Ports, ReadsAnswerTheSelectedRegisterOrFloatHigh) {
  const ReadCase cases[] = {
      {"register 1 at FFFD", 1, 0xFF, 0xFFFD, 0x0F},    {"register 8 at FFFD", 8, 0xFF, 0xFFFD, 0x1F},
      {"register 7 at FEFD", 7, 0xA5, 0xFEFD, 0xA5},    {"register 13 at C001", 13, 0xFF, 0xC001, 0x0F},
      {"register 16 selected", 16, 0x55, 0xFFFD, 0xFF}, {"ULA FEh", 7, 0x12, 0x00FE, 0xFF},
      {"Kempston 1Fh", 7, 0x12, 0x001F, 0xFF},          {"data port BFFD", 7, 0x12, 0xBFFD, 0xFF},
  };
  for (const ReadCase& c : cases) {
    AyTestProgram test(0x8100, 0x001B, 0xF000);
    test.block(0x8100, {0x01, 0xFD, 0xFF, 0x3E, c.reg, 0xED, 0x79, 0x06, 0xBF, 0x3E, c.value, 0xED, 0x79, 0x01,
                        c.port & 0xFF, c.port >> 8, 0xED, 0x78, 0x32, 0x00, 0x90, 0xC9});
    ZxSpectrum128 machine;
    start(machine, test);
    machine.runUntil(1000);
    EXPECT_EQ(machine.bus.memory[0x9000], c.expected) << c.name;
  }
}

struct BeeperCase {
  const char* name;
  ymu8 startA, mask, port;
  int changes;  // in the first 100 turns
};

// init: LD A,start; loop: OUT (port),A; XOR mask; JR loop. DI 4 and CALL 17
// end at 21, LD A,n at 28; each OUT (n),A has its I/O cycle 7 T in (fetch 4,
// the port byte 3), and a turn takes OUT 11 + XOR n 7 + JR 12 = 30 T: the
// level changes at 35 + 30k. Only bit 4 sounds; odd ports are not the ULA's.
TEST(Spectrum128Beeper, EachOutChangingBitFourIsOneRecordAtItsTState) {
  const BeeperCase cases[] = {
      {"bit 4 toggled", 0x10, 0x10, 0xFE, 100},
      {"bits 4 and 3 toggled", 0x18, 0x18, 0xFE, 100},
      {"bit 4 toggled on port 00h", 0x10, 0x10, 0x00, 100},
      {"MIC alone", 0x00, 0x08, 0xFE, 0},
      {"border alone", 0x00, 0x07, 0xFE, 0},
      {"odd port FFh", 0x10, 0x10, 0xFF, 0},
  };
  for (const BeeperCase& c : cases) {
    AyTestProgram test(0x8000, 0x001B, 0xF000);
    test.block(0x8000, {0x3E, c.startA, 0xD3, c.port, 0xEE, c.mask, 0x18, 0xFA});
    ZxSpectrum128 machine;
    start(machine, test);
    // The 100th OUT's I/O cycle is at 35 + 30 x 99 = 3005; the 101st at 3035.
    machine.runUntil(3006);
    std::vector<BeeperChange> changes;
    machine.takeBeeperChanges(changes);
    ASSERT_EQ(int(changes.size()), c.changes) << c.name;
    for (size_t k = 0; k < changes.size(); ++k) {
      EXPECT_EQ(changes[k].tstate, 35 + 30 * k) << c.name << " change " << k;
      EXPECT_EQ(changes[k].level, (k + 1) % 2) << c.name << " change " << k;
    }
    EXPECT_TRUE(machine.bus.ay.writes.empty());
  }
}

// The beeper log is drained: a second take holds only what came since.
TEST(Spectrum128Beeper, TakingTheLogEmptiesIt) {
  AyTestProgram test(0x8000, 0x001B, 0xF000);
  test.block(0x8000, {0x3E, 0x10, 0xD3, 0xFE, 0xEE, 0x10, 0x18, 0xFA});
  ZxSpectrum128 machine;
  start(machine, test);
  std::vector<BeeperChange> changes;
  machine.runUntil(36);
  machine.takeBeeperChanges(changes);
  ASSERT_EQ(changes.size(), 1u);
  machine.runUntil(3006);
  machine.takeBeeperChanges(changes);
  ASSERT_EQ(changes.size(), 99u);
  EXPECT_EQ(changes[0].tstate, 65u);
  EXPECT_EQ(changes[0].level, 0);
}

struct EndCase {
  const char* name;
  std::vector<ymu8> init;  // at 8000h
  std::vector<ymu8> play;  // at 8100h; none: Interrupt is 001Bh, a RET of the fill
  AyTunePhase phase;
  const char* message;
};

// A tune never has to return: an Init that plays (the beeper loop) or an
// interrupt routine that never returns runs on; a silent Init still running
// after 10 s faults; DI; HALT stops the tune (AY.md 2).
TEST(Spectrum128Ends, ASilentInitFaultsAndAHaltWithInterruptsOffStops) {
  const EndCase cases[] = {
      {"JR $ in init", {0x18, 0xFE}, {}, AyTunePhase::Faulted,
       "Init ran 10 s without returning or making a sound (pc 8000h)"},
      {"DI; HALT in init", {0xF3, 0x76}, {}, AyTunePhase::Stopped,
       "the tune stopped: HALT with interrupts disabled at 8001h"},
      {"beeper loop in init", {0x3E, 0x10, 0xD3, 0xFE, 0xEE, 0x10, 0x18, 0xFA}, {}, AyTunePhase::Init, ""},
      {"JR $ in the interrupt routine", {0xC9}, {0x18, 0xFE}, AyTunePhase::Playing, ""},
  };
  const ymu64 ELEVEN_SECONDS = 11 * ymu64(ZxSpectrum128::CPU_CLOCK);
  for (const EndCase& c : cases) {
    AyTestProgram test(0x8000, c.play.empty() ? 0x001B : 0x8100, 0xF000);
    test.block(0x8000, c.init);
    if (!c.play.empty()) test.block(0x8100, c.play);
    ZxSpectrum128 machine;
    start(machine, test);
    machine.runUntil(ELEVEN_SECONDS);
    EXPECT_EQ(machine.tune.phase, c.phase) << c.name;
    EXPECT_EQ(machine.message(), c.message) << c.name;
    EXPECT_EQ(machine.faulted(), c.phase == AyTunePhase::Faulted) << c.name;
    // Ended or not, the clock reaches the target (a run ends at most one instruction past it).
    EXPECT_GE(machine.tstate(), ELEVEN_SECONDS) << c.name;
    EXPECT_LT(machine.tstate(), ELEVEN_SECONDS + 24) << c.name;
    if (c.phase == AyTunePhase::Faulted) {
      const ymu64 limit = 10 * ymu64(ZxSpectrum128::CPU_CLOCK);
      EXPECT_GE(machine.tune.endTstate, limit) << c.name;
      EXPECT_LT(machine.tune.endTstate, limit + FRAME) << c.name;
    }
  }
}

struct FamilyCase {
  const char* name;
  std::vector<ymu8> init;
  AyPortFamily family;
};

// libgme's rule (AY.md 3.2): the first family written wins.
TEST(Spectrum128Family, TheFirstPortFamilyWrittenIsNoted) {
  const FamilyCase cases[] = {
      // LD BC,FFFDh; OUT (C),A; LD B,F4h; OUT (C),A; RET
      {"Spectrum select first", {0x01, 0xFD, 0xFF, 0xED, 0x79, 0x06, 0xF4, 0xED, 0x79, 0xC9}, AyPortFamily::Spectrum},
      // LD BC,F400h; OUT (C),A; LD BC,FFFDh; OUT (C),A; RET
      {"PPI port A first", {0x01, 0x00, 0xF4, 0xED, 0x79, 0x01, 0xFD, 0xFF, 0xED, 0x79, 0xC9}, AyPortFamily::Cpc},
      // LD A,10h; OUT (FEh),A; RET
      {"beeper first", {0x3E, 0x10, 0xD3, 0xFE, 0xC9}, AyPortFamily::Spectrum},
      // LD A,07h; OUT (FEh),A (the border: no change of bit 4); RET
      {"border only", {0x3E, 0x07, 0xD3, 0xFE, 0xC9}, AyPortFamily::Undecided},
      // LD BC,F600h; LD A,C0h; OUT (C),A; RET
      {"PPI port C latch", {0x01, 0x00, 0xF6, 0x3E, 0xC0, 0xED, 0x79, 0xC9}, AyPortFamily::Cpc},
      // LD BC,F600h; LD A,40h; OUT (C),A (read: not counted); RET
      {"PPI port C read", {0x01, 0x00, 0xF6, 0x3E, 0x40, 0xED, 0x79, 0xC9}, AyPortFamily::Undecided},
  };
  for (const FamilyCase& c : cases) {
    AyTestProgram test(0x8000, 0x001B, 0xF000);
    test.block(0x8000, c.init);
    ZxSpectrum128 machine;
    start(machine, test);
    machine.runUntil(1000);
    EXPECT_EQ(machine.bus.firstFamily, c.family) << c.name;
  }
}

// A fresh start forgets the last one: memory, registers, logs, clock and phase.
TEST(Spectrum128Start, AStartAgainBeginsFromNothing) {
  AyTestProgram test(0x8100, 0x8000, 0xF000);
  test.block(0x8000, COUNTING_PLAY).block(0x8100, SELECTING_INIT);
  ZxSpectrum128 machine;
  start(machine, test);
  const std::vector<AyRegisterWrite> first = runAndTake(machine, 3 * ymu64(FRAME));
  machine.runUntil(5 * ymu64(FRAME));
  start(machine, test);
  EXPECT_EQ(machine.tstate(), 0u);
  EXPECT_TRUE(machine.bus.ay.writes.empty());
  const std::vector<AyRegisterWrite> again = runAndTake(machine, 3 * ymu64(FRAME));
  ASSERT_EQ(again.size(), first.size());
  for (size_t n = 0; n < first.size(); ++n) {
    EXPECT_EQ(again[n].tstate, first[n].tstate);
    EXPECT_EQ(again[n].value, first[n].value);
  }
}

}  // namespace
