#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AyTestProgram.h"
#include "ZxSpectrum128.h"

namespace {

ymu8 memory[AyProgram::MEMORY_SIZE];

// The fill of AY.md 2, step 1, where no stub and no block lies.
ymu8 fillAt(ymu32 address) {
  if (address == 0x38) return 0xFB;  // EI, then the RET at 39h
  if (address < 0x100) return 0xC9;  // RET
  if (address < 0x4000) return 0xFF;  // RST 38h
  return 0x00;
}

struct StubCase {
  const char* name;
  ymu16 init, interrupt;
  std::vector<ymu8> stub;
};

// Both stub forms with their addresses little-endian, and Init 0 taking the first block's address.
TEST(AyProgramMemory, TheStubAndTheFillAreThoseOfThePlayersConvention) {
  const StubCase cases[] = {
      // DI; CALL 8123h; IM 1; EI; HALT; CALL 9456h; JR -9
      {"interrupt", 0x8123, 0x9456, {0xF3, 0xCD, 0x23, 0x81, 0xED, 0x56, 0xFB, 0x76, 0xCD, 0x56, 0x94, 0x18, 0xF7}},
      // DI; CALL 8123h; IM 2; EI; HALT; JR -6
      {"no interrupt", 0x8123, 0, {0xF3, 0xCD, 0x23, 0x81, 0xED, 0x5E, 0xFB, 0x76, 0x18, 0xFA}},
      // Init 0: the first block's address, 6000h
      {"init 0", 0, 0x001B, {0xF3, 0xCD, 0x00, 0x60, 0xED, 0x56, 0xFB, 0x76, 0xCD, 0x1B, 0x00, 0x18, 0xF7}},
  };
  for (const StubCase& c : cases) {
    AyTestProgram test(c.init, c.interrupt);
    test.block(0x6000, {0x11, 0x22}).block(0x8123, {0xC9});
    EXPECT_TRUE(test.get().buildMemory(memory)) << c.name;
    for (ymu32 address = 0; address < AyProgram::MEMORY_SIZE; ++address) {
      ymu8 expected = fillAt(address);
      if (address < c.stub.size()) expected = c.stub[address];
      if (address == 0x6000) expected = 0x11;
      if (address == 0x6001) expected = 0x22;
      if (address == 0x8123) expected = 0xC9;
      ASSERT_EQ(memory[address], expected) << c.name << " at " << std::hex << address;
    }
  }
}

struct BlockCase {
  const char* name;
  ymu16 address;
  ymu32 length;
  ymu32 firstUnchanged;  // the first address past the block's copy (65,536: none)
  bool stubIntact;
};

// A block is cut at 64 KiB and never wraps into the stub; blocks over the
// stub or 0038h stay (they are loaded last), and a stub whose CALL they
// cover no longer marks Init's return.
TEST(AyProgramMemory, BlocksGoInLastAndStopAt64KiB) {
  const BlockCase cases[] = {
      {"at C000h, 65,347 bytes", 0xC000, 65347, 0x10000, true},
      {"ends at FFFFh", 0xFF00, 0x100, 0x10000, true},
      {"one byte at FFFFh", 0xFFFF, 1, 0x10000, true},
      {"over 0038h", 0x0030, 0x20, 0x0050, true},
      {"at 0004h, past the CALL", 0x0004, 8, 0x000C, true},
      {"at 0003h, over Init's high byte", 0x0003, 8, 0x000B, false},
      {"at 0001h, a player of its own", 0x0001, 0x40, 0x0041, false},
  };
  for (const BlockCase& c : cases) {
    std::vector<ymu8> data(c.length);
    for (ymu32 n = 0; n < c.length; ++n) data[n] = ymu8(0x5A ^ n ^ (n >> 8));
    AyTestProgram test(0x8000, 0x8100);
    test.block(c.address, data);
    EXPECT_EQ(test.get().buildMemory(memory), c.stubIntact) << c.name;
    for (ymu32 address = c.address; address < c.firstUnchanged; ++address)
      ASSERT_EQ(memory[address], data[address - c.address]) << c.name << " at " << std::hex << address;
    const ymu8 stubStart[] = {0xF3, 0xCD, 0x00, 0x80};
    for (ymu32 address = 0; address < 4; ++address) {
      if (address < c.address || address >= c.firstUnchanged) {
        EXPECT_EQ(memory[address], stubStart[address]) << c.name << " stub byte " << address;
      }
    }
    if (c.firstUnchanged < 0x10000 && c.firstUnchanged >= 13) {  // past the 13-byte stub
      EXPECT_EQ(memory[c.firstUnchanged], fillAt(c.firstUnchanged)) << c.name;
    }
  }
}

// A later block overwrites an earlier one where they overlap (AY.md 1.4).
TEST(AyProgramMemory, LaterBlocksOverwriteEarlierOnes) {
  AyTestProgram test(0x8000, 0x8100);
  test.block(0x9000, {1, 2, 3, 4}).block(0x9002, {7, 8, 9});
  test.get().buildMemory(memory);
  const ymu8 expected[] = {1, 2, 7, 8, 9, 0};
  for (int n = 0; n < 6; ++n) EXPECT_EQ(memory[0x9000 + n], expected[n]) << n;
}

// Every pair HiReg:LoReg, the alternate set and the index registers too;
// I = 3, SP = Stack, PC = 0, interrupts off, IM 0 (AY.md 2, step 5).
TEST(AyProgramRegisters, EveryPairStartsAsHiRegLoReg) {
  struct Case {
    ymu8 hi, lo;
    ymu16 stack;
  };
  const Case cases[] = {{0x12, 0x34, 0xF000}, {0x00, 0x00, 0x0000}, {0xFF, 0x01, 0x5FFE}};
  for (const Case& c : cases) {
    AyTestProgram test(0x8000, 0x8100, c.stack, c.hi, c.lo);
    test.block(0x8000, {0xC9});
    Z80 cpu;
    cpu.iff1 = cpu.iff2 = true;
    cpu.im = 2;
    cpu.halted = true;
    test.get().setStartRegisters(cpu);
    const ymu16 pair = ymu16(c.hi << 8 | c.lo);
    EXPECT_EQ(cpu.a, c.hi);
    EXPECT_EQ(cpu.f, c.lo);
    for (ymu16 value : {cpu.af(), cpu.bc(), cpu.de(), cpu.hl(), cpu.af2, cpu.bc2, cpu.de2, cpu.hl2, cpu.ix(), cpu.iy()})
      EXPECT_EQ(value, pair);
    EXPECT_EQ(cpu.i, 3);
    EXPECT_EQ(cpu.refresh(), 0);
    EXPECT_EQ(cpu.sp, c.stack);
    EXPECT_EQ(cpu.pc, 0);
    EXPECT_FALSE(cpu.iff1);
    EXPECT_FALSE(cpu.iff2);
    EXPECT_EQ(cpu.im, 0);
    EXPECT_FALSE(cpu.halted);
  }
}

// Programs that cannot start get a message, not a start.
TEST(AyProgramProblems, AProgramThatCannotStartSaysWhy) {
  AyProgram noInit{AyMachineType::Spectrum128, nullptr, 0, 0, 0, 0x8000, 0, 0};
  const AyMemoryBlock emptyBlock{0x8000, nullptr, 4};
  AyProgram noBytes{AyMachineType::Spectrum128, &emptyBlock, 1, 0, 0x8000, 0, 0, 0};
  AyProgram noList{AyMachineType::Spectrum128, nullptr, 2, 0, 0x8000, 0, 0, 0};
  struct Case {
    const AyProgram* program;
    const char* message;
  };
  const Case cases[] = {{&noInit, "the song has no Init address and no block to take it from"},
                        {&noBytes, "a block of the song has no bytes"},
                        {&noList, "the song's block list is missing"}};
  for (const Case& c : cases) {
    ZxSpectrum128 machine;
    std::string error;
    EXPECT_FALSE(machine.start(*c.program, error));
    EXPECT_EQ(error, c.message);
  }
}

}  // namespace
