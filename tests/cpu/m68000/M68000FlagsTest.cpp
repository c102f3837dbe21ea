// N, Z, V and C left unsettled by one instruction and read by the next,
// within one run(): the single-instruction vectors always start from a
// settled SR, so they never show a condition, a stacked SR or the SR that
// run() returns with after an add, a subtract, a compare or a logic
// operation, a shift or a rotate. Each case is held to the same instruction run alone by step(),
// whose SR the vectors check.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "M68000.h"
#include "RamBus.h"

namespace {

constexpr ymu32 programStart = 0x1000;
constexpr ymu32 stackTop = 0x8000;
constexpr ymu32 trapHandler = 0x3000;
constexpr ymu16 nop = 0x4e71;
constexpr ymu16 trap0 = 0x4e40;
constexpr ymu16 setOnConditionD7 = 0x50c7;  // Scc D7, the condition in bits 8-11

struct Operation {
  const char* name;
  ymu16 opcode;  // on D0 (source) and D1 (destination)
};
// Each flag form and operand size at least once.
constexpr Operation operations[] = {
    {"add.b d0,d1", 0xd200}, {"add.w d0,d1", 0xd240}, {"add.l d0,d1", 0xd280}, {"sub.b d0,d1", 0x9200},
    {"sub.w d0,d1", 0x9240}, {"sub.l d0,d1", 0x9280}, {"cmp.w d0,d1", 0xb240}, {"cmp.l d0,d1", 0xb280},
    {"and.w d0,d1", 0xc240}, {"or.b d0,d1", 0x8200},  {"neg.w d1", 0x4441},   {"move.l d0,d1", 0x2200},
    // Shifts by a register count (d0 modulo 64, zero included) and by an immediate.
    {"asl.w #2,d1", 0xe541}, {"asl.l d0,d1", 0xe1a1}, {"asr.b d0,d1", 0xe021}, {"lsr.l d0,d1", 0xe0a9},
    {"roxl.w d0,d1", 0xe171}, {"ror.b #1,d1", 0xe219},
};
// Instructions that read X (and addx Z) as the instruction before left them.
constexpr Operation extendReaders[] = {
    {"addx.w d2,d3", 0xd742}, {"subx.l d2,d3", 0x9782}, {"roxr.b #1,d3", 0xe213},
    {"abcd d2,d3", 0xc702},   {"move sr,d3", 0x40c3},
};
// Operands around every carry, borrow, overflow, sign and zero edge.
constexpr ymu32 operandPairs[][2] = {
    {0, 0},           {1, 0xffffffff}, {0xffff, 1},  {0x7fff, 1},   {0x8000, 0x8000}, {0x7f, 0x01},
    {0x80, 0x7f},     {0x80000000, 1}, {1, 0x80000000}, {0x7fffffff, 0x7fffffff}, {5, 3}, {3, 5},
    {0x12345678, 0x12345678},
};

RamBus busWith(const std::vector<ymu16>& words) {
  RamBus bus;
  bus.pokeResetVectors(stackTop, programStart);
  for (ymu32 vector = 2; vector < 256; ++vector) bus.poke32(vector * 4, trapHandler);
  for (ymu32 address = trapHandler; address < trapHandler + 32; address += 2) bus.poke16(address, nop);
  bus.pokeWords(programStart, words);
  return bus;
}

M68000 startedWith(RamBus& bus, ymu32 source, ymu32 destination, ymu16 flags) {
  M68000 cpu;
  cpu.reset(bus);
  cpu.d[0] = source;
  cpu.d[1] = destination;
  cpu.d[7] = 0x5a5a5a5a;
  cpu.sr = ymu16((cpu.sr & 0xff00) | flags);
  return cpu;
}

// The SR the operation leaves when run alone by step(), and its cycles.
struct Reference {
  ymu16 sr;
  ymu32 cycles;
};
Reference stepAlone(const Operation& operation, ymu32 source, ymu32 destination, ymu16 flags) {
  RamBus bus = busWith({operation.opcode, nop, nop, nop});
  M68000 cpu = startedWith(bus, source, destination, flags);
  const ymu64 before = cpu.cycles;
  cpu.step(bus);
  return {cpu.sr, ymu32(cpu.cycles - before)};
}

std::string caseName(const Operation& operation, const ymu32* operands, ymu16 flags) {
  char text[96];
  snprintf(text, sizeof text, "%s with d0=%08x d1=%08x, flags %02x", operation.name, operands[0], operands[1], flags);
  return text;
}

TEST(M68000Flags, ConditionsAfterEachFormMatchTheSettledFlags) {
  for (const Operation& operation : operations) {
    for (const auto& operands : operandPairs) {
      for (ymu16 flags : {ymu16(0), ymu16(0x1f)}) {
        SCOPED_TRACE(caseName(operation, operands, flags));
        const Reference expected = stepAlone(operation, operands[0], operands[1], flags);
        for (int condition = 0; condition < 16; ++condition) {
          RamBus bus = busWith({operation.opcode, ymu16(setOnConditionD7 | condition << 8), nop, nop, nop});
          M68000 cpu = startedWith(bus, operands[0], operands[1], flags);
          // Both instructions in one call (a budget one cycle past the
          // operation's): the Scc reads the flags the operation left.
          cpu.run(bus, expected.cycles + 1);
          EXPECT_EQ(cpu.pc - 4, programStart + 4) << "condition " << condition;
          EXPECT_EQ(cpu.d[7] & 0xff, conditionHolds(condition, expected.sr) ? 0xffu : 0u) << "condition " << condition;
          EXPECT_EQ(cpu.sr, expected.sr) << "condition " << condition;
        }
      }
    }
  }
}

TEST(M68000Flags, ExceptionStacksTheFlagsTheLastInstructionLeft) {
  for (const Operation& operation : operations) {
    for (const auto& operands : operandPairs) {
      const ymu16 flags = 0x10;  // X set: an add or subtract replaces it, the others keep it
      SCOPED_TRACE(caseName(operation, operands, flags));
      const Reference expected = stepAlone(operation, operands[0], operands[1], flags);
      RamBus bus = busWith({operation.opcode, trap0, nop, nop});
      M68000 cpu = startedWith(bus, operands[0], operands[1], flags);
      cpu.run(bus, expected.cycles + 1);
      EXPECT_EQ(cpu.pc - 4, trapHandler);
      EXPECT_EQ(bus.peek16(cpu.a[7]), expected.sr);  // the frame's SR word
    }
  }
}

TEST(M68000Flags, TheNextInstructionReadsTheExtendTheLastOneLeft) {
  for (const Operation& operation : operations) {
    for (const Operation& reader : extendReaders) {
      for (const auto& operands : operandPairs) {
        for (ymu16 flags : {ymu16(0), ymu16(0x1f)}) {
          SCOPED_TRACE(caseName(operation, operands, flags) + ", then " + reader.name);
          // The reference: each instruction by step(), which settles SR between them.
          RamBus referenceBus = busWith({operation.opcode, reader.opcode, nop, nop, nop});
          M68000 reference = startedWith(referenceBus, operands[0], operands[1], flags);
          reference.d[2] = 0x12345679;
          reference.d[3] = 0x0f0f8899;
          const ymu64 before = reference.cycles;
          reference.step(referenceBus);
          const ymu32 firstCycles = ymu32(reference.cycles - before);
          reference.step(referenceBus);
          RamBus bus = busWith({operation.opcode, reader.opcode, nop, nop, nop});
          M68000 cpu = startedWith(bus, operands[0], operands[1], flags);
          cpu.d[2] = 0x12345679;
          cpu.d[3] = 0x0f0f8899;
          cpu.run(bus, firstCycles + 1);
          EXPECT_EQ(cpu.pc, reference.pc);
          EXPECT_EQ(cpu.d[3], reference.d[3]);
          EXPECT_EQ(cpu.sr, reference.sr);
        }
      }
    }
  }
}

TEST(M68000Flags, StatusSetBetweenRunsIsTheOneRead) {
  // cmp.w d0,d1 with d0 > d1 leaves C set unsettled; the caller then
  // overwrites SR, and the following Scs must see the caller's flags.
  for (ymu16 written : {ymu16(0x00), ymu16(0x01), ymu16(0x1e), ymu16(0x1f)}) {
    RamBus bus = busWith({0xb240, ymu16(setOnConditionD7 | 5 << 8), nop, nop});
    M68000 cpu = startedWith(bus, 5, 3, 0);
    cpu.run(bus, 1);
    ASSERT_EQ(cpu.sr & 0x1f, 0x09);  // N and C of 3 - 5
    cpu.sr = ymu16((cpu.sr & 0xff00) | written);
    cpu.run(bus, 1);
    EXPECT_EQ(cpu.d[7] & 0xff, (written & 1) ? 0xffu : 0u) << "flags " << written;
    EXPECT_EQ(cpu.sr & 0x1f, written);
  }
}

}  // namespace
