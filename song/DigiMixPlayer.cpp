// Digi-Mix player.
//
// Positions are 20.12 fixed point. So that a block of 2^20 bytes or more
// still plays whole, a block is walked in chunks of at most
// MIX_CHUNK_BYTES: chunkData and chunkEnd describe the current chunk, and
// interpolation runs on across a chunk border, since the next byte belongs
// to the same block. Blocks below that size are a single chunk.
#include "DigiMixPlayer.h"

#include "SampleStepping.h"
#include "ymConstants.h"

namespace {

const yms32 FRACTION_BITS = 12;
const ymu32 FRACTION_MASK = (1u << FRACTION_BITS) - 1;
const ymu32 POSITION_ONE = 1u << FRACTION_BITS;
const ymu32 MIX_CHUNK_BYTES = 1u << 19;  // chunk positions plus a step stay below 2^32
const yms32 SAMPLE_SCALE = 256;          // signed byte to 16-bit sample

// The position is carried as a byte index and the 12 fractional bits moved
// to the top of 32, so an add and an add-with-carry advance it and
// (b1 - b0) x fraction >> 24 is (b1 - b0) x 256 x (p AND 0xFFF) / 4096,
// rounded toward minus infinity by the arithmetic shift: interpolate of
// SampleStepping.h on levels b x 256. (Its 64-bit form, with the levels
// scaled first, measured a fifth slower here.)
const yms32 FRACTION_TOP_SHIFT = 32 - FRACTION_BITS;
const yms32 INTERPOLATION_SHIFT = 24;

void playInterpolated(ymsample* out, yms32 count, const yms8* data, ymu32 position, ymu32 step) {
    ymu64 index = position >> FRACTION_BITS;
    ymu32 fraction = position << FRACTION_TOP_SHIFT;
    const ymu64 indexStep = step >> FRACTION_BITS;
    const ymu32 fractionStep = step << FRACTION_TOP_SHIFT;
#pragma GCC unroll 4
    for (yms32 k = 0; k < count; ++k) {
        yms64 first = data[index];
        yms64 second = data[index + 1];
        yms64 slope = ((second - first) * yms64(fraction)) >> INTERPOLATION_SHIFT;
        out[k] = static_cast<ymsample>(first * SAMPLE_SCALE + slope);
        ymu32 nextFraction = fraction + fractionStep;
        index += indexStep + (nextFraction < fraction);
        fraction = nextFraction;
    }
}

#if CHIPTOON_X86_PASSES
const yms32 GROUP = 2 * AVX2_LANES;  // output samples per packed 16-bit vector
const yms32 AVX2_PASS = 512;         // output samples per level table
// (b0 x 4096 + (b1 - b0) x fraction) >> 4 is interpolate's b0 x 256 plus
// floor((b1 - b0) x 256 x fraction / 4096).
const yms32 LANE_RESULT_SHIFT = FRACTION_BITS - 8;

// playInterpolated for steps of at most one byte, sixteen samples per step:
// each pass widens the bytes it reads into a table of 32-bit levels, then
// interpolateLanes replaces the per-sample byte reads and multiply. The
// samples left over (fewer than sixteen) go through playInterpolated.
CHIPTOON_TARGET_AVX2 void playInterpolatedAvx2(ymsample* out, yms32 count, const yms8* data, ymu32 position,
                                               ymu32 step) {
    // The permutes read up to AVX2_LANES levels past the pass's last pair.
    alignas(32) yms32 level[AVX2_PASS + AVX2_LANES];
    const __m256i offsets = laneOffsets(step);
    const __m256i laneStep = _mm256_set1_epi32(yms32(step * AVX2_LANES));
    while (count >= GROUP) {
        const yms32 n = (count < AVX2_PASS ? count : AVX2_PASS) & ~(GROUP - 1);
        const ymu64 firstIndex = position >> FRACTION_BITS;
        const ymu64 lastIndex = (position + ymu64(step) * ymu32(n - 1)) >> FRACTION_BITS;
        const ymu64 pairs = lastIndex - firstIndex + 1;
        const yms8* bytes = data + firstIndex;
        for (ymu64 j = 0; j <= pairs; ++j) level[j] = bytes[j];
        for (ymu64 j = pairs + 1; j < pairs + AVX2_LANES; ++j) level[j] = 0;

        __m256i at = _mm256_add_epi32(_mm256_set1_epi32(yms32(position & FRACTION_MASK)), offsets);
        for (yms32 k = 0; k < n; k += GROUP) {
            const __m256i low = interpolateLanes<FRACTION_BITS, LANE_RESULT_SHIFT>(level, level + 1, at);
            at = _mm256_add_epi32(at, laneStep);
            const __m256i high = interpolateLanes<FRACTION_BITS, LANE_RESULT_SHIFT>(level, level + 1, at);
            at = _mm256_add_epi32(at, laneStep);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), packSamples(low, high));
        }
        position += step * ymu32(n);
        out += n;
        count -= n;
    }
    playInterpolated(out, count, data, position, step);
}
#endif

