// The flag results that depend on a byte alone, as compile-time tables: S,
// Z, X and Y of a result, and the same with its parity in P/V.
#ifndef CHIPTOON_Z80FLAGS_H
#define CHIPTOON_Z80FLAGS_H

#include "Z80.h"

struct Z80FlagTables {
  ymu8 signZeroXy[256];        // S, Z, Y and X of the value
  ymu8 signZeroXyParity[256];  // the same, and P/V set when the value has even parity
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
  }
  return tables;
}

inline constexpr Z80FlagTables z80Flags = buildZ80FlagTables();

// P/V of a value: set for even parity.
constexpr ymu8 z80Parity(ymu8 value) { return ymu8(z80Flags.signZeroXyParity[value] & Z80Flag::ParityOverflow); }

#endif
