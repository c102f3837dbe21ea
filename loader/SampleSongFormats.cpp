// Decoders of the sample-based song files: Digi-Mix ("MIX1") and tracker
// ("YMT1", "YMT2"). Both start after the tag and the signature, which the
// tag dispatch has already checked.
#include <stdlib.h>
#include <string.h>

#include "SongPlayer.h"

namespace {

const yms32 HEADER_BYTES = 12;       // tag and signature
const yms32 MIX_BLOCK_BYTES = 12;    // start, length, repeat count, frequency
const ymu32 MIX_SIGNED_FLAG = 1;     // bit 0 of the Digi-Mix attribute word
const ymu8 SIGN_BIT = 0x80;
const yms32 MAX_FRAME_COUNT = 67108863;  // keeps 4 x 8 voices x frames below 2^31
const yms32 TRACKER_ENTRY_BYTES = 4;
const yms32 FREQ_SHIFT_BIT = 28;     // "YMT2": bits 28..31 of the attribute word
const ymu32 ATTRIBUTE_BITS_MASK = (1u << FREQ_SHIFT_BIT) - 1;
const yms32 MASTER_VOLUME = 100;

}  // namespace

bool SongPlayer::decodeDigiMix() {
    kind = SongKind::Mix1;
    ReadCursor cursor{fileData + HEADER_BYTES, fileSize - HEADER_BYTES};
    ymu32 attributeWord = readU32(cursor);
    setAttributes((attributeWord & MIX_SIGNED_FLAG) ? ymu32(SongAttributes::SignedSamples) : 0u);
    ymu32 sampleSize = readU32(cursor);
    mixBlockCount = static_cast<yms32>(readU32(cursor));

    if (sampleSize == 0) return failDecode("Invalid sampleSize");
    if (mixBlockCount <= 0) return failDecode("Invalid number of mixblocks");
    // The block count is a file value up to 2^31 - 1: make sure the file
    // holds that many blocks before allocating room for them.
    if (yms64(mixBlockCount) * MIX_BLOCK_BYTES > yms64(cursor.bytesLeft)) {
        return failDecode("File too small");
    }

    mixBlocks = static_cast<MixBlock*>(malloc(size_t(mixBlockCount) * sizeof(MixBlock)));
    if (!mixBlocks) return failDecode("MALLOC Error");
    for (yms32 b = 0; b < mixBlockCount; ++b) {
        MixBlock& block = mixBlocks[b];
        block.start = readU32(cursor);
        block.length = readU32(cursor);
        block.repeatCount = readU16(cursor);
        block.replayFreq = readU16(cursor);
    }

    if (!readSongTexts(cursor)) return failDecode("MALLOC Error");

    if (static_cast<yms32>(sampleSize) < 0) return failDecode("Invalid sampleSize");
    if (yms64(cursor.bytesLeft) < yms64(sampleSize)) return failDecode("File too small");

    // Clip every block to the sample data so the player never reads past it.
    bool anyBlockPlays = false;
    for (yms32 b = 0; b < mixBlockCount; ++b) {
        MixBlock& block = mixBlocks[b];
        if (block.start >= sampleSize) {
            block.start = 0;
            block.length = 0;
        } else if (block.length > sampleSize - block.start) {
            block.length = sampleSize - block.start;
        }
        if (block.length > 0) anyBlockPlays = true;
    }
    if (!anyBlockPlays) return failDecode("Invalid number of mixblocks");

    mixSamples = copyBytes(cursor.position, sampleSize);
    if (!mixSamples) return failDecode("MALLOC Error");
    cursor.skip(static_cast<yms32>(sampleSize));
    if (!(attributes & SongAttributes::SignedSamples)) {
        // Unsigned bytes with 128 as zero become signed bytes.
        for (ymu32 i = 0; i < sampleSize; ++i) mixSamples[i] ^= SIGN_BIT;
    }
    setAttributes(SongAttributes::SignedSamples);

    mixBlockIndex = -1;
    typeText = copyText("MIX1");
    playerText = copyText("Digi-Mix driver.");
    if (!typeText || !playerText) return failDecode("MALLOC Error");
    return deInterleave();
}

bool SongPlayer::decodeTracker(bool isYmt2) {
    kind = SongKind::Tracker1;
    ReadCursor cursor{fileData + HEADER_BYTES, fileSize - HEADER_BYTES};
    voiceCount = readU16(cursor);
    setFrameRate(readU16(cursor));
    ymu32 framesInFile = readU32(cursor);
    frameCount = static_cast<yms32>(framesInFile);
    loopFrame = static_cast<yms32>(readU32(cursor));
    drumCount = readU16(cursor);
    ymu32 attributeWord = readU32(cursor);
    setAttributes(attributeWord);

    if (!readSongTexts(cursor)) return failDecode("MALLOC Error");
    if (cursor.bytesLeft < 0) return failDecode("File too small");

    if (drumCount > 0) {
        drums = static_cast<DrumSample*>(calloc(size_t(drumCount), sizeof(DrumSample)));
        if (!drums) {
            drumCount = 0;
            return failDecode("MALLOC Error");
        }
        for (yms32 d = 0; d < drumCount; ++d) {
            DrumSample& sample = drums[d];
            ymu32 size = readU16(cursor);
            ymu32 repeatLength = size;
            if (isYmt2) {
                repeatLength = readU16(cursor);
                readU16(cursor);  // reserved
            }
            if (repeatLength > size) repeatLength = size;
            sample.size = size;
            sample.repeatLength = repeatLength;
            if (size == 0) continue;
            if (yms64(cursor.bytesLeft) < yms64(size)) return failDecode("File too small");
            sample.data = copyBytes(cursor.position, size);
            if (!sample.data) return failDecode("MALLOC Error");
            cursor.skip(static_cast<yms32>(size));
        }
    }

    trackerFreqShift = 0;
    if (isYmt2) {
        trackerFreqShift = static_cast<yms32>(attributeWord >> FREQ_SHIFT_BIT);
        setAttributes(attributeWord & ATTRIBUTE_BITS_MASK);
    }
    typeText = copyText(isYmt2 ? "YM-T2" : "YM-T1");
    if (!typeText) return failDecode("MALLOC Error");

    if (voiceCount > MAX_TRACKER_VOICES) return failDecode("Too many voices");
    if (voiceCount == 0) return failDecode("Invalid number of voices");
    if (framesInFile > ymu32(MAX_FRAME_COUNT)) return failDecode("Too many frames");
    if (framesInFile == 0) return failDecode("No frames in file");
    yms64 frameBytes = yms64(TRACKER_ENTRY_BYTES) * voiceCount * frameCount;
    if (yms64(cursor.bytesLeft) < frameBytes) return failDecode("File too small");

    frameData = const_cast<ymu8*>(cursor.position);
    if (!initTracker(MASTER_VOLUME)) return failDecode("MALLOC Error");

    setSeekable(1);
    playerText = copyText("Universal Tracker");
    if (!playerText) return failDecode("MALLOC Error");
    return deInterleave();
}
