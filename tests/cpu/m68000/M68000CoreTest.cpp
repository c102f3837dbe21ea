// What the single-instruction vectors cannot show: interrupts against the
// mask, waking from a stop, the halt after a double fault, a bus error the
// bus raises, run() budgets, two processors in two threads, the trace
// exception and its precedence, STOP until an interrupt, RESET's call to
// the bus, RTE back to user mode, a new mask taking effect at once, and
// run() seeing a status change or an interrupt raised within the same call.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "M68000.h"
#include "RamBus.h"

namespace {

constexpr ymu32 programStart = 0x1000;
constexpr ymu32 stackTop = 0x8000;
constexpr ymu16 nop = 0x4e71;
constexpr ymu16 moveLongA0ToD0 = 0x2010;  // MOVE.l (A0),D0: 12 cycles
constexpr ymu16 moveWordA0ToD0 = 0x3010;  // MOVE.w (A0),D0
constexpr ymu16 moveImmediateToSr = 0x46fc;  // MOVE #imm,SR, the word follows
constexpr ymu16 moveQuick5ToD0 = 0x7005;
constexpr ymu16 returnFromException = 0x4e73;
constexpr ymu16 trap0 = 0x4e40;
constexpr ymu16 illegal = 0x4afc;
constexpr ymu16 stopWith = 0x4e72;  // STOP #imm, the word follows
constexpr ymu16 resetDevices = 0x4e70;

// Reset vectors to a program of `words`, every exception vector to its own
// handler at 0x4000 + 16 * vector (each a run of NOPs).
M68000 startedProcessor(RamBus& bus, const std::vector<ymu16>& words) {
  bus.pokeResetVectors(stackTop, programStart);
  for (ymu32 vector = 2; vector < 256; ++vector) bus.poke32(vector * 4, 0x4000 + 16 * vector);
  for (ymu32 address = 0x4000; address < 0x5000; address += 2) bus.poke16(address, nop);
  bus.pokeWords(programStart, words);
  M68000 cpu;
  cpu.reset(bus);
  return cpu;
}

ymu32 handlerOf(ymu32 vector) { return 0x4000 + 16 * vector; }
// The address of the instruction whose opcode is in ird.
ymu32 instructionAddress(const M68000& cpu) { return cpu.pc - 4; }
constexpr ymu32 traceVector = 9;
constexpr ymu32 autovector = 24;
// The cycles one step takes.
ymu64 timedStep(M68000& cpu, RamBus& bus) {
  ymu64 before = cpu.cycles;
  cpu.step(bus);
  return cpu.cycles - before;
}

TEST(M68000Core, ResetReadsTheStackAndProgramVectors) {
  RamBus bus;
  M68000 cpu = startedProcessor(bus, {nop, nop});
  EXPECT_EQ(cpu.a[7], stackTop);
  EXPECT_EQ(instructionAddress(cpu), programStart);
  EXPECT_EQ(cpu.ird, nop);
  EXPECT_TRUE(cpu.supervisor());
}

TEST(M68000Core, InterruptsAgainstTheMask) {
  struct Case {
    int mask, level;
    bool taken;
  } cases[] = {{3, 3, false}, {3, 4, true}, {0, 1, true}, {6, 6, false}, {6, 7, true}, {7, 6, false}, {7, 7, true}};
  for (const Case& test : cases) {
    RamBus bus;
    M68000 cpu = startedProcessor(bus, std::vector<ymu16>(8, nop));
    cpu.setStatusRegister(ymu16(StatusFlag::Supervisor | test.mask << 8));
    cpu.setInterruptLevel(test.level);
    ymu32 before = instructionAddress(cpu);
    cpu.step(bus);
    SCOPED_TRACE("mask " + std::to_string(test.mask) + ", level " + std::to_string(test.level));
    if (test.taken) {
      EXPECT_EQ(instructionAddress(cpu), handlerOf(24 + test.level));  // the autovector
      EXPECT_EQ((cpu.sr >> 8) & 7, test.level);
      EXPECT_EQ(bus.acknowledgedLevel, test.level);
      EXPECT_EQ(bus.peek32(cpu.a[7] + 2), before);        // the frame returns to the interrupted instruction
      EXPECT_EQ(bus.peek16(cpu.a[7]) & 0x0700, test.mask << 8);  // and restores the old mask
    } else {
      EXPECT_EQ(instructionAddress(cpu), before + 2);  // the NOP ran
    }
  }
}

TEST(M68000Core, DeviceVectorAndTheNonMaskableEdge) {
  RamBus bus;
  M68000 cpu = startedProcessor(bus, std::vector<ymu16>(8, nop));
  bus.deviceVector = 0x45;
  cpu.setInterruptLevel(7);
  cpu.step(bus);
  EXPECT_EQ(instructionAddress(cpu), handlerOf(0x45));
  // Level 7 held: taken once on its edge, not again while it stays.
  ymu32 inHandler = instructionAddress(cpu);
  cpu.step(bus);
  EXPECT_EQ(instructionAddress(cpu), inHandler + 2);
  cpu.setInterruptLevel(0);
  cpu.step(bus);
  cpu.setInterruptLevel(7);
  cpu.step(bus);
  EXPECT_EQ(instructionAddress(cpu), handlerOf(0x45));
}

TEST(M68000Core, StoppedProcessorSkipsTimeAndWakesOnAnInterrupt) {
  RamBus bus;
  M68000 cpu = startedProcessor(bus, std::vector<ymu16>(8, nop));
  cpu.isStopped = true;  // as STOP leaves it
  cpu.setStatusRegister(ymu16(StatusFlag::Supervisor | 2 << 8));
  EXPECT_EQ(cpu.run(bus, 1000), 1000u);
  EXPECT_TRUE(cpu.stopped());
  cpu.setInterruptLevel(2);  // at the mask: still asleep
  EXPECT_EQ(cpu.run(bus, 500), 500u);
  EXPECT_TRUE(cpu.stopped());
  cpu.setInterruptLevel(3);
  cpu.run(bus, 4);
  EXPECT_FALSE(cpu.stopped());
  EXPECT_EQ(instructionAddress(cpu), handlerOf(27));
}

TEST(M68000Core, AddressErrorWithAnOddStackHalts) {
  RamBus bus;
  M68000 cpu = startedProcessor(bus, {moveWordA0ToD0, nop});
  cpu.a[0] = 0x2001;
  cpu.a[7] = 0x7fff;  // the frame cannot be pushed: a double fault
  cpu.step(bus);
  EXPECT_TRUE(cpu.halted());
  ymu64 cycles = cpu.cycles;
  EXPECT_EQ(cpu.run(bus, 100), 100u);
  EXPECT_EQ(cpu.cycles, cycles + 100);
}

TEST(M68000Core, AddressErrorWithAGoodStackIsTaken) {
  RamBus bus;
  M68000 cpu = startedProcessor(bus, {moveWordA0ToD0, nop});
  cpu.a[0] = 0x2001;
  cpu.step(bus);
  EXPECT_FALSE(cpu.halted());
  EXPECT_EQ(instructionAddress(cpu), handlerOf(3));
  EXPECT_EQ(cpu.a[7], stackTop - 14);
  EXPECT_EQ(bus.peek32(cpu.a[7] + 2), 0x2001u);        // the access address
  EXPECT_EQ(bus.peek16(cpu.a[7] + 6), moveWordA0ToD0);  // the instruction register
  EXPECT_EQ(bus.peek16(cpu.a[7]) & 0x1f, 0x15);        // a read in supervisor data space
}

TEST(M68000Core, BusErrorRaisedByTheBus) {
  RamBus bus;
  M68000 cpu = startedProcessor(bus, {moveLongA0ToD0, nop});
  cpu.a[0] = 0x3000;
  bus.refusedAddress = 0x3000;
  cpu.step(bus);
  EXPECT_EQ(instructionAddress(cpu), handlerOf(2));
  EXPECT_EQ(cpu.a[7], stackTop - 14);
  EXPECT_EQ(bus.peek32(cpu.a[7] + 2), 0x3000u);
}

TEST(M68000Core, RunBudgetsEndBetweenInstructions) {
  struct Case {
    ymu32 budget, used;
  } cases[] = {{1, 12}, {12, 12}, {13, 24}, {24, 24}, {100, 108}};
  for (const Case& test : cases) {
    RamBus bus;
    M68000 cpu = startedProcessor(bus, std::vector<ymu16>(32, moveLongA0ToD0));
    cpu.a[0] = 0x3000;
    EXPECT_EQ(cpu.run(bus, test.budget), test.used) << "budget " << test.budget;
  }
}

TEST(M68000Core, TwoProcessorsInTwoThreadsDoNotInterfere) {
  auto runProgram = [](ymu32 dataAddress, ymu32& d0, ymu64& cycles) {
    RamBus bus;
    M68000 cpu = startedProcessor(bus, std::vector<ymu16>(2000, moveLongA0ToD0));
    bus.poke32(dataAddress, dataAddress * 3 + 1);
    cpu.a[0] = dataAddress;
    cpu.run(bus, 20000);
    d0 = cpu.d[0];
    cycles = cpu.cycles;
  };
  ymu32 aloneD0[2];
  ymu64 aloneCycles[2];
  runProgram(0x9000, aloneD0[0], aloneCycles[0]);
  runProgram(0xa002, aloneD0[1], aloneCycles[1]);
  ymu32 threadD0[2];
  ymu64 threadCycles[2];
  std::thread first(runProgram, 0x9000, std::ref(threadD0[0]), std::ref(threadCycles[0]));
  std::thread second(runProgram, 0xa002, std::ref(threadD0[1]), std::ref(threadCycles[1]));
  first.join();
  second.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(threadD0[i], aloneD0[i]);
    EXPECT_EQ(threadCycles[i], aloneCycles[i]);
  }
  EXPECT_EQ(aloneD0[0], 0x9000u * 3 + 1);
}

