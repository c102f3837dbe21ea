// What the single-instruction vectors of the multiply, divide, BCD and bit
// instructions cannot show: division by zero (the trap through vector 5,
// its frame, its time and the flags it leaves), and the encodings inside
// these instructions' ranges that the 68000 lacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "M68000.h"
#include "RamBus.h"

namespace {

constexpr ymu32 programStart = 0x1000;
constexpr ymu32 stackTop = 0x8000;
constexpr ymu32 zeroDivideHandler = 0x3000;
constexpr ymu32 operandAddress = 0x2000;  // A0 points here; the word there is 0
constexpr ymu16 nop = 0x4e71;

struct Case {
  const char* instruction;
  std::vector<ymu16> words;  // opcode and extension words
  ymu32 cycles;
};

TEST(M68000DivideByZero, TrapsThroughVector5WithTheNextInstructionInTheFrame) {
  const Case cases[] = {
      {"divu.w d1,d0", {0x80c1}, 38},
      {"divs.w d1,d0", {0x81c1}, 38},
      {"divu.w (a0),d0", {0x80d0}, 42},
      {"divs.w (a0)+,d0", {0x81d8}, 42},
      {"divu.w -(a0),d0", {0x80e0}, 44},
      {"divs.w 2(a0),d0", {0x81e8, 0x0002}, 46},
      {"divu.w #0,d0", {0x80fc, 0x0000}, 42},
      {"divs.w ($2000).l,d0", {0x81f9, 0x0000, 0x2000}, 50},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.instruction);
    RamBus bus;
    bus.pokeResetVectors(stackTop, programStart);
    bus.poke32(5 * 4, zeroDivideHandler);
    bus.poke16(zeroDivideHandler, nop);
    const ymu32 nextInstruction = bus.pokeWords(programStart, test.words);
    bus.poke16(nextInstruction, nop);
    M68000 cpu;
    cpu.reset(bus);
    cpu.d[0] = 0x12345678;
    cpu.d[1] = 0xabcd0000;  // a zero low word: the divisor
    cpu.a[0] = test.words[0] == 0x80e0 ? operandAddress + 2 : operandAddress;
    const ymu16 userFlags = StatusFlag::Extend | StatusFlag::Negative | StatusFlag::Zero | StatusFlag::Overflow |
                            StatusFlag::Carry;
    cpu.setStatusRegister(ymu16(StatusFlag::Supervisor | userFlags));
    const ymu64 start = cpu.cycles;
    cpu.step(bus);

    EXPECT_EQ(cpu.cycles - start, test.cycles);
    EXPECT_EQ(cpu.pc - 4, zeroDivideHandler);
    EXPECT_EQ(cpu.ird, nop);
    EXPECT_EQ(cpu.d[0], 0x12345678u);  // the dividend stays
    EXPECT_EQ(cpu.a[7], stackTop - 6);
    EXPECT_EQ(bus.peek32(cpu.a[7] + 2), nextInstruction);
    EXPECT_EQ(cpu.sr & 0x1f, StatusFlag::Extend);  // X stays, N Z V C cleared
    // The frame holds the SR with the flags the division left.
    EXPECT_EQ(bus.peek16(cpu.a[7]), StatusFlag::Supervisor | StatusFlag::Extend);
  }
}

// A nonzero divisor in the same places does not trap.
TEST(M68000DivideByZero, ANonzeroDivisorDivides) {
  RamBus bus;
  bus.pokeResetVectors(stackTop, programStart);
  bus.poke16(programStart, 0x80c1);  // divu.w d1,d0
  bus.poke16(programStart + 2, nop);
  M68000 cpu;
  cpu.reset(bus);
  cpu.d[0] = 100007;
  cpu.d[1] = 10;
  cpu.step(bus);
  EXPECT_EQ(cpu.d[0], 7u << 16 | 10000u);
  EXPECT_EQ(cpu.pc - 4, programStart + 2);
}

// Register, PC-relative or immediate operands where the instruction takes
// none: each must stay the illegal instruction (vector 4), whose frame holds
// the opcode's own address.
TEST(M68000LackedEncodings, RaiseTheIllegalInstructionTrap) {
  const struct {
    ymu16 opcode;
    const char* what;
  } cases[] = {
      {0xc0c8, "mulu.w a0,d0"},     {0xc1fd, "muls.w mode 7/5"},  {0x80c9, "divu.w a1,d0"},
      {0x81ff, "divs.w mode 7/7"},  {0x4188, "chk.w a0,d0"},      {0x4808, "nbcd a0"},
      {0x483a, "nbcd (d16,pc)"},    {0x483c, "nbcd #"},           {0x083c, "btst #n,#"},
      {0x0848, "bchg #n,a0"},       {0x087a, "bchg #n,(d16,pc)"}, {0x08bb, "bclr #n,(d8,pc,xn)"},
      {0x08fc, "bset #n,#"},        {0x017a, "bchg d0,(d16,pc)"}, {0x01bc, "bclr d0,#"},
      {0x01fb, "bset d0,(d8,pc,xn)"}, {0x50fa, "st (d16,pc)"},    {0x5ffc, "sle #"},
      {0x4ac8, "tas a0"},           {0x4afa, "tas (d16,pc)"},     {0x4afb, "tas (d8,pc,xn)"},
  };
  constexpr ymu32 illegalHandler = 0x3100;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    RamBus bus;
    bus.pokeResetVectors(stackTop, programStart);
    bus.poke32(4 * 4, illegalHandler);
    bus.poke16(programStart, test.opcode);
    M68000 cpu;
    cpu.reset(bus);
    const ymu64 start = cpu.cycles;
    cpu.step(bus);
    EXPECT_EQ(cpu.pc - 4, illegalHandler);
    EXPECT_EQ(bus.peek32(cpu.a[7] + 2), programStart);
    EXPECT_EQ(cpu.cycles - start, 34u);
  }
}

}  // namespace
