// The noise generator over a segment: steps 1 (clock) and 5 (advance) of
// nextSample, in the pass that suits who listens and how often the
// register clocks. Internal to chip/.
#ifndef CHIPTOON_NOISEPASSES_H
#define CHIPTOON_NOISEPASSES_H

#include "ChipRuns.h"

namespace chipruns {

// n samples of the noise output (0 or 0xFFFF) into out when heard, and the
// noise state after them either way; every pass leaves the same state.
void renderNoise(ChipEmulator& chip, Heard heard, ymu16* out, yms32 n);

}  // namespace chipruns

#endif
