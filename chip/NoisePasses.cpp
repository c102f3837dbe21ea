#include "NoisePasses.h"

#include <cstring>

#if CHIPTOON_X86_PASSES
#include <immintrin.h>
#endif

namespace chipruns {

namespace {

const ymu32 NOISE_CLOCK_SPAN = NOISE_POSITION_MASK + 1;
const ymu32 NOISE_LOOKAHEAD_CLOCKS = 15;
const ymu32 NOISE_LOOKAHEAD_MASK = (1u << NOISE_LOOKAHEAD_CLOCKS) - 1;
// The thresholds of the step that choose a pass. From a whole clock span
// on, the register clocks every sample: sample by sample, as nextSample.
const ymu32 NOISE_CLOCKS_EVERY_SAMPLE = NOISE_CLOCK_SPAN;
// Above a third of a span the toggles come a sample or two apart: runs
// would cost more than the look-up of each sample's clock.
const ymu32 NOISE_RUN_MAX_STEP = NOISE_CLOCK_SPAN / 3;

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

#if CHIPTOON_X86_PASSES
// The same 16 samples at a time: a step below 0x10000 keeps 16 samples
// within 16 clocks of the first one's, so one byte shuffle of the 16 bytes
// from there takes them all; the offsets depend only on the first
// position's low 16 bits. Returns the samples done.
CHIPTOON_TARGET_SSSE3 yms32 noiseLookupSsse3(const ymu8* outputAfter, ymu16* out, ymu32 at, ymu32 step, yms32 n) {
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
#if CHIPTOON_X86_PASSES
    if (chip.passes.allows(InstructionSet::SSSE3)) looked = noiseLookupSsse3(outputAfter, out, position, step, n);
#endif
    noiseLookupScalar(outputAfter, out, position, step, looked, n);
    chip.noisePosition = (last & NOISE_POSITION_MASK) + step;
    chip.noiseShift = shift;
    chip.noiseOutput = output;
}

// Sample by sample (a clock every sample), as nextSample does.
template <Heard heard>
void noiseSamples(ChipEmulator& chip, ymu16* out, yms32 n) {
    ymu32 position = chip.noisePosition, shift = chip.noiseShift, output = chip.noiseOutput;
    const ymu32 step = chip.noiseStep;
    for (yms32 i = 0; i < n; ++i) {
        clockNoise(position, shift, output);
        if (heard == Heard::YES) out[i] = static_cast<ymu16>(output);
        position += step;
    }
    chip.noisePosition = position;
    chip.noiseShift = shift;
    chip.noiseOutput = output;
}

}  // namespace

void renderNoise(ChipEmulator& chip, Heard heard, ymu16* out, yms32 n) {
    const ymu32 step = chip.noiseStep;
    if (step >= NOISE_CLOCKS_EVERY_SAMPLE) {
        if (heard == Heard::YES)
            noiseSamples<Heard::YES>(chip, out, n);
        else
            noiseSamples<Heard::NO>(chip, out, n);
    } else if (heard == Heard::NO) {
        skipNoise(chip, n);
    } else if (step <= NOISE_RUN_MAX_STEP) {
        noiseRuns(chip, out, n);
    } else {
        noiseByClocks(chip, out, n);
    }
}

}  // namespace chipruns
