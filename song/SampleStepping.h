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

#if CHIPTOON_AVX2_PASSES
#include <immintrin.h>

const yms32 AVX2_LANES = 8;  // 32-bit lanes of a 256-bit vector

// Eight output samples of a linear interpolation between neighbouring
// levels, the engines' per-sample "level + floor(rise x fraction / one)"
// eight at a time. Lane k sits at position at[k], with FRACTION_BITS
// fractional bits, counted from level[0]. With steps of at most one level
// the eight lanes fall on at most eight neighbouring levels, so a permute
// within a window of the table gives each lane its level, another within
// the same window of `next` the level it blends with (both tables are
// read up to seven entries past the first lane's). Each lane is
// (level x one + rise x fraction) >> RESULT_SHIFT; that sum has to fit 32
// signed bits, and then its wrapping 32-bit form is exact.
template <int FRACTION_BITS, int RESULT_SHIFT>
CHIPTOON_TARGET_AVX2 inline __m256i interpolateLanes(const yms32* level, const yms32* next, __m256i at) {
    const __m256i index = _mm256_srli_epi32(at, FRACTION_BITS);
    const yms32 first = _mm256_cvtsi256_si32(index);
    const __m256i inWindow = _mm256_sub_epi32(index, _mm256_set1_epi32(first));
    const __m256i* window = reinterpret_cast<const __m256i*>(level + first);
    const __m256i* nextWindow = reinterpret_cast<const __m256i*>(next + first);
    const __m256i s0 = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(window), inWindow);
    const __m256i s1 = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(nextWindow), inWindow);
    const __m256i fraction = _mm256_and_si256(at, _mm256_set1_epi32((1 << FRACTION_BITS) - 1));
    const __m256i sum = _mm256_add_epi32(_mm256_slli_epi32(s0, FRACTION_BITS),
                                         _mm256_mullo_epi32(_mm256_sub_epi32(s1, s0), fraction));
    return _mm256_srai_epi32(sum, RESULT_SHIFT);
}

// Sixteen 32-bit samples that fit 16 bits, packed in order (the pack works
// per 128-bit half; the permute puts the halves back in order).
CHIPTOON_TARGET_AVX2 inline __m256i packSamples(__m256i low, __m256i high) {
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
}

// Lane k's offset k x step from the first lane's position.
CHIPTOON_TARGET_AVX2 inline __m256i laneOffsets(ymu32 step) {
    return _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(yms32(step)));
}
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
