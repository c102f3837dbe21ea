// What the single-instruction vectors leave out: interrupt entry in each
// mode (timing, the stacked address, the IFFs), EI's delay, HALT and its
// wake-up, NMI and RETN, run budgets, the contended-cycle hook, block
// instructions to their end, R's bit 7 and chains of prefixes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Z80.h"
#include "Z80RamBus.h"

namespace {

Z80 cpuAt(ymu16 pc, ymu16 sp = 0x8000) {
  Z80 cpu;
  cpu.pc = pc;
  cpu.sp = sp;
  return cpu;
}

ymu16 stackedWord(const Z80RamBus& bus, ymu16 sp) { return ymu16(bus.memory[sp] | bus.memory[ymu16(sp + 1)] << 8); }

struct InterruptCase {
  const char* name;
  ymu8 mode;
  ymu8 busByte;
  ymu64 tstates;
  ymu16 target;
};

TEST(Z80Interrupts, EachModeStacksPcAndTakesItsTime) {
  const InterruptCase cases[] = {
      {"IM 1", 1, 0x00, 13, 0x0038},
      {"IM 2 through the table at I x 256 + byte", 2, 0x20, 19, 0x5678},
      {"IM 2 with the floating bus's FFh", 2, 0xff, 19, 0x9abc},
      {"IM 0 executing RST 28h", 0, 0xef, 13, 0x0028},
      {"IM 0 executing RST 38h (FFh)", 0, 0xff, 13, 0x0038},
      {"IM 0 with a byte that is no RST restarts at 38h", 0, 0x00, 13, 0x0038},
  };
  for (const InterruptCase& c : cases) {
    SCOPED_TRACE(c.name);
    Z80RamBus bus;
    bus.interruptByte = c.busByte;
    bus.place(0x8020, {0x78, 0x56});
    bus.place(0x80ff, {0xbc, 0x9a});
    Z80 cpu = cpuAt(0x1234, 0x7000);
    cpu.i = 0x80;
    cpu.im = c.mode;
    cpu.iff1 = cpu.iff2 = true;
    cpu.setRefresh(0x85);
    cpu.requestInterrupt();
    cpu.step(bus);
    EXPECT_EQ(cpu.tstates, c.tstates);
    EXPECT_EQ(cpu.pc, c.target);
    EXPECT_EQ(cpu.wz, c.target);
    EXPECT_EQ(cpu.sp, 0x6ffe);
    EXPECT_EQ(stackedWord(bus, 0x6ffe), 0x1234);
    EXPECT_FALSE(cpu.iff1);
    EXPECT_FALSE(cpu.iff2);
    EXPECT_FALSE(cpu.interruptRequested);
    EXPECT_EQ(cpu.refresh(), 0x86);  // the acknowledge is an M1
    EXPECT_EQ(bus.acknowledges, 1);
    // The acknowledge, then the pushes: high byte first, after the 7 T of the acknowledge.
    ASSERT_GE(bus.accesses.size(), 3u);
    EXPECT_EQ(bus.accesses[0].kind, 'a');
    EXPECT_EQ(bus.accesses[1].kind, 'w');
    EXPECT_EQ(bus.accesses[1].address, 0x6fff);
    EXPECT_EQ(bus.accesses[1].tstate, 7u);
    EXPECT_EQ(bus.accesses[2].address, 0x6ffe);
    EXPECT_EQ(bus.accesses[2].tstate, 10u);
  }
}

TEST(Z80Interrupts, DisabledInterruptWaitsForEiAndOneMoreInstruction) {
  Z80RamBus bus;
  bus.place(0x0100, {0x00, 0xfb, 0x00, 0x00});  // NOP; EI; NOP; NOP
  Z80 cpu = cpuAt(0x0100);
  cpu.im = 1;
  cpu.requestInterrupt();
  cpu.step(bus);  // NOP: interrupts disabled
  EXPECT_EQ(cpu.pc, 0x0101);
  cpu.step(bus);  // EI
  EXPECT_TRUE(cpu.eiJustRun);
  cpu.step(bus);  // the NOP after EI still runs
  EXPECT_EQ(cpu.pc, 0x0103);
  EXPECT_FALSE(cpu.eiJustRun);
  EXPECT_EQ(bus.acknowledges, 0);
  cpu.step(bus);
  EXPECT_EQ(bus.acknowledges, 1);
  EXPECT_EQ(cpu.pc, 0x0038);
  EXPECT_EQ(stackedWord(bus, cpu.sp), 0x0103);
}

TEST(Z80Interrupts, EiAfterEiKeepsHoldingTheInterruptOff) {
  Z80RamBus bus;
  bus.place(0x0100, {0xfb, 0xfb, 0xfb, 0x00});
  Z80 cpu = cpuAt(0x0100);
  cpu.im = 1;
  cpu.requestInterrupt();
  for (int n = 0; n < 4; ++n) cpu.step(bus);
  EXPECT_EQ(bus.acknowledges, 0);
  EXPECT_EQ(cpu.pc, 0x0104);
  cpu.step(bus);
  EXPECT_EQ(cpu.pc, 0x0038);
}

TEST(Z80Interrupts, HaltRunsNopsAtPcUntilAnInterruptMovesPast) {
  Z80RamBus bus;
  bus.place(0x0200, {0x76});  // HALT
  Z80 cpu = cpuAt(0x0200);
  cpu.im = 1;
  cpu.iff1 = cpu.iff2 = true;
  cpu.step(bus);
  EXPECT_TRUE(cpu.halted);
  EXPECT_EQ(cpu.pc, 0x0201);
  for (int n = 0; n < 3; ++n) cpu.step(bus);
  EXPECT_EQ(cpu.tstates, 16u);
  EXPECT_EQ(cpu.refresh(), 4);
  EXPECT_EQ(cpu.pc, 0x0201);
  cpu.requestInterrupt();
  cpu.step(bus);
  EXPECT_FALSE(cpu.halted);
  EXPECT_EQ(cpu.pc, 0x0038);
  EXPECT_EQ(stackedWord(bus, cpu.sp), 0x0201);
  EXPECT_EQ(cpu.tstates, 16u + 13u);
}

TEST(Z80Interrupts, InterruptLineIsALevelTakenAgainWhileHeld) {
  Z80RamBus bus;
  bus.place(0x0038, {0xfb, 0xc9});  // EI; RET
  bus.place(0x0300, {0x00, 0x00, 0x00});
  Z80 cpu = cpuAt(0x0300);
  cpu.im = 1;
  cpu.iff1 = cpu.iff2 = true;
  cpu.setInterruptLine(true);
  cpu.step(bus);  // entry
  EXPECT_EQ(cpu.pc, 0x0038);
  cpu.step(bus);  // EI
  cpu.step(bus);  // RET, still under EI's delay
  EXPECT_EQ(cpu.pc, 0x0300);
  cpu.step(bus);  // the line is still held: a second entry
  EXPECT_EQ(cpu.pc, 0x0038);
  EXPECT_EQ(bus.acknowledges, 2);
  cpu.setInterruptLine(false);
  cpu.step(bus);
  cpu.step(bus);
  cpu.step(bus);  // NOP at 0300h
  EXPECT_EQ(cpu.pc, 0x0301);
  EXPECT_EQ(bus.acknowledges, 2);
}

TEST(Z80Interrupts, AcceptedRightAfterLdAIClearsParity) {
  Z80RamBus bus;
  bus.place(0x0100, {0xed, 0x57, 0x00});  // LD A,I
  Z80 cpu = cpuAt(0x0100);
  cpu.im = 1;
  cpu.iff1 = cpu.iff2 = true;
  cpu.step(bus);
  EXPECT_TRUE(cpu.f & Z80Flag::ParityOverflow);  // IFF2
  cpu.requestInterrupt();
  cpu.step(bus);
  EXPECT_EQ(cpu.pc, 0x0038);
  EXPECT_FALSE(cpu.f & Z80Flag::ParityOverflow);
}

TEST(Z80Interrupts, NmiKeepsIff2AndRetnRestoresIff1) {
  Z80RamBus bus;
  bus.place(0x0066, {0xed, 0x45});  // RETN
  bus.place(0x0400, {0x76});        // HALT
  Z80 cpu = cpuAt(0x0400);
  cpu.iff1 = cpu.iff2 = true;
  cpu.step(bus);
  EXPECT_TRUE(cpu.halted);
  const ymu64 before = cpu.tstates;
  cpu.requestNmi();
  cpu.step(bus);
  EXPECT_EQ(cpu.tstates - before, 11u);
  EXPECT_EQ(cpu.pc, 0x0066);
  EXPECT_FALSE(cpu.halted);
  EXPECT_FALSE(cpu.iff1);
  EXPECT_TRUE(cpu.iff2);
  EXPECT_EQ(stackedWord(bus, cpu.sp), 0x0401);
  EXPECT_EQ(bus.acknowledges, 0);  // an NMI has no acknowledge cycle
  cpu.step(bus);
  EXPECT_EQ(cpu.pc, 0x0401);
  EXPECT_TRUE(cpu.iff1);
}

TEST(Z80Interrupts, NmiIsTakenEvenRightAfterEiAndBeforeAnInt) {
  Z80RamBus bus;
  bus.place(0x0100, {0xfb, 0x00});
  Z80 cpu = cpuAt(0x0100);
  cpu.im = 1;
  cpu.step(bus);  // EI
  cpu.requestInterrupt();
  cpu.requestNmi();
  cpu.step(bus);
  EXPECT_EQ(cpu.pc, 0x0066);
  EXPECT_TRUE(cpu.interruptRequested);  // still pending, IFF1 now 0
}

// The .ay players' stub (AY.md, the player convention): DI; CALL init;
// loop: IM 1; EI; HALT; CALL play; JR loop, with the fill's EI; RET at 38h.
// One interrupt a frame makes exactly one call of play, and between frames
// the CPU waits halted just past the HALT.
TEST(Z80Interrupts, TheAyPlayerStubCallsPlayOncePerFrame) {
  const ymu32 FRAME = 69888;  // T-states of a 48K Spectrum frame
  Z80RamBus bus;
  std::memset(bus.memory, 0xc9, 0x100);
  std::memset(bus.memory + 0x100, 0xff, 0x3f00);
  bus.memory[0x38] = 0xfb;
  bus.place(0x0000, {0xf3, 0xcd, 0x00, 0x80, 0xed, 0x56, 0xfb, 0x76, 0xcd, 0x00, 0x81, 0x18, 0xf7});
  bus.place(0x8000, {0xc9});                                      // init: RET
  bus.place(0x8100, {0x01, 0xfd, 0xff, 0x3c, 0xed, 0x79, 0xc9});  // play: LD BC,FFFDh; INC A; OUT (C),A; RET
  Z80 cpu = cpuAt(0x0000, 0xfff0);
  cpu.a = 0;
  const int FRAMES = 5;
  for (int frame = 0; frame < FRAMES; ++frame) {
    cpu.requestInterrupt();
    const ymu64 frameEnd = ymu64(frame + 1) * FRAME;
    cpu.run(bus, ymu32(frameEnd - cpu.tstates));
    EXPECT_TRUE(cpu.halted);
    EXPECT_EQ(cpu.pc, 0x0008);
    EXPECT_LT(cpu.tstates - frameEnd, ymu64(Z80Timing::HaltCycle));
  }
  std::vector<ymu8> written;
  for (const auto& access : bus.accesses)
    if (access.kind == 'o') written.push_back(access.value);
  EXPECT_EQ(written, (std::vector<ymu8>{1, 2, 3, 4, 5}));
  EXPECT_EQ(bus.acknowledges, FRAMES);
  EXPECT_EQ(cpu.sp, 0xfff0);
}

struct BudgetCase {
  const char* name;
  std::initializer_list<int> program;
  bool startHalted;
  ymu32 budget;
  ymu32 used;
  ymu16 pc;
};

TEST(Z80Run, EndsAfterTheInstructionThatReachesTheBudget) {
  const BudgetCase cases[] = {
      {"no budget runs nothing", {0x00}, false, 0, 0, 0x1000},
      {"one T-state still runs a NOP", {0x00, 0x00}, false, 1, 4, 0x1001},
      {"exactly two NOPs", {0x00, 0x00, 0x00}, false, 8, 8, 0x1002},
      {"LD BC,nn (10 T) after a NOP overshoots by 5", {0x00, 0x01, 0x34, 0x12, 0x00}, false, 9, 14, 0x1004},
      {"JR $ loops in whole 12 T turns", {0x18, 0xfe}, false, 100, 108, 0x1000},
      {"halted: whole 4 T M1s", {0x00}, true, 10, 12, 0x1000},
      {"halted: a budget of M1s exactly", {0x00}, true, 4000, 4000, 0x1000},
      {"a chain of DD prefixes is bounded", {0xdd, 0xdd, 0xdd, 0xdd, 0xdd, 0xdd, 0x00}, false, 9, 12, 0x1003},
      // The longest step: ED runs as without the DD, in the same step.
      {"DD before a repeating LDDR is one step of 4 + 21 T", {0xdd, 0xed, 0xb8}, false, 1, 25, 0x1001},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.name);
    Z80RamBus bus;
    bus.place(0x1000, c.program);
    Z80 cpu = cpuAt(0x1000);
    cpu.halted = c.startHalted;
    const ymu32 used = cpu.run(bus, c.budget);
    EXPECT_EQ(used, c.used);
    EXPECT_EQ(cpu.tstates, c.used);
    EXPECT_EQ(cpu.pc, c.pc);
  }
}

