// From file bytes to a decoded song: the packed containers, the kind list,
// the register-dump decoders and the one de-interleaver.
#include "SongDecoder.h"

#include <stdlib.h>
#include <string.h>

#include "BuiltinDrums.h"
#include "IceDepacker.h"
#include "KindDecoders.h"
#include "LhaMember.h"
#include "ReadCursor.h"
#include "SongSignature.h"
#include "ymConstants.h"

namespace {

const yms32 SHORT_FRAME_SIZE = 14;
const yms32 LONG_FRAME_SIZE = 16;
const ymu32 DEFAULT_CHIP_CLOCK = 2000000;
const yms32 DEFAULT_FRAME_RATE = 50;
// Keeps 16 x frame count below 2^31.
const ymu32 MAX_LONG_FRAMES = 134217727;
const char PLAYER_TEXT[] = "YM-Chip driver.";
const char INTERLEAVE_MEMORY_MESSAGE[] = "Malloc error in deInterleave()\n";

// Attribute bits of a "YM5!"/"YM6!" header.
const ymu32 INTERLEAVED = 1;
const ymu32 FOUR_BIT_DRUMS = 4;
const ymu32 SEEKABLE = 8;

// 4-bit drum steps become bytes through the chip's own levels.
const yms32 DRUM_LEVEL_SHIFT = 7;

// A packed container: unpack sets member to a new malloc buffer of
// memberSize unpacked bytes when bytes are such a container, leaves it
// null when they are not, and returns null or the message of a container
// that cannot be unpacked.
struct PackedContainer {
    const char* (*unpack)(const ymu8* bytes, yms32 size, ymu8*& member, yms32& memberSize);
};

// A Pack-Ice file ("ICE!" at 0) unpacked; anything else passes through.
const char* unpackIceFile(const ymu8* bytes, yms32 size, ymu8*& member, yms32& memberSize) {
    if (!isIcePacked(bytes, size)) return nullptr;
    return unpackIce(bytes, size, member, memberSize);
}

// Tried in order before the kinds, each on what the one before gave, so
// that an ICE file inside an LHA archive is unpacked twice.
const PackedContainer PACKED_CONTAINERS[] = {
    {unpackLhaMember},
    {unpackIceFile},
};

struct SongKindEntry {
    bool (*probe)(const ymu8* bytes, yms32 size);
    // The eight bytes after the tag must be a converter stamp.
    bool hasSignature;
    const char* (*decode)(DecodedSong& song);
};

// Every song kind the library knows, probed in this order.
const SongKindEntry SONG_KINDS[] = {
    {probeYm2, false, decodeYm2},       {probeYm3, false, decodeYm3},   {probeYm3b, false, decodeYm3b},
    {probeYm4, false, decodeYm4},       {probeYm5, true, decodeYm5},    {probeYm6, true, decodeYm6},
    {probeDigiMix, true, decodeDigiMix}, {probeYmt1, true, decodeYmt1}, {probeYmt2, true, decodeYmt2},
    {probeSndhKind, false, decodeSndh}, {probeAyKind, false, decodeAy},
};

const SongKindEntry* findKind(const ymu8* bytes, yms32 size) {
    for (const SongKindEntry& entry : SONG_KINDS) {
        if (entry.probe(bytes, size)) return &entry;
    }
    return nullptr;
}

// The song's own copy of the file bytes: the unpacked member of a packed
// container, or a copy.
const char* takeFileBytes(const ymu8* bytes, yms32 size, DecodedSong& song) {
    for (const PackedContainer& container : PACKED_CONTAINERS) {
        ymu8* member = nullptr;
        yms32 memberSize = 0;
        // bytes may be the last container's member, which song.bytes owns.
        if (const char* message = container.unpack(bytes, size, member, memberSize)) return message;
        if (member) {
            song.bytes.reset(member);
            song.byteCount = memberSize;
            bytes = member;
            size = memberSize;
        }
    }
    if (song.bytes) return nullptr;
    // One byte at least, so an empty file reaches the size checks.
    song.bytes.reset(static_cast<ymu8*>(malloc(size > 0 ? static_cast<size_t>(size) : 1)));
    if (!song.bytes) return "MALLOC Error";
    if (size > 0) memcpy(song.bytes.get(), bytes, static_cast<size_t>(size));
    song.byteCount = size;
    return nullptr;
}

// Frames of the headerless kinds: 14 register streams right after the tag.
const char* decodeShortDump(DecodedSong& song, SongKind kind, yms32 trailerSize, const char* typeName,
                            const char* comment) {
    RegisterDumpData& dump = song.payload.emplace<RegisterDumpData>();
    song.facts.kind = kind;
    song.facts.frameCount = (song.byteCount - TAG_LENGTH - trailerSize) / SHORT_FRAME_SIZE;
    if (song.byteCount < TAG_LENGTH + SHORT_FRAME_SIZE + trailerSize) return "No frames in file";
    song.facts.loopFrame =
        trailerSize > 0 ? static_cast<yms32>(readLittleEndian32(song.bytes.get() + song.byteCount - trailerSize)) : 0;
    dump.chipClock = DEFAULT_CHIP_CLOCK;
    song.facts.frameRate = DEFAULT_FRAME_RATE;
    song.facts.seekable = true;
    song.name = "Unknown";
    song.author = "Unknown";
    song.comment = comment;
    song.type = typeName;
    song.player = PLAYER_TEXT;
    dump.frameSize = SHORT_FRAME_SIZE;
    song.rowFrames.reset(rowsFromStreams(song.bytes.get() + TAG_LENGTH, SHORT_FRAME_SIZE,
                                     static_cast<size_t>(song.facts.frameCount)));
    if (!song.rowFrames) return INTERLEAVE_MEMORY_MESSAGE;
    dump.frames = song.rowFrames.get();
    return nullptr;
}

// The two kinds with a header, drums and texts.
enum class LongDumpVersion { Ym5, Ym6 };

const char* decodeLongDump(DecodedSong& song, LongDumpVersion version) {
    RegisterDumpData& dump = song.payload.emplace<RegisterDumpData>();
    ReadCursor cursor = {song.bytes.get() + HEADER_START, song.byteCount - HEADER_START};
    const ymu32 framesInHeader = readU32(cursor);
    // Kept even when a later check fails; a count a signed number cannot
    // hold is kept as 0, never as a negative count.
    song.facts.frameCount = framesInHeader <= 0x7FFFFFFFu ? static_cast<yms32>(framesInHeader) : 0;
    const ymu32 attributes = readU32(cursor);
    song.facts.seekable = (attributes & SEEKABLE) != 0;
    const yms32 drumCount = readU16(cursor);
    dump.chipClock = readU32(cursor);
    song.facts.frameRate = readU16(cursor);
    song.facts.loopFrame = static_cast<yms32>(readU32(cursor));
    const yms32 extraSize = readU16(cursor);
    cursor.skip(extraSize);
    if (cursor.bytesLeft <= 0) return "File too small";

    if (drumCount > 0) {
        song.sampleList.reset(
            static_cast<DrumOrInstrument*>(calloc(static_cast<size_t>(drumCount), sizeof(DrumOrInstrument))));
        if (!song.sampleList) return "MALLOC Error";
        song.samples = song.sampleList.get();
        song.sampleCount = drumCount;
        for (yms32 i = 0; i < drumCount; i++) {
            const ymu32 size = readU32(cursor);
            if (cursor.bytesLeft <= 0) return "File too small";
            if (size == 0) continue;
            if (size >= 0x80000000u) return "To big drumtab";
            if (static_cast<ymu32>(cursor.bytesLeft) < size) return "File too small";
            ymu8* data = cursor.position;
            if (attributes & FOUR_BIT_DRUMS) {
                for (ymu32 j = 0; j < size; j++)
                    data[j] = static_cast<ymu8>(chipVolumeLevels[data[j] & 15] >> DRUM_LEVEL_SHIFT);
            }
            song.sampleList[i].data = data;
            song.sampleList[i].size = size;
            cursor.skip(static_cast<yms32>(size));
        }
    }

    song.name = readText(cursor);
    song.author = readText(cursor);
    song.comment = readText(cursor);
    if (cursor.bytesLeft <= 0) return "File too small";

    const bool isYm6 = version == LongDumpVersion::Ym6;
    song.facts.kind = isYm6 ? SongKind::Ym6 : SongKind::Ym5;
    song.type = isYm6 ? "YM 6" : "YM 5";
    if (framesInHeader > MAX_LONG_FRAMES) return "Too many frames";
    if (cursor.bytesLeft < LONG_FRAME_SIZE * song.facts.frameCount) return "File too small";
    // Such a song cannot be paced: no frame slot, or a division by zero.
    if (song.facts.frameRate <= 0 || song.facts.frameRate > SYSTEM_OUTPUT_RATE) return "Invalid frame rate";

    dump.frameSize = LONG_FRAME_SIZE;
    song.facts.seekable = true;
    song.player = PLAYER_TEXT;
    if (!(attributes & INTERLEAVED)) {
        // Stored frame-major: played as stored.
        dump.frames = cursor.position;
        return nullptr;
    }
    song.rowFrames.reset(rowsFromStreams(cursor.position, LONG_FRAME_SIZE, static_cast<size_t>(song.facts.frameCount)));
    if (!song.rowFrames) return INTERLEAVE_MEMORY_MESSAGE;
    dump.frames = song.rowFrames.get();
    return nullptr;
}

}  // namespace