TEST(M68000Core, DecrementAndBranchUntilTheCountRunsOut) {
  // The vectors never reach a count of -1 (a random counter word is
  // almost never 0); here the loop ends and falls through.
  constexpr ymu16 decrementD0AndBranchIfFalse = 0x51c8, decrementD0AndBranchIfEqual = 0x57c8;
  struct Case {
    ymu16 opcode, sr;
    ymu32 d0, cycles, next, d0After;
  } cases[] = {
      {decrementD0AndBranchIfFalse, 0x2700, 0x12340005, 10, programStart + 6, 0x12340004},
      {decrementD0AndBranchIfFalse, 0x2700, 0x12340000, 14, programStart + 4, 0x1234ffff},
      {decrementD0AndBranchIfEqual, 0x2704, 0x12340000, 12, programStart + 4, 0x12340000},  // Z: the condition ends it
      {decrementD0AndBranchIfEqual, 0x2700, 0xabcd0001, 10, programStart + 6, 0xabcd0000},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE("opcode " + std::to_string(test.opcode) + ", d0 " + std::to_string(test.d0));
    RamBus bus;
    M68000 cpu = startedProcessor(bus, {test.opcode, 0x0004, nop, moveQuick5ToD0});  // the target is the MOVEQ
    cpu.setStatusRegister(test.sr);
    cpu.d[0] = test.d0;
    EXPECT_EQ(timedStep(cpu, bus), test.cycles);
    EXPECT_EQ(instructionAddress(cpu), test.next);
    EXPECT_EQ(cpu.ird, test.next == programStart + 4 ? nop : moveQuick5ToD0);
    EXPECT_EQ(cpu.d[0], test.d0After);
  }
}

