// The building blocks of the chip's block renderer: how long a generator
// holds its output, and fills of runs of constant samples. Within one
// segment of a block no register is written and no voice starts or stops,
// so every generator evolves on its own and its output stays constant
// between its transitions. Internal to chip/.
#ifndef CHIPTOON_CHIPRUNS_H
#define CHIPTOON_CHIPRUNS_H

#include "ChipSteps.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace chipruns {

using namespace chipsteps;

enum : yms32 {
    CHUNK_SAMPLES = 1024,  // a song's frame at 44100 Hz or so, in one chunk
    FILL_WIDTH = 32,       // a run fill writes whole groups of 32 samples
    // Slots a fill may write past its run's end (and, for fillRunAnd, read
    // past its levels' end); every buffer a fill writes holds them.
    FILL_OVERRUN = FILL_WIDTH - 1,
    BUFFER_SAMPLES = CHUNK_SAMPLES + FILL_WIDTH,
    ENDLESS = 0x7FFFFFFF,  // the run of a generator that never changes
};

// Whether anyone listens to a generator's output over a segment: when
// nobody does, a pass only brings its state up to the segment's end.
enum class Heard : bool { NO, YES };

const ymu16 ALL_ONES = 0xFFFF;
const ymu32 HALF_TURN = 0x80000000u;
const ymu32 TONE_PHASE_MASK = HALF_TURN - 1;  // positions that share bit 31

// How many samples, the current one included, a position advancing by step
// stays within the block of positions that share the bits above mask. A
// step of 2^31 or more moves the position down by 2^32 - step.
inline yms32 samplesWithin(ymu32 position, ymu32 step, ymu32 mask) {
    if (step == 0) return ENDLESS;
    ymu32 more = step < HALF_TURN ? ((position | mask) - position) / step : (position & mask) / (0u - step);
    return more >= static_cast<ymu32>(ENDLESS) ? ENDLESS : static_cast<yms32>(more) + 1;
}

inline yms32 shortest(yms32 a, yms32 b) { return a < b ? a : b; }

// Runs of a position that advances by a fixed step through blocks of
// mask + 1 positions (a power of two, at most 2^31). The first run, from any
// position, is samplesWithin's. Every later one starts within one step past
// a block boundary, at a distance o < d from it (d the step, or 2^32 - step
// for a position counting down), and with block = q x d + r it lasts q + 1
// samples while o < r, else q: no division per run.
struct BlockRuns {
    ymu32 step, mask, quotient, remainder;
    // mask for a position counting down, else 0: the distance from the
    // boundary it comes down from, mask - offset, is offset ^ mask.
    ymu32 countdownFlip;
    BlockRuns(ymu32 s, ymu32 m) : step(s), mask(m), countdownFlip(s < HALF_TURN ? 0 : m) {
        ymu32 d = s < HALF_TURN ? s : 0u - s, block = m + 1;
        // Runs of 2^31 - 1 samples or more never end within a chunk.
        const ymu32 longest = ENDLESS - 1;
        quotient = d == 0 || block / d > longest ? longest : block / d;
        remainder = d == 0 ? 0 : block % d;
    }
    yms32 first(ymu32 position) const { return samplesWithin(position, step, mask); }
    // The run that begins with the block just entered at position.
    yms32 next(ymu32 position) const {
        ymu32 distance = (position ^ countdownFlip) & mask;
        return static_cast<yms32>(quotient + (distance < remainder ? 1u : 0u));
    }
};

// run[0..length) = value, for 1 <= length. Whole groups of FILL_WIDTH are
// written, so up to FILL_OVERRUN slots after the run are written too: the
// next run or the buffer's padding takes them.
inline void fillRun(ymu16* run, yms32 length, ymu16 value) {
#ifdef __SSE2__
    // Most runs are shorter than a group: the first group is written
    // whatever the length, so that the loop rarely runs and its branch
    // is predictable.
    const __m128i group = _mm_set1_epi16(static_cast<short>(value));
    yms32 k = 0;
    do {
        __m128i* at = reinterpret_cast<__m128i*>(run + k);
        _mm_storeu_si128(at, group);
        _mm_storeu_si128(at + 1, group);
        _mm_storeu_si128(at + 2, group);
        _mm_storeu_si128(at + 3, group);
        k += FILL_WIDTH;
    } while (k < length);
#else
    for (yms32 k = 0; k < length; ++k) run[k] = value;
#endif
}

