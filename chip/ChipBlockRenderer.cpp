// renderSamples: sample for sample what nextSample gives, computed per
// chunk by runs. Within one renderSamples call no register is written and
// no voice starts or stops, so every generator evolves on its own, and its
// output stays constant between its transitions: each generator says how
// many samples it holds, and a run of samples is filled at once. Only the
// mix of the channels and the output conditioning touch every sample, in
// passes that vectorise.
#include "ChipEmulator.h"
#include "ChipSteps.h"
#include "ChunkConditioning.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

using namespace chipsteps;

namespace {

enum : yms32 {
    CHUNK_SAMPLES = 1024,  // a song's frame at 44100 Hz or so, in one chunk
    FILL_WIDTH = 32,  // a run fill writes whole groups of 32 samples
    BUFFER_SAMPLES = CHUNK_SAMPLES + FILL_WIDTH,
    ENDLESS = 0x7FFFFFFF,  // the run of a generator that never changes
};

const ymu16 ALL_ONES = 0xFFFF;
const ymu32 HALF_TURN = 0x80000000u;
const ymu32 TONE_PHASE_MASK = HALF_TURN - 1;  // positions that share bit 31
const ymu32 ENVELOPE_STEP_MASK = (1u << ENVELOPE_INDEX_SHIFT) - 1;
const ymu32 DRUM_BYTE_MASK = (1u << DRUM_FRACTION_BITS) - 1;
const ymu32 NOISE_CLOCK_SPAN = NOISE_POSITION_MASK + 1;
const ymu32 NOISE_LOOKAHEAD_CLOCKS = 15;
const ymu32 NOISE_LOOKAHEAD_MASK = (1u << NOISE_LOOKAHEAD_CLOCKS) - 1;
// Steps above these make runs of a sample or two: the per-sample passes pay better.
const ymu32 NOISE_RUN_MAX_STEP = 0x10000 / 3;
const ymu32 ENVELOPE_RUN_MAX_STEP = (1u << ENVELOPE_INDEX_SHIFT) / 3;

// How many samples, the current one included, a position advancing by step
// stays within the block of positions that share the bits above mask. A
// step of 2^31 or more moves the position down by 2^32 - step.
inline yms32 samplesWithin(ymu32 position, ymu32 step, ymu32 mask) {
    if (step == 0) return ENDLESS;
    ymu32 more = step < HALF_TURN ? ((position | mask) - position) / step : (position & mask) / (0u - step);
    return more >= static_cast<ymu32>(ENDLESS) ? ENDLESS : static_cast<yms32>(more) + 1;
}

inline yms32 shortest(yms32 a, yms32 b) { return a < b ? a : b; }

// Division by a divisor fixed for a chunk, by a multiplication: with
// m = floor(2^32 / d), x * m / 2^32 lies within one below x / d for every
// 32-bit x, and one comparison corrects the quotient. A drum's bytes take
// it, whose run starts are computed each on its own.
struct ChunkDivisor {
    ymu32 divisor;
    ymu64 multiplier;
    explicit ChunkDivisor(ymu32 d) : divisor(d), multiplier(d ? (ymu64{1} << 32) / d : 0) {}
    ymu32 quotientOf(ymu32 x) const {
        ymu32 q = static_cast<ymu32>((x * multiplier) >> 32);
        return q + (x - q * divisor >= divisor ? 1u : 0u);
    }
};

// Runs of a position that advances by a fixed step through blocks of
// mask + 1 positions (a power of two, at most 2^31). The first run, from any
// position, is samplesWithin's. Every later one starts within one step past
// a block boundary, at a distance o < d from it (d the step, or 2^32 - step
// for a position counting down), and with block = q x d + r it lasts q + 1
// samples while o < r, else q: no division per run.
struct BlockRuns {
    ymu32 step, mask, quotient, remainder;
    ymu32 countsDown;  // mask when counting down: the distance from the top, mask - offset, is offset ^ mask
    BlockRuns(ymu32 s, ymu32 m) : step(s), mask(m), countsDown(s < HALF_TURN ? 0 : m) {
        ymu32 d = s < HALF_TURN ? s : 0u - s, block = m + 1;
        // Runs of 2^31 - 1 samples or more never end within a chunk.
        const ymu32 longest = ENDLESS - 1;
        quotient = d == 0 || block / d > longest ? longest : block / d;
        remainder = d == 0 ? 0 : block % d;
    }
    yms32 first(ymu32 position) const { return samplesWithin(position, step, mask); }
    // The run that begins with the block just entered at position.
    yms32 next(ymu32 position) const {
        ymu32 distance = (position ^ countsDown) & mask;
        return static_cast<yms32>(quotient + (distance < remainder ? 1u : 0u));
    }
};

// run[0..length) = value, for 1 <= length. Whole groups of FILL_WIDTH are
// written, so up to FILL_WIDTH - 1 slots after the run are written too: the
// next run or the padding takes them.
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

// --- generators as runs: each holds value for left samples, then moves on ---

// Bit 31 of a phase accumulator as two values: the square wave (the tone
// term toneHigh(tonePosition) | toneMask of nextSample's mix) or a SID gate
// (its channel step's choice of the open or the closed level).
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
    void advance(yms32 length) {
        position += step * static_cast<ymu32>(length);
        left -= length;
        if (left == 0) {
            value = position >> TONE_OUTPUT_BIT ? high : low;
            left = halves.next(position);
        }
    }
};