// The widest interpolating pass that passes allow.
void play(PassSet passes, ymsample* out, yms32 count, const yms8* data, ymu32 position, ymu32 step) {
#if CHIPTOON_X86_PASSES
    if (passes.allows(InstructionSet::AVX2) && step <= POSITION_ONE) {
        playInterpolatedAvx2(out, count, data, position, step);
        return;
    }
#else
    (void)passes;
#endif
    playInterpolated(out, count, data, position, step);
}

void fillSamples(ymsample* out, yms32 count, ymsample value) {
    for (yms32 k = 0; k < count; ++k) out[k] = value;
}

}  // namespace

DigiMixPlayer::DigiMixPlayer(ChipEmulator&, const DecodedSong& decoded, const StateAcrossLoads& carried)
    : mix(&std::get<DigiMixData>(decoded.payload)), blockIndex(-1), repeatsLeft(0), chunkData(nullptr),
      chunkEnd(0), step(0), position(carried.mixPosition), passes(PassSet::ofProcessor()) {}

void DigiMixPlayer::loadBlock(yms32 index) {
    const MixBlock& block = mix->blocks[index];
    const ymu32 chunk = block.length < MIX_CHUNK_BYTES ? block.length : MIX_CHUNK_BYTES;
    chunkData = mix->samples + block.start;
    chunkEnd = chunk << FRACTION_BITS;
    step = static_cast<ymu32>(ymu64(block.replayFreq) * POSITION_ONE / ymu32(SYSTEM_OUTPUT_RATE));
    position &= FRACTION_MASK;
}

bool DigiMixPlayer::chunkIsLast() const {
    const MixBlock& block = mix->blocks[blockIndex];
    const ymu32 chunkOffset = static_cast<ymu32>(chunkData - (mix->samples + block.start));
    return chunkOffset + (chunkEnd >> FRACTION_BITS) >= block.length;
}

bool DigiMixPlayer::nextChunk() {
    if (chunkIsLast()) return false;
    const MixBlock& block = mix->blocks[blockIndex];
    chunkData += chunkEnd >> FRACTION_BITS;
    position -= chunkEnd;  // inside a block the whole overshoot carries on
    const ymu32 left = block.length - static_cast<ymu32>(chunkData - (mix->samples + block.start));
    chunkEnd = (left < MIX_CHUNK_BYTES ? left : MIX_CHUNK_BYTES) << FRACTION_BITS;
    return true;
}

SongProgress DigiMixPlayer::enterNextBlock(AtSongEnd atEnd) {
    SongProgress progress = SongProgress::Playing;
    // Empty blocks play nothing; the decoder guarantees one that plays, so
    // one lap of the list finds it.
    for (yms32 tries = 0; tries < mix->blockCount; ++tries) {
        blockIndex += 1;
        if (blockIndex >= mix->blockCount) {
            blockIndex = 0;
            if (atEnd == AtSongEnd::Stop) progress = SongProgress::Ended;
        }
        repeatsLeft = mix->blocks[blockIndex].repeatCount;
        loadBlock(blockIndex);
        if (chunkEnd != 0) return progress;
    }
    return progress;
}

SongProgress DigiMixPlayer::nextBlock(AtSongEnd atEnd) {
    const yms32 playsOwed = repeatsLeft;
    repeatsLeft = playsOwed - 1;
    if (playsOwed >= 2) {
        loadBlock(blockIndex);
        return SongProgress::Playing;
    }
    return enterNextBlock(atEnd);
}

SongProgress DigiMixPlayer::render(ymsample* buffer, yms32 count, AtSongEnd atEnd) {
    SongProgress progress = SongProgress::Playing;
    if (blockIndex < 0) {
        blockIndex = 0;
        repeatsLeft = mix->blocks[0].repeatCount;
        loadBlock(0);
        if (chunkEnd == 0) progress = enterNextBlock(atEnd);
    }
    while (count > 0) {
        if (chunkEnd == 0) break;  // no block has samples: nothing to play
        const yms8* data = chunkData;
        // The last byte of a block is held, not blended with what follows.
        const ymu32 holdFrom = chunkIsLast() ? chunkEnd - POSITION_ONE : chunkEnd;

        const yms32 interpolated = stepsBelow(position, holdFrom, step, count);
        play(passes, buffer, interpolated, data, position, step);
        position += step * ymu32(interpolated);
        buffer += interpolated;
        count -= interpolated;

        const yms32 held = stepsBelow(position, chunkEnd, step, count);
        fillSamples(buffer, held, static_cast<ymsample>(data[(chunkEnd >> FRACTION_BITS) - 1] * SAMPLE_SCALE));
        position += step * ymu32(held);
        buffer += held;
        count -= held;

        while (position >= chunkEnd && chunkEnd != 0) {
            if (nextChunk()) continue;
            progress = laterOf(progress, nextBlock(atEnd));
            if (progress == SongProgress::Ended) {
                fillSamples(buffer, count, 0);
                return progress;
            }
        }
    }
    fillSamples(buffer, count, 0);
    return progress;
}
