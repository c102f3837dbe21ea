// Decoders of the sample-based song files: Digi-Mix ("MIX1") and tracker
// ("YMT1", "YMT2"). Both start after the tag and the signature, which the
// tag table has already checked.
#include <stdlib.h>
#include <string.h>

#include "KindDecoders.h"
#include "ReadCursor.h"

namespace {

// Turns the bytes after a song's header into playable data: fields and texts are read through one
// cursor, and counts and sizes are checked against the bytes left before the data they describe is
// used. Sample data is not copied; the results point into song.bytes, while sampleList, blockList
// and rowFrames own the parts allocated separately. Each decoder returns null on success or an
// error message, and after an error the song may be left partly filled.
const yms32 MIX_BLOCK_BYTES = 12;    // start, length, repeat count, frequency
const ymu32 MIX_SIGNED_FLAG = 1;     // bit 0 of the Digi-Mix attribute word
const ymu8 SIGN_BIT = 0x80;
const yms32 MAX_FRAME_COUNT = 67108863;  // keeps 4 x 8 voices x frames below 2^31
const yms32 TRACKER_ENTRY_BYTES = 4;
const ymu32 TRACKER_INTERLEAVED = 1;
const ymu32 TRACKER_SEEKABLE = 8;
const yms32 FREQ_SHIFT_BIT = 28;     // "YMT2": bits 28..31 of the attribute word
const ymu32 ATTRIBUTE_BITS_MASK = (1u << FREQ_SHIFT_BIT) - 1;

ReadCursor afterHeader(DecodedSong& song) {
    return ReadCursor{song.bytes.get() + HEADER_START, song.byteCount - HEADER_START};
}

// "YMT2" adds a repeat length to each instrument and a frequency shift to
// the attribute word.
enum class TrackerVersion { Ymt1, Ymt2 };

const char* decodeTracker(DecodedSong& song, TrackerVersion version) {
    const bool isYmt2 = version == TrackerVersion::Ymt2;
    TrackerData& tracker = song.payload.emplace<TrackerData>();
    song.facts.kind = SongKind::Tracker1;
    ReadCursor cursor = afterHeader(song);
    tracker.voiceCount = readU16(cursor);
    song.facts.frameRate = readU16(cursor);
    // Kept unsigned for the limit check further down; the signed frameCount could be negative
    // until that check has passed.
    const ymu32 framesInFile = readU32(cursor);
    song.facts.frameCount = static_cast<yms32>(framesInFile);
    song.facts.loopFrame = static_cast<yms32>(readU32(cursor));
    const yms32 instrumentCount = readU16(cursor);
    const ymu32 attributeWord = readU32(cursor);
    ymu32 attributes = attributeWord;
    song.facts.seekable = (attributes & TRACKER_SEEKABLE) != 0;

    song.name = readText(cursor);
    song.author = readText(cursor);
    song.comment = readText(cursor);
    if (cursor.bytesLeft < 0) return "File too small";

    if (instrumentCount > 0) {
        // Zeroed memory, so an instrument of size 0, which the loop skips early, keeps a null data
        // pointer.
        song.sampleList.reset(
            static_cast<DrumOrInstrument*>(calloc(size_t(instrumentCount), sizeof(DrumOrInstrument))));
        if (!song.sampleList) return "MALLOC Error";
        song.samples = song.sampleList.get();
        song.sampleCount = instrumentCount;
        for (yms32 i = 0; i < instrumentCount; ++i) {
            DrumOrInstrument& instrument = song.sampleList[i];
            const ymu32 size = readU16(cursor);
            ymu32 repeatLength = size;
            if (isYmt2) {
                repeatLength = readU16(cursor);
                readU16(cursor);  // reserved
            }
            if (repeatLength > size) repeatLength = size;
            instrument.size = size;
            instrument.repeatLength = repeatLength;
            if (size == 0) continue;
            // Only a sample that is cut short is caught here. If the file ends inside a size
            // field, the size reads as 0 and the entry is skipped, but bytesLeft is then negative
            // and the frame data check below fails.
            if (yms64(cursor.bytesLeft) < yms64(size)) return "File too small";
            instrument.data = cursor.position;
            cursor.skip(static_cast<yms32>(size));
        }
    }

    tracker.frequencyShift = 0;
    if (isYmt2) {
        // An attribute word of 0x20000009 gives a shift of 2 and leaves 9 in attributes, which is
        // interleaved plus seekable. For "YMT1" the shift stays 0 and the word is used whole.
        tracker.frequencyShift = static_cast<yms32>(attributeWord >> FREQ_SHIFT_BIT);
        attributes = attributeWord & ATTRIBUTE_BITS_MASK;
        song.facts.seekable = (attributes & TRACKER_SEEKABLE) != 0;
    }
    song.type = isYmt2 ? "YM-T2" : "YM-T1";

    if (tracker.voiceCount > MAX_TRACKER_VOICES) return "Too many voices";
    if (tracker.voiceCount == 0) return "Invalid number of voices";
    if (framesInFile > ymu32(MAX_FRAME_COUNT)) return "Too many frames";
    if (framesInFile == 0) return "No frames in file";
    // Computed in 64 bits after voices and frames are known to be in range: 4 voices and 1000
    // frames need 4 * 4 * 1000 = 16000 bytes.
    const yms64 frameBytes = yms64(TRACKER_ENTRY_BYTES) * tracker.voiceCount * song.facts.frameCount;
    if (yms64(cursor.bytesLeft) < frameBytes) return "File too small";

    tracker.frameSize = TRACKER_ENTRY_BYTES * tracker.voiceCount;
    // Interleaved data is rearranged into a new buffer that rowFrames owns; otherwise frames
    // points straight into the file bytes.
    if (attributes & TRACKER_INTERLEAVED) {
        song.rowFrames.reset(rowsFromStreams(cursor.position, size_t(tracker.frameSize), size_t(song.facts.frameCount)));
        if (!song.rowFrames) return "MALLOC Error";
        tracker.frames = song.rowFrames.get();
    } else {
        tracker.frames = cursor.position;
    }
    // Replaces the value taken from the attribute bit, so a tracker song that decodes is seekable
    // whatever the file says.
    song.facts.seekable = true;
    song.player = "Universal Tracker";
    return nullptr;
}

}  // namespace

