// Step 7 of nextSample over a segment: the sum of the three channels'
// gate & level, each and-ed with the noise output where the noise gates
// it. Internal to chip/.
#ifndef CHIPTOON_CHANNELMIX_H
#define CHIPTOON_CHANNELMIX_H

#include "PassSet.h"

namespace chipruns {

// Which channels the noise gates.
struct NoiseGates {
    bool channel[3];
};

// sums[i] = the channels' a[i], b[i], c[i], each and-ed with noise[i]
// where gated, for i in [0, n); the portable pass or, where passes allow
// it, the AVX2 one (wider vectors, the same integers).
void mixChannels(PassSet passes, NoiseGates gates, ymu16* sums, const ymu16* a, const ymu16* b, const ymu16* c,
                 const ymu16* noise, yms32 n);

}  // namespace chipruns

#endif
