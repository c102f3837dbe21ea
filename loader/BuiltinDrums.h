// The constant drum set of "YM2!" songs, which carry no samples of their
// own. Unsigned 8-bit levels, resting level 128, each member ending in at
// least seven bytes of 128. Data in BuiltinDrums.cpp, written by
// tools/make_builtin_drums.py (whose list of lengths is the only one).
#ifndef CHIPTOON_BUILTINDRUMS_H
#define CHIPTOON_BUILTINDRUMS_H

#include "DecodedSong.h"
#include "ymTypes.h"

enum { BUILTIN_DRUM_COUNT = 40 };

extern const DrumOrInstrument builtinDrumSet[BUILTIN_DRUM_COUNT];

#endif