TEST(M68000Core, TraceFollowsEachInstructionThatBeganWithTheBitSet) {
  RamBus bus;
  M68000 cpu = startedProcessor(bus, {moveImmediateToSr, 0xa700, nop, moveQuick5ToD0, nop});
  bus.poke16(handlerOf(traceVector), returnFromException);
  cpu.step(bus);  // sets T: not traced itself
  EXPECT_EQ(cpu.sr, 0xa700);
  EXPECT_EQ(instructionAddress(cpu), programStart + 4);
  const ymu32 traced[2] = {programStart + 6, programStart + 8};  // after the NOP, after the MOVEQ
  for (ymu32 returnAddress : traced) {
    cpu.step(bus);  // the instruction runs...
    EXPECT_EQ(instructionAddress(cpu), returnAddress);
    EXPECT_EQ(timedStep(cpu, bus), 34u);  // ...then the trace exception, before the next one
    EXPECT_EQ(instructionAddress(cpu), handlerOf(traceVector));
    EXPECT_EQ(cpu.sr & (StatusFlag::Trace | StatusFlag::Supervisor), StatusFlag::Supervisor);
    EXPECT_EQ(bus.peek32(cpu.a[7] + 2), returnAddress);
    EXPECT_EQ(bus.peek16(cpu.a[7]), 0xa700);
    cpu.step(bus);  // the handler's RTE, untraced, restores T
    EXPECT_EQ(instructionAddress(cpu), returnAddress);
    EXPECT_EQ(cpu.sr, 0xa700);
    EXPECT_EQ(cpu.a[7], stackTop);
  }
  EXPECT_EQ(cpu.d[0], 5u);
}

