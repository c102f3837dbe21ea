// Vector passes with SSE2 (the x86-64 baseline), AVX2 where the pass set
// allows it, and a scalar fallback, all computing the same
// integers; the scalar steps also finish each chunk's last samples that do
// not fill a vector.
#include "ChunkConditioning.h"

#if CHIPTOON_X86_PASSES
#include <immintrin.h>
#endif
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

const yms32 MEAN_SHIFT = 9;  // the ring holds 2^9 sums
const yms32 LOW_PASS_TAPS_BEFORE = 2;

// Replaces DcOffsetFilter::push and meanOf for sums [from, n): each sum
// takes its ring slot, then the running sum, the mean of the ring and the
// DC-free value.
// With sums of 0 to 32766 the mean lies in the same range, so every DC-free
// value, and every low-pass term and result, fits 16 bits.
yms32 scanScalar(const ymu16* sums, yms32* ring, yms16* dcFree, yms32 from, yms32 n, yms32 runningSum) {
    for (yms32 i = from; i < n; ++i) {
        runningSum += sums[i] - ring[i];
        ring[i] = sums[i];
        dcFree[i] = static_cast<yms16>(sums[i] - DcOffsetFilter::meanOf(runningSum));
    }
    return runningSum;
}

// The low-pass step of nextSample, y = h0 / 4 + h1 / 2 + x / 4 (floors), for [from, n).
void lowPassScalar(const yms16* dcFree, ymsample* out, yms32 from, yms32 n) {
    for (yms32 i = from; i < n; ++i)
        out[i] = static_cast<ymsample>((dcFree[i - 2] >> 2) + (dcFree[i - 1] >> 1) + (dcFree[i] >> 2));
}

#ifdef __SSE2__

// Running sum of four lanes on top of the carried total (a log-step scan),
// then the mean and the DC-free value of each lane. The running sums of a
// ring of sums are never negative, so the mean's division by 512 is a shift.
inline __m128i scanFour(__m128i sums, __m128i replaced, __m128i& total) {
    __m128i sum = _mm_sub_epi32(sums, replaced);
    sum = _mm_add_epi32(sum, _mm_slli_si128(sum, 4));
    sum = _mm_add_epi32(sum, _mm_slli_si128(sum, 8));
    __m128i groupTotal = _mm_shuffle_epi32(sum, _MM_SHUFFLE(3, 3, 3, 3));  // off the carried chain
    sum = _mm_add_epi32(sum, total);
    total = _mm_add_epi32(total, groupTotal);
    return _mm_sub_epi32(sums, _mm_srai_epi32(sum, MEAN_SHIFT));
}

inline __m128i* vectorAt(yms32* p) { return reinterpret_cast<__m128i*>(p); }

yms32 scanSse2(const ymu16* sums, yms32* ring, yms16* dcFree, yms32 n, yms32 runningSum) {
    const __m128i zero = _mm_setzero_si128();
    __m128i total = _mm_set1_epi32(runningSum);
    yms32 i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i));
        __m128i low = _mm_unpacklo_epi16(eight, zero), high = _mm_unpackhi_epi16(eight, zero);
        __m128i freeLow = scanFour(low, _mm_loadu_si128(vectorAt(ring + i)), total);
        __m128i freeHigh = scanFour(high, _mm_loadu_si128(vectorAt(ring + i + 4)), total);
        _mm_storeu_si128(vectorAt(ring + i), low);
        _mm_storeu_si128(vectorAt(ring + i + 4), high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dcFree + i), _mm_packs_epi32(freeLow, freeHigh));
    }
    return scanScalar(sums, ring, dcFree, i, n, _mm_cvtsi128_si32(total));
}

inline __m128i loadEight(const yms16* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

void lowPassSse2(const yms16* dcFree, ymsample* out, yms32 n) {
    yms32 i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i h0 = loadEight(dcFree + i - 2), h1 = loadEight(dcFree + i - 1), x = loadEight(dcFree + i);
        __m128i y = _mm_add_epi16(_mm_add_epi16(_mm_srai_epi16(h0, 2), _mm_srai_epi16(h1, 1)), _mm_srai_epi16(x, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), y);
    }
    lowPassScalar(dcFree, out, i, n);
}

