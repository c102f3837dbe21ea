// The ZXAYEMUL layout of AY.md §1: the header, the song table, each song's
// data, points and block list, every relative pointer resolved against the
// file's bounds before a byte behind it is read.
#include "AyFile.h"

#include <string.h>

const char* const AY_TOO_SHORT = "AY file too short";
const char* const AY_NOT_AY = "Not a ZXAY file";
const char* const AY_NOT_EMUL = "AY file is not of type EMUL (Z80 code)";
const char* const AY_SONG_TABLE_OUTSIDE = "AY song table outside the file";
const char* const AY_FIRST_SONG_OUT_OF_RANGE = "AY default song out of range";
const char* const AY_SONG_DATA_OUTSIDE = "AY song data outside the file";
const char* const AY_POINTS_MISSING = "AY song points (stack, init, interrupt) outside the file";
const char* const AY_BLOCK_LIST_OUTSIDE = "AY song block list outside the file";
const char* const AY_NO_BLOCKS = "AY song has no memory block";
const char* const AY_BLOCK_ZERO_LENGTH = "AY memory block of length 0";
const char* const AY_NO_BLOCK_INSIDE = "AY song has no memory block inside the file";

namespace {

const char FILE_ID[] = "ZXAY";
const char EMUL_TYPE[] = "EMUL";

// Header fields (AY.md §1.1).
const yms32 FILE_VERSION_OFFSET = 8;
const yms32 PLAYER_VERSION_OFFSET = 9;
const yms32 SPECIAL_PLAYER_POINTER = 10;
const yms32 AUTHOR_POINTER = 12;
const yms32 MISC_POINTER = 14;
const yms32 SONG_COUNT_OFFSET = 16;
const yms32 FIRST_SONG_OFFSET = 17;
const yms32 SONG_TABLE_POINTER = 18;

// Song table entry and song data fields (AY.md §1.2, §1.3).
const yms32 SONG_NAME_POINTER = 0;
const yms32 SONG_DATA_POINTER = 2;
const yms32 LENGTH_OFFSET = 4;
const yms32 FADE_OFFSET = 6;
const yms32 HI_REG_OFFSET = 8;
const yms32 LO_REG_OFFSET = 9;
const yms32 POINTS_POINTER = 10;
const yms32 BLOCK_LIST_POINTER = 12;

// Points and block entry fields (AY.md §1.3).
const yms32 STACK_OFFSET = 0;
const yms32 INIT_OFFSET = 2;
const yms32 INTERRUPT_OFFSET = 4;
const yms32 BLOCK_ADDRESS_OFFSET = 0;
const yms32 BLOCK_LENGTH_OFFSET = 2;
const yms32 BLOCK_DATA_POINTER = 4;
const yms32 WORD_SIZE = 2;

// A big-endian word read bytewise (94 files keep words at odd offsets);
// the caller has checked that both bytes lie in the file.
ymu16 wordAt(const ymu8* bytes, yms32 offset) {
    return static_cast<ymu16>((bytes[offset] << 8) | bytes[offset + 1]);
}

// The target of the pointer at field when need bytes there lie in the file
// (target = field + signed value, 0 = absent); -1 otherwise.
yms32 resolve(const ymu8* bytes, yms32 size, yms32 field, yms32 need) {
    if (field < 0 || static_cast<yms64>(field) + WORD_SIZE > size) return -1;
    const yms16 value = static_cast<yms16>(wordAt(bytes, field));
    if (value == 0) return -1;
    const yms64 target = static_cast<yms64>(field) + value;
    if (target < 0 || target + need > size) return -1;
    return static_cast<yms32>(target);
}

// The text behind the pointer at field: up to its NUL, the file end or
// AY_MAX_TEXT_LENGTH; empty when absent or outside.
AyText textAt(const ymu8* bytes, yms32 size, yms32 field, ymu32& notes) {
    AyText text;
    const bool absent = static_cast<yms64>(field) + WORD_SIZE <= size && wordAt(bytes, field) == 0;
    const yms32 start = resolve(bytes, size, field, 1);
    if (start < 0) {
        if (!absent) notes |= AY_NOTE_TEXT_OUTSIDE;
        return text;
    }
    const yms32 room = size - start < AY_MAX_TEXT_LENGTH ? size - start : AY_MAX_TEXT_LENGTH;
    const void* end = memchr(bytes + start, 0, static_cast<size_t>(room));
    text.bytes = bytes + start;
    text.length = end ? static_cast<yms32>(static_cast<const ymu8*>(end) - text.bytes) : room;
    if (!end) notes |= AY_NOTE_TEXT_UNTERMINATED;
    return text;
}

// Entry index of the block list at listOffset, resolved and cut.
AyBlock blockAt(const ymu8* bytes, yms32 size, yms32 listOffset, yms32 index) {
    AyBlock block;
    const yms64 entry = static_cast<yms64>(listOffset) + static_cast<yms64>(index) * AY_BLOCK_ENTRY_SIZE;
    if (listOffset < 0 || index < 0 || entry + AY_BLOCK_ENTRY_SIZE > size) return block;
    const yms32 at = static_cast<yms32>(entry);
    block.address = wordAt(bytes, at + BLOCK_ADDRESS_OFFSET);
    block.fileLength = wordAt(bytes, at + BLOCK_LENGTH_OFFSET);
    if (block.address == 0 || block.fileLength == 0) return block;

    // The offset is meant signed, but where that lands outside and the
    // unsigned reading inside, the unsigned one was meant (AY.md §1.5).
    const yms32 field = at + BLOCK_DATA_POINTER;
    const ymu16 raw = wordAt(bytes, field);
    const yms64 signedTarget = static_cast<yms64>(field) + static_cast<yms16>(raw);
    const yms64 unsignedTarget = static_cast<yms64>(field) + raw;
    yms64 target = signedTarget;
    if (raw == 0 || signedTarget < 0 || signedTarget >= size) {
        if (raw != 0 && unsignedTarget < size) {
            target = unsignedTarget;
            block.notes |= AY_NOTE_OFFSET_READ_UNSIGNED;
        } else {
            block.notes |= AY_NOTE_BLOCK_OUTSIDE_SKIPPED;
            return block;
        }
    }

    // First the 64 KiB cut, then the file end (AY.md §1.4).
    yms64 length = block.fileLength;
    if (block.address + length > AY_MEMORY_SIZE) {
        length = AY_MEMORY_SIZE - block.address;
        block.notes |= AY_NOTE_CLIPPED_AT_64K;
    }
    if (target + length > size) {
        length = size - target;
        block.notes |= AY_NOTE_CLIPPED_AT_FILE_END;
    }
    block.offset = static_cast<yms32>(target);
    block.length = static_cast<yms32>(length);
    return block;
}

// The song's data, points and block list; sets its fault when it cannot start.
void decodeSong(const ymu8* bytes, yms32 size, yms32 entry, AySong& song, ymu32& fileNotes) {
    song.name = textAt(bytes, size, entry + SONG_NAME_POINTER, fileNotes);
    const yms32 data = resolve(bytes, size, entry + SONG_DATA_POINTER, AY_SONG_DATA_SIZE);
    if (data < 0) {
        song.fault = AY_SONG_DATA_OUTSIDE;
        return;
    }
    song.dataOffset = data;
    memcpy(song.channelMap, bytes + data, AY_CHANNEL_MAP_SIZE);
    song.lengthFrames = wordAt(bytes, data + LENGTH_OFFSET);
    song.fadeFrames = wordAt(bytes, data + FADE_OFFSET);
    song.durationMs =
        song.lengthFrames > 0 ? (yms64(song.lengthFrames) + song.fadeFrames) * AY_MS_PER_FRAME : 0;
    song.hiReg = bytes[data + HI_REG_OFFSET];
    song.loReg = bytes[data + LO_REG_OFFSET];

    song.pointsOffset = resolve(bytes, size, data + POINTS_POINTER, AY_POINTS_SIZE);
    if (song.pointsOffset >= 0) {
        song.stack = wordAt(bytes, song.pointsOffset + STACK_OFFSET);
        song.init = wordAt(bytes, song.pointsOffset + INIT_OFFSET);
        song.interrupt = wordAt(bytes, song.pointsOffset + INTERRUPT_OFFSET);
    }
    // One address word is enough to hold the list's terminator.
    song.blockListOffset = resolve(bytes, size, data + BLOCK_LIST_POINTER, WORD_SIZE);
    if (song.pointsOffset < 0) {
        song.fault = AY_POINTS_MISSING;
        return;
    }
    if (song.blockListOffset < 0) {
        song.fault = AY_BLOCK_LIST_OUTSIDE;
        return;
    }

    // Walk the list to its 0 address, or to the file end when it has none.
    const yms32 list = song.blockListOffset;
    for (yms32 index = 0;; index++) {
        const yms64 entryAt = static_cast<yms64>(list) + static_cast<yms64>(index) * AY_BLOCK_ENTRY_SIZE;
        if (entryAt + WORD_SIZE <= size && wordAt(bytes, static_cast<yms32>(entryAt)) == 0) break;
        if (entryAt + AY_BLOCK_ENTRY_SIZE > size) {
            song.notes |= AY_NOTE_BLOCK_LIST_UNTERMINATED;
            break;
        }
        const AyBlock block = blockAt(bytes, size, list, index);
        if (block.fileLength == 0 && !song.fault) song.fault = AY_BLOCK_ZERO_LENGTH;
        if (index == 0 && song.init == 0) {
            // Init 0 runs the first block (AY.md §2, step 2).
            song.init = block.address;
            song.initFromFirstBlock = true;
        }
        song.notes |= block.notes;
        song.blockCount++;
        if (block.loads()) song.loadedBlockCount++;
    }
    if (song.fault) return;
    if (song.blockCount == 0) {
        song.fault = AY_NO_BLOCKS;
    } else if (song.loadedBlockCount == 0) {
        song.fault = AY_NO_BLOCK_INSIDE;
    }
}

}  // namespace