// A drum of at most one byte per sample, by runs from one byte to the next
// (the channel step of a playing drum, and advanceDrum): the advance that
// reaches byte k after the chunk's first comes ceil((k x 2^15 - f) / step)
// samples in, f the fraction of the first position, so each run follows
// from k alone and the runs do not wait on one another. The drum ends with
// the advance that reaches byte drumSize, below 2^17, so before the byte
// index could wrap. Returns the level of the last sample.
ymu16 fillDrumBytes(SpecialVoice& drum, ymu16* out, yms32 n) {
    const ymu32 step = drum.drumStep, start = drum.drumPosition;
    const ChunkDivisor by(step);
    const ymu32 toSecondByte = (1u << DRUM_FRACTION_BITS) - (start & DRUM_BYTE_MASK) + step - 1;
    ymu32 byte = start >> DRUM_FRACTION_BITS, from = 0;
    ymu16 level;
    for (ymu32 k = 0;; ++k) {
        level = static_cast<ymu16>(drumLevels.level[drum.drumData[byte]]);
        ymu32 reached = by.quotientOf(toSecondByte + (k << DRUM_FRACTION_BITS));
        ymu32 to = reached < static_cast<ymu32>(n) ? reached : static_cast<ymu32>(n);
        fillRun(out + from, static_cast<yms32>(to - from), level);
        if (reached > static_cast<ymu32>(n)) break;
        if (++byte >= drum.drumSize) {
            drum.drumOn = 0;
            drum.drumPosition = start + step * reached;
            if (reached < static_cast<ymu32>(n)) fillRun(out + reached, n - static_cast<yms32>(reached), level);
            return level;
        }
        if (reached == static_cast<ymu32>(n)) break;
        from = reached;
    }
    drum.drumPosition = start + step * static_cast<ymu32>(n);
    return level;
}