bool probeDigiMix(const ymu8* bytes, yms32 size) { return startsWithTag(bytes, size, "MIX1"); }
bool probeYmt1(const ymu8* bytes, yms32 size) { return startsWithTag(bytes, size, "YMT1"); }
bool probeYmt2(const ymu8* bytes, yms32 size) { return startsWithTag(bytes, size, "YMT2"); }

const char* decodeDigiMix(DecodedSong& song) {
    DigiMixData& mix = song.payload.emplace<DigiMixData>();
    song.facts.kind = SongKind::Mix1;
    ReadCursor cursor = afterHeader(song);
    const ymu32 attributeWord = readU32(cursor);
    song.facts.seekable = false;
    const ymu32 sampleSize = readU32(cursor);
    const yms32 blockCount = static_cast<yms32>(readU32(cursor));

    if (sampleSize == 0) return "Invalid sampleSize";
    if (blockCount <= 0) return "Invalid number of mixblocks";
    // The block count is a file value up to 2^31 - 1: make sure the file
    // holds that many blocks before allocating room for them.
    if (yms64(blockCount) * MIX_BLOCK_BYTES > yms64(cursor.bytesLeft)) return "File too small";

    song.blockList.reset(static_cast<MixBlock*>(malloc(size_t(blockCount) * sizeof(MixBlock))));
    if (!song.blockList) return "MALLOC Error";
    for (yms32 b = 0; b < blockCount; ++b) {
        MixBlock& block = song.blockList[b];
        block.start = readU32(cursor);
        block.length = readU32(cursor);
        block.repeatCount = readU16(cursor);
        block.replayFreq = readU16(cursor);
    }

    // These reads need no check of their own: a text without its terminator leaves bytesLeft
    // negative, which the sample size check below refuses.
    song.name = readText(cursor);
    song.author = readText(cursor);
    song.comment = readText(cursor);

    if (static_cast<yms32>(sampleSize) < 0) return "Invalid sampleSize";
    if (yms64(cursor.bytesLeft) < yms64(sampleSize)) return "File too small";

    // Clip every block to the sample data so the player never reads past it.
    bool anyBlockPlays = false;
    for (yms32 b = 0; b < blockCount; ++b) {
        MixBlock& block = song.blockList[b];
        // Comparing with sampleSize - start avoids the 32-bit wrap that start + length could
        // suffer. With 1000 sample bytes, a block at 900 of length 200 is cut to 100, and one at
        // 1000 becomes empty but keeps its place in the list.
        if (block.start >= sampleSize) {
            block.start = 0;
            block.length = 0;
        } else if (block.length > sampleSize - block.start) {
            block.length = sampleSize - block.start;
        }
        if (block.length > 0) anyBlockPlays = true;
    }
    if (!anyBlockPlays) return "Invalid number of mixblocks";

    ymu8* samples = cursor.position;
    if (!(attributeWord & MIX_SIGNED_FLAG)) {
        // Unsigned bytes with 128 as zero become signed bytes.
        for (ymu32 i = 0; i < sampleSize; ++i) samples[i] ^= SIGN_BIT;
    }
    mix.samples = reinterpret_cast<const yms8*>(samples);
    mix.blocks = song.blockList.get();
    mix.blockCount = blockCount;
    song.type = "MIX1";
    song.player = "Digi-Mix driver.";
    return nullptr;
}

const char* decodeYmt1(DecodedSong& song) { return decodeTracker(song, TrackerVersion::Ymt1); }

const char* decodeYmt2(DecodedSong& song) { return decodeTracker(song, TrackerVersion::Ymt2); }
