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

// The AY-3-8910's 16 DAC levels, normalised to 0 (level 0) .. 10000 (level
// 15): Matthew Westcott's measured Spectrum voltages, the "Westcott 2001"
// column of AY.md section 4 ("Levels"), which the other measurements there
// match within 0.02. The chip scales them to the YM's full level.
constexpr ymu16 AY_LEVEL_SCALE = 10000;
constexpr ymu16 ayNormalisedVolumeLevels[VOLUME_LEVEL_COUNT] = {
    0, 105, 154, 216, 314, 461, 635, 1061, 1319, 2163, 2973, 3908, 5129, 6371, 8186, 10000};

// The AY's clock on the machines that carry one (AY.md sections 3 and 4):
// the Spectrum 128 / +2 feeds it its Z80's 3,546,900 Hz halved, the Amstrad
// CPC (an AY-3-8912) 1 MHz.
constexpr ymu32 SPECTRUM_128_AY_CLOCK = 1773450;
constexpr ymu32 AMSTRAD_CPC_AY_CLOCK = 1000000;

#endif