// A digidrum's channel: its byte levels alone (the channel step of a
// playing drum, and advanceDrum), a run per byte index; the end test can
// only fail where the index changes. Once the drum has ended its last level
// holds. Returns the level of the last sample.
ymu16 fillDrum(SpecialVoice& drum, ymu16* out, yms32 n) {
    if (drum.drumStep != 0 && drum.drumStep <= (1u << DRUM_FRACTION_BITS) && drum.drumSize < (1u << 17))
        return fillDrumBytes(drum, out, n);
    ymu16 level = 0;
    yms32 i = 0;
    while (i < n && drum.drumOn) {
        level = static_cast<ymu16>(drumByteLevel(drum));
        yms32 length = shortest(samplesWithin(drum.drumPosition, drum.drumStep, DRUM_BYTE_MASK), n - i);
        fillRun(out + i, length, level);
        drum.drumPosition += drum.drumStep * static_cast<ymu32>(length);
        if ((drum.drumPosition >> DRUM_FRACTION_BITS) >= drum.drumSize) drum.drumOn = 0;
        i += length;
    }
    if (i < n) fillRun(out + i, n - i, level);
    return level;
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

// Fills out with a generator's runs over n samples, each and-ed with
// levels[i] where levels is given. One generator at a time keeps the run
// lengths regular (a tone's are q or q + 1 samples), so the loop's branches
// are predictable.
template <typename Runs>
void fillRuns(ymu16* out, yms32 n, Runs runs, const ymu16* levels = nullptr) {
    for (yms32 i = 0; i < n;) {
        yms32 length = shortest(runs.left, n - i);
        if (levels)
            fillRunAnd(out + i, length, runs.value, levels + i);
        else
            fillRun(out + i, length, runs.value);
        runs.advance(length);
        i += length;
    }
}

// --- noise: steps 1 (clock) and 5 (advance) of nextSample ---

// Shifts the register by clocks (at most 15) whose feedback bits are known.
inline ymu32 shiftedNoise(ymu32 shift, ymu32 feedback, ymu32 clocks) {
    return (shift >> clocks) | ((feedback & ((1u << clocks) - 1)) << (NOISE_FEEDBACK_BIT + 1 - clocks));
}

// By runs from one toggle of the output to the next. A clock is due each
// time the position passes 0xFFFF, at most once a sample since the step is
// below 0x10000, so the k-th clock after a sample of position p falls
// ceil((k x 0x10000 - p) / step) samples later. The feedback bits of the next
// 15 clocks are all in the register already (bits 0..14 against bits
// 2..16), and the output toggles at each clock whose feedback bit is 0.
void noiseRuns(ChipEmulator& chip, ymu16* out, yms32 n) {
    ymu32 position = chip.noisePosition, shift = chip.noiseShift, output = chip.noiseOutput;
    const ymu32 step = chip.noiseStep;
    clockNoise(position, shift, output);  // the first sample's clock, from any position
    auto samplesToClock = [&](ymu32 k) { return (k * NOISE_CLOCK_SPAN - position + step - 1) / step; };
    // i: the first sample not yet filled; windowStart: the sample of the
    // clock (or the chunk's start) that position belongs to.
    yms32 i = 0, windowStart = 0;
    while (step != 0) {
        ymu32 feedback = (shift ^ (shift >> 2)) & NOISE_LOOKAHEAD_MASK;
        for (ymu32 toggles = ~feedback & NOISE_LOOKAHEAD_MASK; toggles; toggles &= toggles - 1) {
            ymu32 at = samplesToClock(static_cast<ymu32>(__builtin_ctz(toggles)) + 1);
            if (at >= static_cast<ymu32>(n - windowStart)) break;
            fillRun(out + i, windowStart + static_cast<yms32>(at) - i, static_cast<ymu16>(output));
            i = windowStart + static_cast<yms32>(at);
            output ^= GATE_OPEN;
        }
        ymu32 windowEnd = samplesToClock(NOISE_LOOKAHEAD_CLOCKS);
        if (windowEnd >= static_cast<ymu32>(n - windowStart)) {
            // The chunk ends within these clocks.
            position += step * static_cast<ymu32>(n - 1 - windowStart);
            shift = shiftedNoise(shift, feedback, position / NOISE_CLOCK_SPAN);
            position &= NOISE_POSITION_MASK;
            break;
        }
        shift = shiftedNoise(shift, feedback, NOISE_LOOKAHEAD_CLOCKS);
        position = position + step * windowEnd - NOISE_LOOKAHEAD_CLOCKS * NOISE_CLOCK_SPAN;
        windowStart += static_cast<yms32>(windowEnd);
    }
    if (i < n) fillRun(out + i, n - i, static_cast<ymu16>(output));
    chip.noisePosition = position + step;
    chip.noiseShift = shift;
    chip.noiseOutput = output;
}

// Nobody listens: only the state after n samples counts. The clocks of
// samples 1 to n - 1 follow from the position alone, and each block of up
// to 15 of them shifts the register and toggles the output once per zero
// feedback bit.
void skipNoise(ChipEmulator& chip, yms32 n) {
    ymu32 position = chip.noisePosition, shift = chip.noiseShift, output = chip.noiseOutput;
    const ymu32 step = chip.noiseStep;
    clockNoise(position, shift, output);
    position += step * static_cast<ymu32>(n - 1);
    for (ymu32 clocks = position / NOISE_CLOCK_SPAN; clocks > 0;) {
        ymu32 block = clocks < NOISE_LOOKAHEAD_CLOCKS ? clocks : NOISE_LOOKAHEAD_CLOCKS;
        ymu32 feedback = (shift ^ (shift >> 2)) & ((1u << block) - 1);
        ymu32 zeros = block - static_cast<ymu32>(__builtin_popcount(feedback));
        shift = shiftedNoise(shift, feedback, block);
        output ^= (zeros & 1u) * GATE_OPEN;
        clocks -= block;
    }
    chip.noisePosition = (position & NOISE_POSITION_MASK) + step;
    chip.noiseShift = shift;
    chip.noiseOutput = output;
}

// Bit k set where an odd number of bits 0..k of x are: the output after
// each clock of a block, as toggles of the output before it.
inline ymu32 prefixParity(ymu32 x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    return x;
}

enum : yms32 { LOOKUP_GROUP = 16 };  // samples of one vector look-up

// Eight bits as eight bytes, 0xFF for a set bit, the lowest bit first.
struct BitBytesTable {
    ymu8 bytes[256][8];
};

constexpr BitBytesTable makeBitBytes() {
    BitBytesTable table{};
    for (ymu32 bits = 0; bits < 256; ++bits)
        for (ymu32 k = 0; k < 8; ++k) table.bytes[bits][k] = (bits >> k) & 1u ? 0xFF : 0;
    return table;
}

constexpr BitBytesTable bitBytes = makeBitBytes();

// The low 16 bits of bits as 16 bytes at out.
inline void storeBitsAsBytes(ymu8* out, ymu32 bits) {
    std::memcpy(out, bitBytes.bytes[bits & 0xFF], 8);
    std::memcpy(out + 8, bitBytes.bytes[(bits >> 8) & 0xFF], 8);
}

// The samples' look-up of noiseByClocks, out[i] = 0xFFFF x byte at index
// (at + i x step) >> 16, for [from, n).
void noiseLookupScalar(const ymu8* outputAfter, ymu16* out, ymu32 at, ymu32 step, yms32 from, yms32 n) {
    at += step * static_cast<ymu32>(from);
    for (yms32 i = from; i < n; ++i, at += step) out[i] = static_cast<ymu16>(outputAfter[at / NOISE_CLOCK_SPAN] * 0x0101u);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CHIPTOON_NOISE_SSSE3 1
// The same 16 samples at a time: a step below 0x10000 keeps 16 samples
// within 16 clocks of the first one's, so one byte shuffle of the 16 bytes
// from there takes them all; the offsets depend only on the first
// position's low 16 bits. Returns the samples done.
__attribute__((target("ssse3"))) yms32 noiseLookupSsse3(const ymu8* outputAfter, ymu16* out, ymu32 at, ymu32 step, yms32 n) {
    __m128i offsets[4];  // i x step for the group's samples i = 0..15
    for (ymu32 q = 0; q < 4; ++q) {
        ymu32 i = 4 * q;
        offsets[q] = _mm_setr_epi32(static_cast<int>(i * step), static_cast<int>((i + 1) * step),
                                    static_cast<int>((i + 2) * step), static_cast<int>((i + 3) * step));
    }
    yms32 i = 0;
    for (; i + LOOKUP_GROUP <= n; i += LOOKUP_GROUP, at += LOOKUP_GROUP * step) {
        const __m128i fraction = _mm_set1_epi32(static_cast<int>(at & NOISE_POSITION_MASK));
        __m128i clocks[4];
        for (int q = 0; q < 4; ++q) clocks[q] = _mm_srli_epi32(_mm_add_epi32(offsets[q], fraction), 16);
        __m128i picks = _mm_packus_epi16(_mm_packs_epi32(clocks[0], clocks[1]), _mm_packs_epi32(clocks[2], clocks[3]));
        __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(outputAfter + at / NOISE_CLOCK_SPAN));
        __m128i bytes = _mm_shuffle_epi8(window, picks);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, bytes));
    }
    return i;
}
#endif

