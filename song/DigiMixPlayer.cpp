// Digi-Mix player: plays the song's blocks of signed 8-bit samples in list
// order, each at its own replay rate, with linear interpolation.
//
// Positions are 20.12 fixed point. So that a block of 2^20 bytes or more
// still plays whole, a block is walked in chunks of at most
// MIX_CHUNK_BYTES: mixBlockData and mixBlockEnd describe the current chunk,
// and interpolation runs on across a chunk border, since the next byte
// belongs to the same block. Blocks below that size are a single chunk.
#include <string.h>

#include "SongPlayer.h"

namespace {

const yms32 FRACTION_BITS = 12;
const ymu32 FRACTION_MASK = (1u << FRACTION_BITS) - 1;
const ymu32 POSITION_ONE = 1u << FRACTION_BITS;
const ymu32 MIX_OUTPUT_RATE = 44100;  // the system rate, whatever outputRate says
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

void SongPlayer::loadMixBlock(yms32 index) {
    const MixBlock& block = mixBlocks[index];
    ymu32 chunk = block.length < MIX_CHUNK_BYTES ? block.length : MIX_CHUNK_BYTES;
    mixBlockData = mixSamples + block.start;
    mixBlockEnd = chunk << FRACTION_BITS;
    mixStep = static_cast<ymu32>(ymu64(block.replayFreq) * POSITION_ONE / MIX_OUTPUT_RATE);
    mixPos &= FRACTION_MASK;
}

bool SongPlayer::mixChunkIsLast() const {
    const MixBlock& block = mixBlocks[mixBlockIndex];
    ymu32 chunkOffset = static_cast<ymu32>(mixBlockData - (mixSamples + block.start));
    return chunkOffset + (mixBlockEnd >> FRACTION_BITS) >= block.length;
}

bool SongPlayer::nextMixChunk() {
    if (mixChunkIsLast()) return false;
    const MixBlock& block = mixBlocks[mixBlockIndex];
    ymu32 chunkBytes = mixBlockEnd >> FRACTION_BITS;
    mixBlockData += chunkBytes;
    mixPos -= mixBlockEnd;  // inside a block the whole overshoot carries on
    ymu32 left = block.length - static_cast<ymu32>(mixBlockData - (mixSamples + block.start));
    mixBlockEnd = (left < MIX_CHUNK_BYTES ? left : MIX_CHUNK_BYTES) << FRACTION_BITS;
    return true;
}

void SongPlayer::enterNextMixBlock() {
    // Empty blocks play nothing; the loader guarantees one that plays, so
    // one lap of the list finds it.
    for (yms32 tries = 0; tries < mixBlockCount; ++tries) {
        mixBlockIndex += 1;
        if (mixBlockIndex >= mixBlockCount) {
            mixBlockIndex = 0;
            if (!loopMode) songEnded = 1;
        }
        mixRepeatsLeft = mixBlocks[mixBlockIndex].repeatCount;
        loadMixBlock(mixBlockIndex);
        if (mixBlockEnd != 0) return;
    }
}

void SongPlayer::nextMixBlock() {
    yms32 playsOwed = mixRepeatsLeft;
    mixRepeatsLeft = playsOwed - 1;
    if (playsOwed >= 2) {
        loadMixBlock(mixBlockIndex);
        return;
    }
    enterNextMixBlock();
}

void SongPlayer::renderDigiMix(ymsample* buffer, yms32 count) {
    if (mixBlockIndex < 0) {
        mixBlockIndex = 0;
        mixRepeatsLeft = mixBlocks[0].repeatCount;
        loadMixBlock(0);
        if (mixBlockEnd == 0) enterNextMixBlock();
    }
    while (count > 0) {
        if (mixBlockEnd == 0) break;  // no block has samples: nothing to play
        const yms8* data = reinterpret_cast<const yms8*>(mixBlockData);
        // The last byte of a block is held, not blended with what follows.
        ymu32 holdFrom = mixChunkIsLast() ? mixBlockEnd - POSITION_ONE : mixBlockEnd;

        yms32 interpolated = stepsBelow(mixPos, holdFrom, mixStep, count);
        playInterpolated(buffer, interpolated, data, mixPos, mixStep);
        mixPos += mixStep * ymu32(interpolated);
        buffer += interpolated;
        count -= interpolated;

        yms32 held = stepsBelow(mixPos, mixBlockEnd, mixStep, count);
        fillSamples(buffer, held, static_cast<ymsample>(data[(mixBlockEnd >> FRACTION_BITS) - 1] * SAMPLE_SCALE));
        mixPos += mixStep * ymu32(held);
        buffer += held;
        count -= held;

        while (mixPos >= mixBlockEnd && mixBlockEnd != 0) {
            if (nextMixChunk()) continue;
            nextMixBlock();
            if (songEnded) {
                fillSamples(buffer, count, 0);
                return;
            }
        }
    }
    fillSamples(buffer, count, 0);
}