// A run may end anywhere around an EI, the interrupt rising between two
// runs: wherever the first run stopped, the interrupt is taken only after
// the instruction that follows the EI, as single steps take it.
TEST(Z80Run, EiHoldsOffAnInterruptRaisedBetweenTwoRuns) {
  const ymu16 start = 0x1000, afterEi = 0x1004;  // NOP x3; EI; then NOPs
  for (ymu32 budget = 1; budget <= 32; ++budget) {
    for (bool raisedBefore : {false, true}) {
      SCOPED_TRACE(testing::Message() << "budget " << budget << (raisedBefore ? ", raised before" : ", raised between"));
      Z80RamBus bus;
      bus.place(start, {0x00, 0x00, 0x00, 0xfb, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
      Z80 cpu = cpuAt(start);
      cpu.im = 1;
      if (raisedBefore) cpu.setInterruptLine(true);
      cpu.run(bus, budget);
      const ymu16 stoppedAt = cpu.pc;
      EXPECT_EQ(cpu.eiJustRun, stoppedAt == afterEi);
      cpu.setInterruptLine(true);
      cpu.run(bus, 40);
      ASSERT_EQ(bus.acknowledges, 1);
      const ymu16 expected = raisedBefore || stoppedAt <= afterEi ? ymu16(afterEi + 1) : stoppedAt;
      EXPECT_EQ(stackedWord(bus, ymu16(0x8000 - 2)), expected);
    }
  }
}

TEST(Z80Run, HaltedCpuCountsRefreshAndWakesForTheInterrupt) {
  Z80RamBus bus;
  bus.place(0x1000, {0x76});
  Z80 cpu = cpuAt(0x1000);
  cpu.im = 1;
  cpu.iff1 = cpu.iff2 = true;
  cpu.setRefresh(0xf0);
  EXPECT_EQ(cpu.run(bus, 4 + 4 * 20), 84u);
  EXPECT_EQ(cpu.refresh(), 0x80 | ((0x70 + 21) & 0x7f));  // 21 M1s, bit 7 kept
  cpu.requestInterrupt();
  EXPECT_EQ(cpu.run(bus, 1), 13u);
  EXPECT_EQ(cpu.pc, 0x0038);
  EXPECT_EQ(stackedWord(bus, cpu.sp), 0x1001);
}

struct ContentionCase {
  const char* name;
  ymu16 codeAt;
  std::initializer_list<int> program;
  ymu64 plain, contended;
};

TEST(Z80Contention, EachMemoryAndIoCycleGetsTheBusWaitStates) {
  const ContentionCase cases[] = {
      {"NOP outside the bank", 0x8000, {0x00}, 4, 4},
      {"NOP fetched from the bank", 0x4000, {0x00}, 4, 6},
      {"LD A,(4000h) from outside: the read only", 0x8000, {0x3a, 0x00, 0x40}, 13, 15},
      {"LD A,(4000h) from inside: fetch, two operands, the read", 0x4100, {0x3a, 0x00, 0x40}, 13, 21},
      {"OUT (FEh),A: an even port", 0x8000, {0xd3, 0xfe}, 11, 13},
      {"OUT (FFh),A: an odd port", 0x8000, {0xd3, 0xff}, 11, 11},
      {"LD (HL),A with HL in the bank", 0x8000, {0x77}, 7, 9},
  };
  for (const ContentionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Z80RamBus plainBus;
    ContendedRamBus contendedBus;
    contendedBus.wait = 2;
    plainBus.place(c.codeAt, c.program);
    contendedBus.place(c.codeAt, c.program);
    Z80 plain = cpuAt(c.codeAt), contended = cpuAt(c.codeAt);
    plain.a = contended.a = 0x00;
    plain.setHl(0x4800), contended.setHl(0x4800);
    plain.step(plainBus);
    contended.step(contendedBus);
    EXPECT_EQ(plain.tstates, c.plain);
    EXPECT_EQ(contended.tstates, c.contended);
    EXPECT_EQ(contended.pc, plain.pc);
  }
}

TEST(Z80Contention, TheAccessHappensAfterItsWait) {
  ContendedRamBus bus;
  bus.wait = 3;
  bus.place(0x8000, {0x3a, 0x00, 0x40});  // LD A,(4000h)
  Z80 cpu = cpuAt(0x8000);
  cpu.step(bus);
  ASSERT_EQ(bus.accesses.size(), 4u);
  EXPECT_EQ(bus.accesses[3].address, 0x4000);
  EXPECT_EQ(bus.accesses[3].tstate, 10u + 3u);  // the read starts after its 3 wait states
  ASSERT_EQ(bus.contendedKinds.size(), 1u);
  EXPECT_EQ(bus.contendedKinds[0], Z80Cycle::Read);
}

struct BlockCase {
  const char* name;
  std::initializer_list<int> program;
  ymu16 bc;
  ymu8 a;
  ymu64 tstates;
  ymu16 bcAfter, hlAfter;
  ymu8 flagsAfter;
};

// Source bytes 11h 22h 33h at 2000h, destination 3000h, run to the end.
TEST(Z80Blocks, RepeatsRunToTheirEnd) {
  const BlockCase cases[] = {
      // 2 x 21 + 16; the last LDI's P/V clear; X and Y from 33h + A = 33h: bit 3 clear, bit 1 set (Y).
      {"LDIR copies three bytes", {0xed, 0xb0}, 3, 0x00, 58, 0, 0x2003, Z80Flag::Y},
      // Stops at the match (22h), BC still 1: P/V set, Z set, N set.
      {"CPIR stops at the byte it finds", {0xed, 0xb1}, 3, 0x22, 37, 1, 0x2002,
       Z80Flag::Zero | Z80Flag::ParityOverflow | Z80Flag::Subtract},
      // Counts down to the end: no match, P/V clear, S from 44h - 33h.
      {"CPIR runs out", {0xed, 0xb1}, 3, 0x44, 58, 0, 0x2003, Z80Flag::Subtract},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    Z80RamBus bus;
    bus.place(0x2000, {0x11, 0x22, 0x33});
    bus.place(0x0100, c.program);
    Z80 cpu = cpuAt(0x0100);
    cpu.f = 0;
    cpu.a = c.a;
    cpu.setBc(c.bc);
    cpu.setHl(0x2000);
    cpu.setDe(0x3000);
    while (cpu.pc == 0x0100) cpu.step(bus);
    EXPECT_EQ(cpu.tstates, c.tstates);
    EXPECT_EQ(cpu.bc(), c.bcAfter);
    EXPECT_EQ(cpu.hl(), c.hlAfter);
    EXPECT_EQ(cpu.f, c.flagsAfter);
    EXPECT_EQ(cpu.pc, 0x0102);
  }
}

TEST(Z80Blocks, LdirCopiesAndInirStopsAtBZero) {
  Z80RamBus bus;
  bus.place(0x2000, {0x11, 0x22, 0x33});
  bus.place(0x0100, {0xed, 0xb0, 0xed, 0xb2});  // LDIR; INIR
  bus.inputByte = 0x5a;
  Z80 cpu = cpuAt(0x0100);
  cpu.setBc(3);
  cpu.setHl(0x2000);
  cpu.setDe(0x3000);
  while (cpu.pc < 0x0102) cpu.step(bus);
  EXPECT_EQ(bus.memory[0x3000], 0x11);
  EXPECT_EQ(bus.memory[0x3002], 0x33);
  EXPECT_EQ(bus.memory[0x3003], 0x00);
  cpu.setBc(0x0210);  // B = 2 inputs from port 10h
  cpu.setHl(0x4000);
  const ymu64 before = cpu.tstates;
  while (cpu.pc < 0x0104) cpu.step(bus);
  EXPECT_EQ(cpu.tstates - before, 21u + 16u);
  EXPECT_EQ(cpu.b, 0);
  EXPECT_EQ(bus.memory[0x4000], 0x5a);
  EXPECT_EQ(bus.memory[0x4001], 0x5a);
  EXPECT_EQ(bus.memory[0x4002], 0x00);
  EXPECT_TRUE(cpu.f & Z80Flag::Zero);
  // The port's high byte is B before each decrement.
  std::vector<ymu16> ports;
  for (const auto& access : bus.accesses)
    if (access.kind == 'i') ports.push_back(access.address);
  EXPECT_EQ(ports, (std::vector<ymu16>{0x0210, 0x0110}));
}

TEST(Z80Refresh, RCountsSevenBitsAndKeepsBitSeven) {
  Z80RamBus bus;
  bus.place(0x0000, {0xed, 0x4f, 0x00, 0xdd, 0x00, 0xcb, 0x00, 0xdd, 0xcb, 0x00, 0x06});  // LD R,A; NOP; DD NOP; RLC B; RLC (IX+0)
  Z80 cpu = cpuAt(0x0000);
  cpu.a = 0xfe;
  cpu.step(bus);
  EXPECT_EQ(cpu.refresh(), 0xfe);  // LD R,A sets all 8 bits after its own M1s
  cpu.step(bus);
  EXPECT_EQ(cpu.refresh(), 0xff);
  cpu.step(bus);
  EXPECT_EQ(cpu.refresh(), 0x81);  // two M1s, wrapping within the low 7 bits
  cpu.step(bus);
  EXPECT_EQ(cpu.refresh(), 0x83);
  cpu.step(bus);
  EXPECT_EQ(cpu.refresh(), 0x85);  // DD CB d op: two M1s, the displacement and op are reads
}

struct PrefixChainCase {
  const char* name;
  std::initializer_list<int> program;
  int steps;
  ymu64 tstates;
  ymu16 ix, iy, hl;
  ymu8 r;
};

TEST(Z80Prefixes, TheLastOfAChainOfDdAndFdCounts) {
  const PrefixChainCase cases[] = {
      {"DD DD LD IX,nn", {0xdd, 0xdd, 0x21, 0x34, 0x12}, 2, 18, 0x1234, 0xffff, 0xffff, 3},
      {"FD DD LD IX,nn", {0xfd, 0xdd, 0x21, 0x34, 0x12}, 2, 18, 0x1234, 0xffff, 0xffff, 3},
      {"DD FD LD IY,nn", {0xdd, 0xfd, 0x21, 0x34, 0x12}, 2, 18, 0xffff, 0x1234, 0xffff, 3},
      {"DD ED: the ED instruction alone (LD (nn),HL), three M1s", {0xdd, 0xed, 0x63, 0x00, 0x90}, 1, 24, 0xffff, 0xffff, 0xffff, 3},
      {"DD EX DE,HL leaves IX alone", {0xdd, 0xeb}, 1, 8, 0xffff, 0xffff, 0x0000, 2},
  };
  for (const PrefixChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    Z80RamBus bus;
    bus.place(0x0000, c.program);
    Z80 cpu = cpuAt(0x0000);
    cpu.setDe(0);
    for (int n = 0; n < c.steps; ++n) cpu.step(bus);
    EXPECT_EQ(cpu.tstates, c.tstates);
    EXPECT_EQ(cpu.ix(), c.ix);
    EXPECT_EQ(cpu.iy(), c.iy);
    EXPECT_EQ(cpu.hl(), c.hl);
    EXPECT_EQ(cpu.refresh(), c.r);
    EXPECT_EQ(cpu.pendingPrefix, 0);
  }
}

TEST(Z80Prefixes, NoInterruptBetweenAPrefixAndItsInstruction) {
  Z80RamBus bus;
  bus.place(0x0000, {0xdd, 0xdd, 0x23});  // DD DD INC IX
  Z80 cpu = cpuAt(0x0000);
  cpu.im = 1;
  cpu.iff1 = cpu.iff2 = true;
  cpu.setIx(0);
  cpu.step(bus);
  cpu.requestInterrupt();
  cpu.step(bus);
  EXPECT_EQ(cpu.ix(), 1);
  EXPECT_EQ(bus.acknowledges, 0);
  cpu.step(bus);
  EXPECT_EQ(bus.acknowledges, 1);
  EXPECT_EQ(stackedWord(bus, cpu.sp), 0x0003);
}

}  // namespace

// A view of a Z80RamBus, as a machine hands run() for speed: the fast path
// works on a copy of it, so everything must land behind the pointer.
struct Z80RamBusView {
  enum { COPIED_INTO_RUN = 1 };
  Z80RamBus* bus;
  ymu8 read(ymu16 address, ymu64 tstate) const { return bus->read(address, tstate); }
  void write(ymu16 address, ymu8 value, ymu64 tstate) const { bus->write(address, value, tstate); }
  ymu8 in(ymu16 port, ymu64 tstate) const { return bus->in(port, tstate); }
  void out(ymu16 port, ymu8 value, ymu64 tstate) const { bus->out(port, value, tstate); }
  ymu8 acknowledgeInterrupt(ymu64 tstate) const { return bus->acknowledgeInterrupt(tstate); }
};
static_assert(Z80BusCopiedIntoRun<Z80RamBusView>::value, "the view is copied into the fast path");
static_assert(!Z80BusCopiedIntoRun<Z80RamBus>::value, "a bus with state of its own is not");

TEST(Z80Run, ViewBusCopiedIntoTheFastPathSeesEveryAccessAsTheBusItselfDoes) {
  // LD HL,8000h; LD (HL),5Ah; INC (HL); RLC (HL) (CB); LD A,(HL); OUT (FEh),A;
  // IN A,(FEh); LD (IX+1),A (DD); PUSH HL; JR back to the start.
  const std::initializer_list<int> program = {0x21, 0x00, 0x80, 0x36, 0x5a, 0x34, 0xcb, 0x06, 0x7e, 0xd3,
                                              0xfe, 0xdb, 0xfe, 0xdd, 0x77, 0x01, 0xe5, 0x18, 0xed};
  Z80RamBus direct, behindView;
  direct.place(0, program);
  behindView.place(0, program);
  direct.inputByte = behindView.inputByte = 0x3c;
  Z80 cpuDirect, cpuView;
  cpuDirect.setIx(0x9000), cpuView.setIx(0x9000);
  cpuDirect.sp = cpuView.sp = 0xa000;
  Z80RamBusView view{&behindView};
  const ymu32 usedDirect = cpuDirect.run(direct, 500), usedView = cpuView.run(view, 500);
  EXPECT_EQ(usedView, usedDirect);
  EXPECT_EQ(cpuView.pc, cpuDirect.pc);
  EXPECT_EQ(cpuView.af(), cpuDirect.af());
  EXPECT_EQ(cpuView.sp, cpuDirect.sp);
  ASSERT_EQ(behindView.accesses.size(), direct.accesses.size());
  ASSERT_GT(direct.accesses.size(), 100u);  // several rounds of the loop
  for (size_t index = 0; index < direct.accesses.size(); ++index) {
    EXPECT_EQ(behindView.accesses[index].kind, direct.accesses[index].kind) << index;
    EXPECT_EQ(behindView.accesses[index].address, direct.accesses[index].address) << index;
    EXPECT_EQ(behindView.accesses[index].value, direct.accesses[index].value) << index;
    EXPECT_EQ(behindView.accesses[index].tstate, direct.accesses[index].tstate) << index;
  }
  EXPECT_EQ(std::memcmp(behindView.memory, direct.memory, sizeof direct.memory), 0);
  EXPECT_EQ(behindView.memory[0x9001], 0x3c);  // the IN's byte stored through (IX+1)
}