// Short periods, a clock every one to three samples: the outputs after
// each of the chunk's clocks first, 15 clocks at a time (the toggles of
// clockNoise as a prefix parity), then each sample takes the output of the
// clocks passed by then, (position + i x step) >> 16.
void noiseByClocks(ChipEmulator& chip, ymu16* out, yms32 n) {
    ymu32 position = chip.noisePosition, shift = chip.noiseShift, output = chip.noiseOutput;
    const ymu32 step = chip.noiseStep;
    clockNoise(position, shift, output);
    const ymu32 last = position + step * static_cast<ymu32>(n - 1);  // sample n - 1, before its clock
    const ymu32 clocks = last / NOISE_CLOCK_SPAN;
    ymu8 outputAfter[CHUNK_SAMPLES + LOOKUP_GROUP];  // 0xFF high, 0 low; a group's window may pass the last
    outputAfter[0] = static_cast<ymu8>(output);
    for (ymu32 done = 0; done < clocks;) {
        ymu32 block = clocks - done < NOISE_LOOKAHEAD_CLOCKS ? clocks - done : NOISE_LOOKAHEAD_CLOCKS;
        ymu32 feedback = (shift ^ (shift >> 2)) & ((1u << block) - 1);
        ymu32 highAfter = prefixParity(~feedback & ((1u << block) - 1)) ^ (output ? 0xFFFFu : 0u);
        // Bytes past the block's are written too; the next block or the padding takes them.
        storeBitsAsBytes(outputAfter + done + 1, highAfter);
        output = ((highAfter >> (block - 1)) & 1u) * GATE_OPEN;
        shift = shiftedNoise(shift, feedback, block);
        done += block;
    }
    for (ymu32 k = clocks + 1; k < clocks + 1 + LOOKUP_GROUP; ++k) outputAfter[k] = 0;  // unread, but defined
    yms32 looked = 0;
#ifdef CHIPTOON_NOISE_SSSE3
    if (__builtin_cpu_supports("ssse3")) looked = noiseLookupSsse3(outputAfter, out, position, step, n);
#endif
    noiseLookupScalar(outputAfter, out, position, step, looked, n);
    chip.noisePosition = (last & NOISE_POSITION_MASK) + step;
    chip.noiseShift = shift;
    chip.noiseOutput = output;
}

