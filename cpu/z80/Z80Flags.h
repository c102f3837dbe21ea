// The flag results that depend on a byte alone, as compile-time tables: S,
// Z, X and Y of a result, the same with its parity in P/V, and every flag
// INC and DEC write but C; and H, P/V and C of an 8-bit add or subtract
// from its carries, so that the ALU's flags cost a few look-ups.
#ifndef CHIPTOON_Z80FLAGS_H
#define CHIPTOON_Z80FLAGS_H

#include "Z80.h"

struct Z80FlagTables {
  ymu8 signZeroXy[256];        // S, Z, Y and X of the value
  ymu8 signZeroXyParity[256];  // the same, and P/V set when the value has even parity
  ymu8 increment[256];         // INC's S Z Y H X P/V N, by the result
  ymu8 decrement[256];         // DEC's, by the result
  // H, P/V (overflow) and C of an 8-bit add or subtract, by bits 4-8 of
  // left ^ right ^ result: the carries (borrows) into bits 4, 7 and 8. H is
  // bit 4's, C bit 8's, and the overflow is bit 7's carry XOR bit 8's.
  ymu8 halfOverflowCarry[32];
};

constexpr Z80FlagTables buildZ80FlagTables() {
  Z80FlagTables tables{};
  for (int value = 0; value < 256; ++value) {
    ymu8 flags = ymu8(value & (Z80Flag::Sign | Z80Flag::XY));
    if (value == 0) flags |= Z80Flag::Zero;
    int ones = 0;
    for (int bit = 0; bit < 8; ++bit) ones += (value >> bit) & 1;
    tables.signZeroXy[value] = flags;
    tables.signZeroXyParity[value] = ymu8(flags | ((ones & 1) ? 0 : Z80Flag::ParityOverflow));
    // INC gives H when the low nibble wraps to 0 and overflow at 80h; DEC
    // when it wraps to Fh (from a low nibble of 0) and at 7Fh (from 80h).
    tables.increment[value] = ymu8(flags | ((value & 0x0f) == 0 ? Z80Flag::HalfCarry : 0) |
                                   (value == 0x80 ? Z80Flag::ParityOverflow : 0));
    tables.decrement[value] = ymu8(flags | Z80Flag::Subtract | ((value & 0x0f) == 0x0f ? Z80Flag::HalfCarry : 0) |
                                   (value == 0x7f ? Z80Flag::ParityOverflow : 0));
  }
  for (int carries = 0; carries < 32; ++carries) {
    const int intoBit7 = (carries >> 3) & 1, outOfBit7 = (carries >> 4) & 1;
    tables.halfOverflowCarry[carries] = ymu8(((carries & 1) ? Z80Flag::HalfCarry : 0) |
                                             (intoBit7 != outOfBit7 ? Z80Flag::ParityOverflow : 0) |
                                             (outOfBit7 ? Z80Flag::Carry : 0));
  }
  return tables;
}

inline constexpr Z80FlagTables z80Flags = buildZ80FlagTables();

// H, P/V and C of an 8-bit add or subtract of `left` and `right` (and a
// carry) giving `result`, with the result's bit 8 set when it carried or
// borrowed out.
constexpr ymu8 z80HalfOverflowCarry(unsigned left, unsigned right, unsigned result) {
  return z80Flags.halfOverflowCarry[((left ^ right ^ result) >> 4) & 0x1f];
}

// P/V of a value: set for even parity.
constexpr ymu8 z80Parity(ymu8 value) { return ymu8(z80Flags.signZeroXyParity[value] & Z80Flag::ParityOverflow); }

#endif