bool startsWithTag(const ymu8* bytes, yms32 size, const char* tag) {
    return size >= TAG_LENGTH && memcmp(bytes, tag, TAG_LENGTH) == 0;
}

bool probeYm2(const ymu8* bytes, yms32 size) { return startsWithTag(bytes, size, "YM2!"); }
bool probeYm3(const ymu8* bytes, yms32 size) { return startsWithTag(bytes, size, "YM3!"); }
bool probeYm3b(const ymu8* bytes, yms32 size) { return startsWithTag(bytes, size, "YM3b"); }
bool probeYm4(const ymu8* bytes, yms32 size) { return startsWithTag(bytes, size, "YM4!"); }
bool probeYm5(const ymu8* bytes, yms32 size) { return startsWithTag(bytes, size, "YM5!"); }
bool probeYm6(const ymu8* bytes, yms32 size) { return startsWithTag(bytes, size, "YM6!"); }

ymu8* rowsFromStreams(const ymu8* streams, size_t rowSize, size_t frameCount) {
    ymu8* rows = static_cast<ymu8*>(malloc(rowSize * frameCount > 0 ? rowSize * frameCount : 1));
    if (!rows) return nullptr;
    for (size_t stream = 0; stream < rowSize; stream++) {
        const ymu8* source = streams + stream * frameCount;
        for (size_t frame = 0; frame < frameCount; frame++) rows[frame * rowSize + stream] = source[frame];
    }
    return rows;
}