// Sample by sample (steps of 0x10000 and more: a clock every sample), as
// nextSample does. out may be null when no channel listens.
void noiseSamples(ChipEmulator& chip, ymu16* out, yms32 n) {
    ymu32 position = chip.noisePosition, shift = chip.noiseShift, output = chip.noiseOutput;
    const ymu32 step = chip.noiseStep;
    for (yms32 i = 0; i < n; ++i) {
        clockNoise(position, shift, output);
        if (out) out[i] = static_cast<ymu16>(output);
        position += step;
    }
    chip.noisePosition = position;
    chip.noiseShift = shift;
    chip.noiseOutput = output;
}

// --- envelope: steps 2 (level), 5 (advance) and the sync buzzer of step 6 ---

// By runs: the level holds while the position keeps its step index and
// the buzzer does not restart; a carry past 2^32 can only come with the
// last advance of a run. levels may be null when no channel listens.
void envelopeRuns(ChipEmulator& chip, ymu16* levels, yms32 n) {
    ymu32 position = chip.envelopePosition;
    yms32 phase = chip.envelopePhase, buzzerPosition = chip.syncBuzzerPosition;
    const ymu32 step = chip.envelopeStep;
    const yms32 buzzerStep = chip.syncBuzzerStep;
    yms32 level = chip.envelopeLevel;
    // The sync buzzer restarts the envelope each time its 31-bit position
    // passes below zero: the runs of a block of 2^31. Both counts go down
    // run by run.
    const BlockRuns levelRuns(step, ENVELOPE_STEP_MASK);
    const BlockRuns restarts(static_cast<ymu32>(buzzerStep), SYNC_BUZZER_POSITION_MASK);
    yms32 toLevelEnd = levelRuns.first(position), toRestart = restarts.first(static_cast<ymu32>(buzzerPosition));
    for (yms32 i = 0; i < n;) {
        yms32 length = shortest(shortest(toLevelEnd, toRestart), n - i);
        level = envelopeLevelAt(chip, position, phase);
        if (levels) fillRun(levels + i, length, static_cast<ymu16>(level));
        ymu64 advanced = position + static_cast<ymu64>(step) * static_cast<ymu32>(length);
        position = static_cast<ymu32>(advanced);
        if (advanced >> 32) phase = 1;
        ymu32 buzzerAdvanced = static_cast<ymu32>(buzzerPosition) + static_cast<ymu32>(buzzerStep) * static_cast<ymu32>(length);
        buzzerPosition = static_cast<yms32>(buzzerAdvanced);
        toLevelEnd -= length;
        toRestart -= length;
        if (toRestart == 0) {
            position = 0;
            phase = 0;
            buzzerPosition &= SYNC_BUZZER_POSITION_MASK;
            toRestart = restarts.next(static_cast<ymu32>(buzzerPosition));
            toLevelEnd = levelRuns.next(position);
        } else if (toLevelEnd == 0) {
            toLevelEnd = levelRuns.next(position);
        }
        i += length;
    }
    chip.envelopeLevel = level;
    chip.envelopePosition = position;
    chip.envelopePhase = phase;
    chip.syncBuzzerPosition = buzzerPosition;
}

