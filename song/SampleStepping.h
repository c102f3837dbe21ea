// Step counting and linear interpolation shared by the two sample engines,
// one sample at a time and, in their AVX2 passes, eight at a time.
#ifndef CHIPTOON_SAMPLESTEPPING_H
#define CHIPTOON_SAMPLESTEPPING_H

#include "PassSet.h"
#include "ymTypes.h"

// Output samples (at most `most`) produced while a position advancing by
// step stays below limit.
inline yms32 stepsBelow(ymu64 position, ymu64 limit, ymu32 step, yms32 most) {
    if (position >= limit) return 0;
    if (step == 0) return most;
    const ymu64 steps = (limit - position + step - 1) / step;
    return steps < ymu64(most) ? static_cast<yms32>(steps) : most;
}

// A fixed-point position walking through a sample by a fixed step: the
// byte index, and the FRACTION_BITS fraction held at the top of 64 bits,
// so that one add and one add-with-carry advance it and the fraction is
// ready for fractionOfRise.
template <int FRACTION_BITS>
struct SampleWalk {
    ymu64 index, fraction;
    const ymu64 indexStep, fractionStep;
    SampleWalk(ymu64 position, ymu32 step)
        : index(position >> FRACTION_BITS), fraction(position << (64 - FRACTION_BITS)),
          indexStep(step >> FRACTION_BITS), fractionStep(ymu64(step) << (64 - FRACTION_BITS)) {}
    void advance() {
        const ymu64 nextFraction = fraction + fractionStep;
        index += indexStep + (nextFraction < fraction);
        fraction = nextFraction;
    }
};

// floor(rise x fraction) modulo 2^16, for a signed rise (as 64 bits) and a
// fraction of at most 32 bits held at the top of a 64-bit word. The rise is
// taken as unsigned (2^64 + rise when negative); the high half of the
// 128-bit product is then floor(rise x fraction), plus the top-held
// fraction when the rise is negative. That extra term has at least 32 zero
// bits at the bottom, so the low 16 bits, all that a 16-bit output keeps,
// are exact. One unsigned multiply; no shift and no sign fix-up.
inline ymu64 fractionOfRise(ymu64 rise, ymu64 topFraction) {
#if defined(__SIZEOF_INT128__)
    return static_cast<ymu64>((static_cast<unsigned __int128>(rise) * topFraction) >> 64);
#else
    // Without 128-bit products: the signed product with the fraction's top
    // 32 bits (all of it), same low 16 bits.
    return static_cast<ymu64>((static_cast<yms64>(rise) * static_cast<yms64>(topFraction >> 32)) >> 32);
#endif
}

// The engines' linear interpolation, one sample: level + floor(rise x
// fraction) modulo 2^16, rise = next - level, the fraction held at the top
// of 64 bits. A pass that reads the same pair for several samples keeps
// the rise of each in a table.
inline ymu64 interpolateByRise(ymu64 level, ymu64 rise, ymu64 topFraction) {
    return level + fractionOfRise(rise, topFraction);
}

inline ymu64 interpolate(ymu64 level, ymu64 next, ymu64 topFraction) {
    return interpolateByRise(level, next - level, topFraction);
}

#if CHIPTOON_X86_PASSES
#include <immintrin.h>

const yms32 AVX2_LANES = 8;  // 32-bit lanes of a 256-bit vector

// Eight output samples of a linear interpolation between neighbouring
// levels: interpolate, eight at a time. Lane k sits at position at[k], with FRACTION_BITS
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

#endif
