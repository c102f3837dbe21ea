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
// rounded toward minus infinity by the arithmetic shift.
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

void fillSamples(ymsample* out, yms32 count, ymsample value) {
    for (yms32 k = 0; k < count; ++k) out[k] = value;
}

}  // namespace

DigiMixPlayer::DigiMixPlayer(const DecodedSong& decoded, ymu32 carriedPosition)
    : song(&decoded), blockIndex(-1), repeatsLeft(0), chunkData(nullptr), chunkEnd(0), step(0),
      position(carriedPosition) {}

void DigiMixPlayer::loadBlock(yms32 index) {
    const MixBlock& block = song->mixBlocks[index];
    const ymu32 chunk = block.length < MIX_CHUNK_BYTES ? block.length : MIX_CHUNK_BYTES;
    chunkData = song->mixSamples + block.start;
    chunkEnd = chunk << FRACTION_BITS;
    step = static_cast<ymu32>(ymu64(block.replayFreq) * POSITION_ONE / ymu32(SYSTEM_OUTPUT_RATE));
    position &= FRACTION_MASK;
}

bool DigiMixPlayer::chunkIsLast() const {
    const MixBlock& block = song->mixBlocks[blockIndex];
    const ymu32 chunkOffset = static_cast<ymu32>(chunkData - (song->mixSamples + block.start));
    return chunkOffset + (chunkEnd >> FRACTION_BITS) >= block.length;
}

bool DigiMixPlayer::nextChunk() {
    if (chunkIsLast()) return false;
    const MixBlock& block = song->mixBlocks[blockIndex];
    chunkData += chunkEnd >> FRACTION_BITS;
    position -= chunkEnd;  // inside a block the whole overshoot carries on
    const ymu32 left = block.length - static_cast<ymu32>(chunkData - (song->mixSamples + block.start));
    chunkEnd = (left < MIX_CHUNK_BYTES ? left : MIX_CHUNK_BYTES) << FRACTION_BITS;
    return true;
}

void DigiMixPlayer::enterNextBlock(bool loopMode, bool& ended) {
    // Empty blocks play nothing; the decoder guarantees one that plays, so
    // one lap of the list finds it.
    for (yms32 tries = 0; tries < song->mixBlockCount; ++tries) {
        blockIndex += 1;
        if (blockIndex >= song->mixBlockCount) {
            blockIndex = 0;
            if (!loopMode) ended = true;
        }
        repeatsLeft = song->mixBlocks[blockIndex].repeatCount;
        loadBlock(blockIndex);
        if (chunkEnd != 0) return;
    }
}

void DigiMixPlayer::nextBlock(bool loopMode, bool& ended) {
    const yms32 playsOwed = repeatsLeft;
    repeatsLeft = playsOwed - 1;
    if (playsOwed >= 2) {
        loadBlock(blockIndex);
        return;
    }
    enterNextBlock(loopMode, ended);
}

void DigiMixPlayer::render(ymsample* buffer, yms32 count, bool loopMode, bool& ended) {
    if (blockIndex < 0) {
        blockIndex = 0;
        repeatsLeft = song->mixBlocks[0].repeatCount;
        loadBlock(0);
        if (chunkEnd == 0) enterNextBlock(loopMode, ended);
    }
    while (count > 0) {
        if (chunkEnd == 0) break;  // no block has samples: nothing to play
        const yms8* data = chunkData;
        // The last byte of a block is held, not blended with what follows.
        const ymu32 holdFrom = chunkIsLast() ? chunkEnd - POSITION_ONE : chunkEnd;

        const yms32 interpolated = stepsBelow(position, holdFrom, step, count);
        playInterpolated(buffer, interpolated, data, position, step);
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
            nextBlock(loopMode, ended);
            if (ended) {
                fillSamples(buffer, count, 0);
                return;
            }
        }
    }
    fillSamples(buffer, count, 0);
}
