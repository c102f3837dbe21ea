// The constant drum set of "YM2!" songs, which carry no samples of their
// own. Unsigned 8-bit levels, resting level 128, each member ending in at
// least seven bytes of 128. Data in BuiltinDrums.cpp, written by
// tools/make_builtin_drums.py.
#ifndef CHIPTOON_BUILTINDRUMS_H
#define CHIPTOON_BUILTINDRUMS_H

#include "ymTypes.h"

enum { BUILTIN_DRUM_COUNT = 40 };

extern const ymu8* const builtinDrums[BUILTIN_DRUM_COUNT];
extern const ymu32 builtinDrumLengths[BUILTIN_DRUM_COUNT];

#endif