const char* decodeYm2(DecodedSong& song) {
    if (const char* message = decodeShortDump(song, SongKind::Ym2, 0, "YM 2", "Converted by Pelorin.")) return message;
    song.samples = builtinDrumSet;
    song.sampleCount = BUILTIN_DRUM_COUNT;
    return nullptr;
}

const char* decodeYm3(DecodedSong& song) { return decodeShortDump(song, SongKind::Ym3, 0, "YM 3", ""); }

const char* decodeYm3b(DecodedSong& song) {
    const yms32 loopFieldSize = 4;
    return decodeShortDump(song, SongKind::Ym3, loopFieldSize, "YM 3b (loop)", "");
}

const char* decodeYm4(DecodedSong&) { return "No more YM4! support. Use YM5! format."; }

const char* decodeYm5(DecodedSong& song) { return decodeLongDump(song, LongDumpVersion::Ym5); }

const char* decodeYm6(DecodedSong& song) { return decodeLongDump(song, LongDumpVersion::Ym6); }

const char* decodeSongFile(const ymu8* bytes, yms32 size, DecodedSong& out) {
    if (size < 0 || (size > 0 && !bytes)) return "MALLOC Error";
    if (const char* message = takeFileBytes(bytes, size, out)) return message;
    if (out.byteCount <= TAG_LENGTH - 1) return "File too small";
    const SongKindEntry* kind = findKind(out.bytes.get(), out.byteCount);
    if (!kind) return "Unknown YM format !";
    if (kind->hasSignature) {
        if (out.byteCount <= HEADER_START - 1) return "File too small";
        if (!isSongSignature(out.bytes.get() + TAG_LENGTH)) return "Not a valid YM format !";
    }
    return kind->decode(out);
}
