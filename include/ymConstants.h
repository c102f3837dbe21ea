// Numbers shared by the chip, the song decoders and the engines, kept in
// one place so they cannot drift apart.
#ifndef CHIPTOON_YMCONSTANTS_H
#define CHIPTOON_YMCONSTANTS_H

#include "ymTypes.h"

// The one rate every song is rendered at.
constexpr yms32 SYSTEM_OUTPUT_RATE = 44100;

// The chip's linear output level for each 4-bit volume, before the chip
// divides it by three so that three channels fit in 16 bits. 4-bit drum
// samples are widened to bytes through the same steps.
constexpr yms32 VOLUME_LEVEL_COUNT = 16;
constexpr ymu16 chipVolumeLevels[VOLUME_LEVEL_COUNT] = {
    62, 161, 265, 377, 580, 774, 1155, 1575, 2260, 3088, 4570, 6233, 9330, 13187, 21220, 32767};

#endif