// Sample by sample, for envelope periods so short that runs would be a sample long.
void envelopeSamples(ChipEmulator& chip, ymu16* levels, yms32 n) {
    for (yms32 i = 0; i < n; ++i) {
        chip.envelopeLevel = envelopeLevelAt(chip, chip.envelopePosition, chip.envelopePhase);
        if (levels) levels[i] = static_cast<ymu16>(chip.envelopeLevel);
        advanceEnvelope(chip.envelopePosition, chip.envelopeStep, chip.envelopePhase);
        advanceSyncBuzzer(chip.syncBuzzerPosition, chip.syncBuzzerStep, chip.envelopePosition, chip.envelopePhase);
    }
}

// Nobody listens and no buzzer restarts it: jump n advances at once.
void skipEnvelope(ChipEmulator& chip, yms32 n) {
    ymu64 lastStart = chip.envelopePosition + static_cast<ymu64>(chip.envelopeStep) * static_cast<ymu32>(n - 1);
    ymu64 end = lastStart + chip.envelopeStep;
    yms32 lastPhase = (lastStart >> 32) ? 1 : chip.envelopePhase;
    chip.envelopeLevel = envelopeLevelAt(chip, static_cast<ymu32>(lastStart), lastPhase);
    chip.envelopePosition = static_cast<ymu32>(end);
    if (end >> 32) chip.envelopePhase = 1;
}

// --- channels and the mix: steps 3, 4 and 7 of nextSample ---

enum ChannelSource { FIXED_SOURCE, ENVELOPE_SOURCE, SID_SOURCE, DRUM_SOURCE };

ChannelSource channelSource(const ChipEmulator& chip, int c) {
    if (chip.specialVoices[c].sidOn) return SID_SOURCE;
    if (chip.specialVoices[c].drumOn) return DRUM_SOURCE;
    return chip.followsEnvelope[c] ? ENVELOPE_SOURCE : FIXED_SOURCE;
}

struct ChunkBuffers {
    ymu16 noise[BUFFER_SAMPLES];
    ymu16 envelope[BUFFER_SAMPLES];  // step 2's envelopeLevel
    ymu16 channel[CHANNELS][BUFFER_SAMPLES];  // gate & level
    ymu16 sidGate[BUFFER_SAMPLES];
    ymu16 mixerSum[BUFFER_SAMPLES];
};

