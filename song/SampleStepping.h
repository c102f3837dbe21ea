// Step counting shared by the two sample engines, and the choice of their
// AVX2 passes.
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

// The engines' AVX2 passes are compiled on x86-64 only, for that target
// alone (the rest of the build stays at the SSE2 baseline), and run only
// where the processor has AVX2; they give the same samples as the portable
// passes.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CHIPTOON_AVX2_PASSES 1
#define CHIPTOON_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define CHIPTOON_AVX2_PASSES 0
#endif

inline bool processorHasAvx2() {
#if CHIPTOON_AVX2_PASSES
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

#endif
