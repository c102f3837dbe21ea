// Step counting shared by the two sample engines.
#ifndef CHIPTOON_SAMPLESTEPPING_H
#define CHIPTOON_SAMPLESTEPPING_H

#include "ymTypes.h"

// Output samples (at most `most`) produced while a position advancing by
// step stays below limit.
inline yms32 stepsBelow(ymu64 position, ymu64 limit, ymu32 step, yms32 most) {
    if (position >= limit) return 0;
    if (step == 0) return most;
    const ymu64 steps = (limit - position + step - 1) / step;
    return steps < ymu64(most) ? static_cast<yms32>(steps) : most;
}

#endif