TEST(M68000Core, TraceAgainstOtherExceptions) {
  // An instruction that raises a TRAP is traced after the TRAP's entry; one
  // that never runs (illegal, privileged in user mode) is not traced, and an
  // address error cancels the trace.
  struct Case {
    const char* name;
    std::vector<ymu16> program;
    ymu16 sr;
    ymu32 afterInstruction;  // where the first step leaves the processor
    ymu32 afterNextStep;
  } cases[] = {
      {"NOP", {nop, nop}, 0xa700, programStart + 2, handlerOf(traceVector)},
      {"TRAP #0", {trap0, nop}, 0xa700, handlerOf(32), handlerOf(traceVector)},
      {"ILLEGAL", {illegal, nop}, 0xa700, handlerOf(4), handlerOf(4) + 2},
      {"STOP in user mode", {stopWith, 0x2000, nop}, 0x8000, handlerOf(8), handlerOf(8) + 2},
      {"MOVE.w from an odd address", {moveWordA0ToD0, nop}, 0xa700, handlerOf(3), handlerOf(3) + 2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RamBus bus;
    M68000 cpu = startedProcessor(bus, test.program);
    cpu.usp = 0x6000;
    cpu.a[0] = 0x2001;
    cpu.setStatusRegister(test.sr);
    cpu.step(bus);
    EXPECT_EQ(instructionAddress(cpu), test.afterInstruction);
    cpu.step(bus);
    EXPECT_EQ(instructionAddress(cpu), test.afterNextStep);
    if (test.afterNextStep == handlerOf(traceVector)) {
      EXPECT_EQ(bus.peek32(cpu.a[7] + 2), test.afterInstruction);
      if (test.afterInstruction == handlerOf(32)) {
        EXPECT_EQ(bus.peek16(cpu.a[7]), 0x2700);  // the trace frame holds the TRAP handler's SR
      }
    }
  }
}

TEST(M68000Core, TraceComesBeforeAPendingInterrupt) {
  RamBus bus;
  M68000 cpu = startedProcessor(bus, {nop, nop});
  cpu.setStatusRegister(0xa000);
  cpu.step(bus);
  cpu.setInterruptLevel(3);
  cpu.step(bus);
  EXPECT_EQ(instructionAddress(cpu), handlerOf(traceVector));
  cpu.step(bus);  // the interrupt, before the trace handler's first instruction
  EXPECT_EQ(instructionAddress(cpu), handlerOf(autovector + 3));
  EXPECT_EQ(bus.peek32(cpu.a[7] + 2), handlerOf(traceVector));
  EXPECT_EQ(bus.peek32(cpu.a[7] + 8), programStart + 2);  // the trace frame below it
}

TEST(M68000Core, StopWaitsForAnInterruptAboveItsMaskAndReturnsAfterIt) {
  RamBus bus;
  M68000 cpu = startedProcessor(bus, {stopWith, 0x2300, moveQuick5ToD0, nop});
  bus.poke16(handlerOf(autovector + 4), returnFromException);
  EXPECT_EQ(timedStep(cpu, bus), 4u);
  EXPECT_TRUE(cpu.stopped());
  EXPECT_EQ(cpu.sr, 0x2300);
  EXPECT_EQ(cpu.run(bus, 1000), 1000u);
  cpu.setInterruptLevel(3);  // at the new mask: still stopped
  EXPECT_EQ(cpu.run(bus, 500), 500u);
  EXPECT_TRUE(cpu.stopped());
  cpu.setInterruptLevel(4);
  cpu.step(bus);
  EXPECT_FALSE(cpu.stopped());
  EXPECT_EQ(instructionAddress(cpu), handlerOf(autovector + 4));
  EXPECT_EQ(bus.peek32(cpu.a[7] + 2), programStart + 4);  // returns past the STOP
  EXPECT_EQ(bus.peek16(cpu.a[7]), 0x2300);
  cpu.setInterruptLevel(0);
  cpu.step(bus);  // RTE
  EXPECT_EQ(instructionAddress(cpu), programStart + 4);
  cpu.step(bus);
  EXPECT_EQ(cpu.d[0], 5u);
  EXPECT_FALSE(cpu.stopped());
}

TEST(M68000Core, StopWithTraceTakesTheTraceAtOnce) {
  RamBus bus;
  M68000 cpu = startedProcessor(bus, {stopWith, 0x2300, nop});
  cpu.setStatusRegister(0xa700);
  cpu.step(bus);
  EXPECT_TRUE(cpu.stopped());
  EXPECT_EQ(cpu.run(bus, 1), 34u);  // no wait: the trace exception
  EXPECT_FALSE(cpu.stopped());
  EXPECT_EQ(instructionAddress(cpu), handlerOf(traceVector));
  EXPECT_EQ(bus.peek32(cpu.a[7] + 2), programStart + 4);
  EXPECT_EQ(bus.peek16(cpu.a[7]), 0x2300);
}

TEST(M68000Core, ResetInstructionRestartsTheDevicesInSupervisorModeOnly) {
  RamBus bus;
  M68000 cpu = startedProcessor(bus, {resetDevices, resetDevices, nop});
  EXPECT_EQ(timedStep(cpu, bus), 132u);
  EXPECT_EQ(bus.resetCount, 1);
  EXPECT_EQ(instructionAddress(cpu), programStart + 2);
  EXPECT_EQ(cpu.a[7], stackTop);
  cpu.usp = 0x6000;
  cpu.setStatusRegister(0x0000);
  cpu.step(bus);
  EXPECT_EQ(bus.resetCount, 1);
  EXPECT_EQ(instructionAddress(cpu), handlerOf(8));  // privilege violation
  EXPECT_EQ(bus.peek32(cpu.a[7] + 2), programStart + 2);
}

TEST(M68000Core, ReturnFromAnInterruptToUserModeOnTheUserStack) {
  RamBus bus;
  M68000 cpu = startedProcessor(bus, {moveImmediateToSr, 0x0000, nop, moveQuick5ToD0});
  bus.poke16(handlerOf(autovector + 2), returnFromException);
  cpu.usp = 0x6000;
  cpu.step(bus);
  EXPECT_FALSE(cpu.supervisor());
  EXPECT_EQ(cpu.a[7], 0x6000u);
  cpu.setInterruptLevel(2);
  cpu.step(bus);
  EXPECT_TRUE(cpu.supervisor());
  EXPECT_EQ(cpu.a[7], stackTop - 6);
  EXPECT_EQ(cpu.usp, 0x6000u);
  EXPECT_EQ(bus.peek16(cpu.a[7]), 0x0000);
  cpu.setInterruptLevel(0);
  cpu.step(bus);  // RTE: SR first, so the user stack becomes active
  EXPECT_EQ(cpu.sr, 0x0000);
  EXPECT_EQ(cpu.a[7], 0x6000u);
  EXPECT_EQ(cpu.ssp, stackTop);
  EXPECT_EQ(instructionAddress(cpu), programStart + 4);
  cpu.step(bus);
  cpu.step(bus);
  EXPECT_EQ(cpu.d[0], 5u);
}

TEST(M68000Core, NewMaskTakesEffectBeforeTheNextInstruction) {
  struct Case {
    ymu16 newSr;
    int level;
    bool taken;
  } cases[] = {{0x2300, 4, true}, {0x2400, 4, false}, {0x2000, 1, true}, {0x2600, 5, false}};
  for (const Case& test : cases) {
    SCOPED_TRACE("new SR " + std::to_string(test.newSr) + ", level " + std::to_string(test.level));
    RamBus bus;
    M68000 cpu = startedProcessor(bus, {moveImmediateToSr, test.newSr, nop, nop});
    cpu.setInterruptLevel(test.level);  // held off by the reset mask of 7
    cpu.step(bus);
    EXPECT_EQ(instructionAddress(cpu), programStart + 4);
    cpu.step(bus);
    if (test.taken) {
      EXPECT_EQ(instructionAddress(cpu), handlerOf(autovector + ymu32(test.level)));
      EXPECT_EQ(bus.peek32(cpu.a[7] + 2), programStart + 4);
      EXPECT_EQ(bus.peek16(cpu.a[7]), test.newSr);
    } else {
      EXPECT_EQ(instructionAddress(cpu), programStart + 6);
    }
  }
}

// run() takes its one-test path while nothing needs the full step; an
// instruction inside the same call that lowers the mask under a pending
// interrupt, or sets T, must be seen before the next instruction.
TEST(M68000Core, RunSeesAStatusChangeBeforeTheNextInstruction) {
  struct Case {
    ymu16 newSr;
    int level;
    ymu32 expectedAfterSecondRun;  // the instruction in ird after run(17) then run(1)
  } cases[] = {
      {0x2300, 4, handlerOf(autovector + 4) + 2},  // the interrupt at once, then its first NOP
      {0x2400, 4, programStart + 8},               // still masked: two NOPs
      {0xa700, 0, handlerOf(traceVector)},         // the NOP after it traced
  };
  for (const Case& test : cases) {
    SCOPED_TRACE("new SR " + std::to_string(test.newSr) + ", level " + std::to_string(test.level));
    RamBus bus;
    M68000 cpu = startedProcessor(bus, {moveImmediateToSr, test.newSr, nop, nop, nop, nop});
    cpu.setInterruptLevel(test.level);  // held off by the reset mask of 7
    EXPECT_GE(cpu.run(bus, 17), 17u);    // MOVE to SR, then one more entry or instruction
    cpu.run(bus, 1);
    EXPECT_EQ(instructionAddress(cpu), test.expectedAfterSecondRun);
  }
}

// RAM with one watched word address, $7000: a write there calls
// onWatchedWrite on the running processor, as a device that reacts to the
// program would.
struct WatchedWriteBus {
  RamBus ram;
  M68000* cpu = nullptr;
  void (*onWatchedWrite)(M68000&) = nullptr;
  ymu16 readWord(ymu32 address, FunctionCode space, ymu64 cycle) { return ram.readWord(address, space, cycle); }
  ymu8 readByte(ymu32 address, FunctionCode space, ymu64 cycle) { return ram.readByte(address, space, cycle); }
  void writeWord(ymu32 address, ymu16 value, FunctionCode space, ymu64 cycle) {
    if (address == 0x7000) onWatchedWrite(*cpu);
    ram.writeWord(address, value, space, cycle);
  }
  void writeByte(ymu32 address, ymu8 value, FunctionCode space, ymu64 cycle) { ram.writeByte(address, value, space, cycle); }
  bool busError() { return ram.busError(); }
  int acknowledgeInterrupt(int level, ymu64 cycle) { return ram.acknowledgeInterrupt(level, cycle); }
  void resetDevices() {}
};

// A device that raises its interrupt when written, as a timer started by the
// program would: run() must take it after the writing instruction.
TEST(M68000Core, RunTakesAnInterruptRaisedByABusAccess) {
  WatchedWriteBus bus;
  bus.onWatchedWrite = [](M68000& cpu) { cpu.setInterruptLevel(5); };
  const ymu16 moveWordD0ToAbsoluteShort = 0x31c0;  // MOVE.w D0,(xxx).w
  M68000 cpu = startedProcessor(bus.ram, {moveImmediateToSr, 0x2000, moveWordD0ToAbsoluteShort, 0x7000, nop, nop, nop});
  bus.cpu = &cpu;
  cpu.run(bus, 40);  // MOVE to SR, the write, then whatever follows within the budget
  EXPECT_EQ(bus.ram.acknowledgedLevel, 5);
  EXPECT_EQ(bus.ram.peek32(cpu.a[7] + 2), programStart + 8);  // returns to the NOP after the write
}

// A device that must be looked at after an access ends the run there: run()
// returns after the writing instruction, its cycles counted as they were,
// and the next run goes on from the next instruction.
TEST(M68000Core, RunEndsAfterTheInstructionThatAskedForIt) {
  WatchedWriteBus bus;
  bus.onWatchedWrite = [](M68000& cpu) { cpu.endRunAfterThisInstruction(); };
  const ymu16 moveWordD0ToAbsoluteShort = 0x31c0;  // MOVE.w D0,(xxx).w: 12 cycles
  M68000 cpu = startedProcessor(bus.ram, {nop, moveWordD0ToAbsoluteShort, 0x7000, nop, nop, nop});
  bus.cpu = &cpu;
  EXPECT_EQ(cpu.run(bus, 1000), 4u + 12u);  // the NOP, then the write that ends the run
  EXPECT_EQ(instructionAddress(cpu), programStart + 6);
  EXPECT_EQ(cpu.run(bus, 8), 8u);  // nothing left of the request: two NOPs
  EXPECT_EQ(instructionAddress(cpu), programStart + 10);
}

}  // namespace