// run[0..length) = from[0..length), for 1 <= length, in whole groups of 16,
// so up to 15 slots after the run are written too (from from's padding).
inline void copyRun(ymu16* run, yms32 length, const ymu16* from) {
#ifdef __SSE2__
    yms32 k = 0;
    do {
        const __m128i* source = reinterpret_cast<const __m128i*>(from + k);
        __m128i* at = reinterpret_cast<__m128i*>(run + k);
        _mm_storeu_si128(at, _mm_loadu_si128(source));
        _mm_storeu_si128(at + 1, _mm_loadu_si128(source + 1));
        k += 16;
    } while (k < length);
#else
    for (yms32 k = 0; k < length; ++k) run[k] = from[k];
#endif
}

// run[k] = value & levels[k] for k in [0, length), 1 <= length, in whole
// groups of 16, so up to 15 slots after the run are written too (from
// levels' padding): the next run or the padding takes them.
inline void fillRunAnd(ymu16* run, yms32 length, ymu16 value, const ymu16* levels) {
#ifdef __SSE2__
    const __m128i group = _mm_set1_epi16(static_cast<short>(value));
    yms32 k = 0;
    do {  // as in fillRun, the first group whatever the length
        const __m128i* level = reinterpret_cast<const __m128i*>(levels + k);
        __m128i* at = reinterpret_cast<__m128i*>(run + k);
        _mm_storeu_si128(at, _mm_and_si128(group, _mm_loadu_si128(level)));
        _mm_storeu_si128(at + 1, _mm_and_si128(group, _mm_loadu_si128(level + 1)));
        k += 16;
    } while (k < length);
#else
    for (yms32 k = 0; k < length; ++k) run[k] = static_cast<ymu16>(value & levels[k]);
#endif
}

// Bit 31 of a phase accumulator as two values: the square wave (the tone
// term toneHigh(tonePosition) | toneMask of nextSample's mix) or a SID gate
// (its channel step's choice of the open or the closed level). Holds value
// for left samples, then moves on.
struct PhaseHalves {
    ymu32 position, step;
    ymu16 low, high, value;
    yms32 left;
    BlockRuns halves;
    PhaseHalves(ymu32 p, ymu32 s, ymu32 lowValue, ymu32 highValue)
        : position(p), step(s), low(static_cast<ymu16>(lowValue)), high(static_cast<ymu16>(highValue)),
          halves(s, TONE_PHASE_MASK) {
        value = position >> TONE_OUTPUT_BIT ? high : low;
        left = halves.first(position);
    }
    // New values for the two halves, from the current sample on.
    void setValues(ymu32 lowValue, ymu32 highValue) {
        low = static_cast<ymu16>(lowValue);
        high = static_cast<ymu16>(highValue);
        value = position >> TONE_OUTPUT_BIT ? high : low;
    }
    void advance(yms32 length) {
        position += step * static_cast<ymu32>(length);
        left -= length;
        if (left == 0) {
            value = position >> TONE_OUTPUT_BIT ? high : low;
            left = halves.next(position);
        }
    }
};

// Fills out with a generator's runs over n samples, leaving runs at the
// sample after them. One generator at a time keeps the run lengths regular
// (a tone's are q or q + 1 samples), so the loop's branches are predictable.
// (The runs are copied in and out: stores into out could otherwise alias
// their 16-bit values and keep them from registers.)
template <typename Runs>
void fillRuns(ymu16* out, yms32 n, Runs& runsGiven) {
    Runs runs = runsGiven;
    for (yms32 i = 0; i < n;) {
        yms32 length = shortest(runs.left, n - i);
        fillRun(out + i, length, runs.value);
        runs.advance(length);
        i += length;
    }
    runsGiven = runs;
}

// The same, each sample and-ed with levels[i].
template <typename Runs>
void fillRunsAnd(ymu16* out, yms32 n, Runs& runsGiven, const ymu16* levels) {
    Runs runs = runsGiven;
    for (yms32 i = 0; i < n;) {
        yms32 length = shortest(runs.left, n - i);
        fillRunAnd(out + i, length, runs.value, levels + i);
        runs.advance(length);
        i += length;
    }
    runsGiven = runs;
}

}  // namespace chipruns

#endif