#endif

#if CHIPTOON_X86_PASSES

// scanFour on eight lanes: a log-step scan within each half, then the low
// half's total carried into the high half.
CHIPTOON_TARGET_AVX2 yms32 scanAvx2(const ymu16* sums, yms32* ring, yms16* dcFree, yms32 n, yms32 runningSum) {
    __m256i total = _mm256_set1_epi32(runningSum);
    const __m256i lastLane = _mm256_set1_epi32(7);
    yms32 i = 0;
#pragma GCC unroll 2
    for (; i + 8 <= n; i += 8) {
        __m256i eight = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i)));
        __m256i* slots = reinterpret_cast<__m256i*>(ring + i);
        __m256i sum = _mm256_sub_epi32(eight, _mm256_loadu_si256(slots));
        _mm256_storeu_si256(slots, eight);
        sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 4));
        sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 8));
        sum = _mm256_add_epi32(sum, _mm256_shuffle_epi32(_mm256_permute2x128_si256(sum, sum, 0x08), 0xFF));
        // The carried total enters last, so that the chain from one group
        // to the next is a single addition.
        __m256i groupTotal = _mm256_permutevar8x32_epi32(sum, lastLane);
        sum = _mm256_add_epi32(sum, total);
        total = _mm256_add_epi32(total, groupTotal);
        __m256i free = _mm256_sub_epi32(eight, _mm256_srai_epi32(sum, MEAN_SHIFT));
        __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(free), _mm256_extracti128_si256(free, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dcFree + i), packed);
    }
    return scanScalar(sums, ring, dcFree, i, n, _mm256_cvtsi256_si32(total));
}

CHIPTOON_TARGET_AVX2 void lowPassAvx2(const yms16* dcFree, ymsample* out, yms32 n) {
    yms32 i = 0;
#pragma GCC unroll 2
    for (; i + 16 <= n; i += 16) {
        const __m256i* at = reinterpret_cast<const __m256i*>(dcFree + i);
        __m256i h0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dcFree + i - 2));
        __m256i h1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dcFree + i - 1));
        __m256i x = _mm256_loadu_si256(at);
        __m256i y = _mm256_add_epi16(_mm256_add_epi16(_mm256_srai_epi16(h0, 2), _mm256_srai_epi16(h1, 1)), _mm256_srai_epi16(x, 2));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), y);
    }
    lowPassScalar(dcFree, out, i, n);
}

#endif

}  // namespace

void conditionChunk(PassSet passes, DcOffsetFilter& dc, yms32 lowPassHistory[2], const ymu16* sums, ymsample* out,
                    yms32 n) {
    yms16 dcFreeWithHistory[LOW_PASS_TAPS_BEFORE + MAX_CONDITIONED_CHUNK];
    yms16* dcFree = dcFreeWithHistory + LOW_PASS_TAPS_BEFORE;
    dcFree[-2] = static_cast<yms16>(lowPassHistory[0]);
    dcFree[-1] = static_cast<yms16>(lowPassHistory[1]);
    yms32* ring = dc.history + dc.writeIndex;
    bool done = false;
    (void)passes;  // a build with neither vector pass has no choice to make
#if CHIPTOON_X86_PASSES
    if (!done && passes.allows(InstructionSet::AVX2)) {
        dc.runningSum = scanAvx2(sums, ring, dcFree, n, dc.runningSum);
        lowPassAvx2(dcFree, out, n);
        done = true;
    }
#endif
#ifdef __SSE2__
    if (!done && passes.allows(InstructionSet::SSE2)) {
        dc.runningSum = scanSse2(sums, ring, dcFree, n, dc.runningSum);
        lowPassSse2(dcFree, out, n);
        done = true;
    }
#endif
    if (!done) {
        dc.runningSum = scanScalar(sums, ring, dcFree, 0, n, dc.runningSum);
        lowPassScalar(dcFree, out, 0, n);
    }
    dc.writeIndex = (dc.writeIndex + n) & DcOffsetFilter::HISTORY_MASK;
    lowPassHistory[0] = dcFree[n - 2];
    lowPassHistory[1] = dcFree[n - 1];
}