AyBlock AyData::block(yms32 song, yms32 index) const {
    if (song < 0 || song >= songCount || index < 0 || index >= songs[song].blockCount) return AyBlock();
    return blockAt(file, fileSize, songs[song].blockListOffset, index);
}

bool probeAyFile(const ymu8* bytes, yms32 size) {
    return bytes && size >= AY_SIGNATURE_LENGTH && memcmp(bytes, FILE_ID, AY_SIGNATURE_LENGTH) == 0;
}

const char* decodeAyFile(const ymu8* bytes, yms32 size, AyData& out) {
    out = AyData();
    if (!bytes || size < AY_HEADER_SIZE) return AY_TOO_SHORT;
    if (!probeAyFile(bytes, size)) return AY_NOT_AY;
    if (memcmp(bytes + AY_TYPE_OFFSET, EMUL_TYPE, AY_SIGNATURE_LENGTH) != 0) return AY_NOT_EMUL;
    out.file = bytes;
    out.fileSize = size;
    out.fileVersion = bytes[FILE_VERSION_OFFSET];
    out.playerVersion = bytes[PLAYER_VERSION_OFFSET];
    out.specialPlayerOffset = resolve(bytes, size, SPECIAL_PLAYER_POINTER, 1);
    out.author = textAt(bytes, size, AUTHOR_POINTER, out.notes);
    out.misc = textAt(bytes, size, MISC_POINTER, out.notes);
    out.songCount = bytes[SONG_COUNT_OFFSET] + 1;
    out.firstSong = bytes[FIRST_SONG_OFFSET];
    out.songTableOffset = resolve(bytes, size, SONG_TABLE_POINTER, out.songCount * AY_SONG_ENTRY_SIZE);
    if (out.songTableOffset < 0) return AY_SONG_TABLE_OUTSIDE;
    if (out.firstSong >= out.songCount) return AY_FIRST_SONG_OUT_OF_RANGE;
    for (yms32 song = 0; song < out.songCount; song++)
        decodeSong(bytes, size, out.songTableOffset + song * AY_SONG_ENTRY_SIZE, out.songs[song], out.notes);
    return nullptr;
}

const char* ayTypeText(AyMachine machine) { return machine == AY_MACHINE_CPC ? "CPC AY" : "ZX AY"; }