// Step 7 over the chunk: the channels' gate & level, each and-ed with the
// noise output where it gates the channel. Built for the baseline and, where
// the processor has it, for AVX2 (wider vectors, the same integers).
template <bool NOISE_A, bool NOISE_B, bool NOISE_C>
inline __attribute__((always_inline)) void mixChannels(ymu16* __restrict sums, const ymu16* __restrict a,
                                                       const ymu16* __restrict b, const ymu16* __restrict c,
                                                       const ymu16* __restrict noise, yms32 n) {
    for (yms32 i = 0; i < n; ++i) {
        ymu16 na = NOISE_A ? noise[i] : ALL_ONES, nb = NOISE_B ? noise[i] : ALL_ONES, nc = NOISE_C ? noise[i] : ALL_ONES;
        sums[i] = static_cast<ymu16>((a[i] & na) + (b[i] & nb) + (c[i] & nc));
    }
}

typedef void MixPass(ymu16*, const ymu16*, const ymu16*, const ymu16*, const ymu16*, yms32);

template <bool NOISE_A, bool NOISE_B, bool NOISE_C>
void mixBaseline(ymu16* sums, const ymu16* a, const ymu16* b, const ymu16* c, const ymu16* noise, yms32 n) {
    mixChannels<NOISE_A, NOISE_B, NOISE_C>(sums, a, b, c, noise, n);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
template <bool NOISE_A, bool NOISE_B, bool NOISE_C>
__attribute__((target("avx2"))) void mixAvx2(ymu16* sums, const ymu16* a, const ymu16* b, const ymu16* c,
                                            const ymu16* noise, yms32 n) {
    mixChannels<NOISE_A, NOISE_B, NOISE_C>(sums, a, b, c, noise, n);
}
#define CHIPTOON_MIX_AVX2 1
#endif

void mixChunk(ChunkBuffers& buffers, const bool noiseGates[CHANNELS], yms32 n) {
    static constexpr MixPass* baseline[8] = {
        mixBaseline<false, false, false>, mixBaseline<true, false, false>, mixBaseline<false, true, false>,
        mixBaseline<true, true, false>,   mixBaseline<false, false, true>, mixBaseline<true, false, true>,
        mixBaseline<false, true, true>,   mixBaseline<true, true, true>,
    };
    int which = (noiseGates[0] ? 1 : 0) | (noiseGates[1] ? 2 : 0) | (noiseGates[2] ? 4 : 0);
    MixPass* pass = baseline[which];
#ifdef CHIPTOON_MIX_AVX2
    static constexpr MixPass* wide[8] = {
        mixAvx2<false, false, false>, mixAvx2<true, false, false>, mixAvx2<false, true, false>,
        mixAvx2<true, true, false>,   mixAvx2<false, false, true>, mixAvx2<true, false, true>,
        mixAvx2<false, true, true>,   mixAvx2<true, true, true>,
    };
    if (__builtin_cpu_supports("avx2")) pass = wide[which];
#endif
    pass(buffers.mixerSum, buffers.channel[0], buffers.channel[1], buffers.channel[2], buffers.noise, n);
}

// One channel's gate & level into out, and the chip state its channel step
// leaves after the chunk. A fixed level is folded into the tone's two
// values; a changing one is and-ed in run by run.
void fillChannelOf(ChipEmulator& chip, int c, ChannelSource source, ChunkBuffers& buffers, yms32 n) {
    SpecialVoice& voice = chip.specialVoices[c];
    ymu16* out = buffers.channel[c];
    const ymu32 fixed = static_cast<ymu32>(chip.fixedLevel[c]);
    switch (source) {
    case FIXED_SOURCE:
        fillRuns(out, n, PhaseHalves(chip.tonePosition[c], chip.toneStep[c], chip.toneMask[c] & fixed, fixed));
        break;
    case ENVELOPE_SOURCE:
        fillRuns(out, n, PhaseHalves(chip.tonePosition[c], chip.toneStep[c], chip.toneMask[c], ALL_ONES), buffers.envelope);
        break;
    case SID_SOURCE: {
        yms32 openLevel = levelTable[static_cast<ymu32>(voice.sidVolume) & VOLUME_MASK];
        fillRuns(buffers.sidGate, n, PhaseHalves(static_cast<ymu32>(voice.sidPosition), static_cast<ymu32>(voice.sidStep),
                                                 static_cast<ymu32>(levelTable[0]), static_cast<ymu32>(openLevel)));
        fillRuns(out, n, PhaseHalves(chip.tonePosition[c], chip.toneStep[c], chip.toneMask[c], ALL_ONES), buffers.sidGate);
        ymu16 last = buffers.sidGate[n - 1];
        chip.registers[FIRST_AMPLITUDE_REGISTER + c] = last == openLevel ? static_cast<ymu8>(voice.sidVolume) : 0;
        chip.fixedLevel[c] = last;
        chip.followsEnvelope[c] = false;
        break;
    }
    case DRUM_SOURCE:
        chip.fixedLevel[c] = fillDrum(voice, out, n);
        chip.followsEnvelope[c] = false;
        chip.toneMask[c] = GATE_OPEN;
        chip.noiseMask[c] = GATE_OPEN;
        break;
    }
}

// The noise pass for this chunk, chosen by who listens and by how often the
// register clocks; all of them leave the same state. out is null when no
// channel listens.
void renderNoise(ChipEmulator& chip, ymu16* out, yms32 n) {
    const ymu32 step = chip.noiseStep;
    if (step >= NOISE_CLOCK_SPAN)
        noiseSamples(chip, out, n);
    else if (!out)
        skipNoise(chip, n);
    else if (step <= NOISE_RUN_MAX_STEP)
        noiseRuns(chip, out, n);
    else
        noiseByClocks(chip, out, n);
}

// The envelope pass: its levels when a channel listens, else only its state
// (which the sync buzzer may restart). levels is null when no channel listens.
void renderEnvelope(ChipEmulator& chip, ymu16* levels, yms32 n) {
    if (!levels && chip.syncBuzzerStep == 0)
        skipEnvelope(chip, n);
    else if (chip.envelopeStep > ENVELOPE_RUN_MAX_STEP)
        envelopeSamples(chip, levels, n);
    else
        envelopeRuns(chip, levels, n);
}

void renderChunk(ChipEmulator& chip, ymsample* out, yms32 n) {
    ChunkBuffers buffers;
    ChannelSource sources[CHANNELS];
    bool noiseHeard = false, envelopeHeard = false;
    for (int c = 0; c < CHANNELS; ++c) {
        sources[c] = channelSource(chip, c);
        if (sources[c] != DRUM_SOURCE && chip.noiseMask[c] != GATE_OPEN) noiseHeard = true;
        if (sources[c] == ENVELOPE_SOURCE) envelopeHeard = true;
    }

    renderNoise(chip, noiseHeard ? buffers.noise : nullptr, n);
    renderEnvelope(chip, envelopeHeard ? buffers.envelope : nullptr, n);

    bool noiseGates[CHANNELS];
    for (int c = 0; c < CHANNELS; ++c) {
        noiseGates[c] = sources[c] != DRUM_SOURCE && chip.noiseMask[c] != GATE_OPEN;
        fillChannelOf(chip, c, sources[c], buffers, n);
        SpecialVoice& voice = chip.specialVoices[c];
        chip.tonePosition[c] += chip.toneStep[c] * static_cast<ymu32>(n);
        voice.sidPosition = wrappingAdd(voice.sidPosition, static_cast<yms32>(static_cast<ymu32>(voice.sidStep) * static_cast<ymu32>(n)));
    }
    mixChunk(buffers, noiseGates, n);
    // The conditioning in pieces that end where the DC ring wraps.
    for (yms32 done = 0; done < n;) {
        yms32 piece = shortest(n - done, DcOffsetFilter::HISTORY_SIZE - chip.dcFilter.writeIndex);
        conditionChunk(chip.dcFilter, chip.lowPassHistory, buffers.mixerSum + done, out + done, piece);
        done += piece;
    }
}

}  // namespace

void ChipEmulator::renderSamples(ymsample* buffer, yms32 count) {
    for (yms32 done = 0; done < count;) {
        yms32 n = shortest(count - done, CHUNK_SAMPLES);
        renderChunk(*this, buffer + done, n);
        done += n;
    }
}
