// A ".ay" file (ZXAYEMUL): Z80 code and data for a ZX Spectrum or an
// Amstrad CPC driving an AY-3-8910, with a song table, each song's start
// registers, its points (stack, init, interrupt) and the memory blocks to
// load. Pure: it reads the file's bytes (all words big-endian, read
// bytewise, pointers relative to their own field) and touches nothing else;
// every view points into those bytes, inside them whatever they hold.
#ifndef CHIPTOON_AYFILE_H
#define CHIPTOON_AYFILE_H

#include "ymTypes.h"

enum {
    // The header: "ZXAY", "EMUL", versions, pointers, counts (AY.md §1.1).
    AY_HEADER_SIZE = 20,
    AY_TYPE_OFFSET = 4,
    AY_SIGNATURE_LENGTH = 4,
    // NumOfSongs is one byte holding the count minus one (AY.md §1.1).
    AY_MAX_SONGS = 256,
    // Song table entry: name and song-data pointers (AY.md §1.2).
    AY_SONG_ENTRY_SIZE = 4,
    // Song data: channel map, lengths, registers, two pointers (AY.md §1.3).
    AY_SONG_DATA_SIZE = 14,
    // Points: stack, init, interrupt (AY.md §1.3).
    AY_POINTS_SIZE = 6,
    // Block list entry: address, length, offset (AY.md §1.3).
    AY_BLOCK_ENTRY_SIZE = 6,
    // The Z80's memory; a block is cut to end there (AY.md §1.4).
    AY_MEMORY_SIZE = 65536,
    // Lengths count frames of 1/50 s (AY.md §5).
    AY_FRAME_RATE_HZ = 50,
    AY_MS_PER_FRAME = 20,
    // Texts are read up to their NUL, the file end or this many bytes
    // (libgme's bound, AY.md §1.5, §1.6; the longest measured is 101).
    AY_MAX_TEXT_LENGTH = 255,
    // The Amiga channel map: A, B, C and noise (AY.md §1.3).
    AY_CHANNEL_MAP_SIZE = 4,
};

// The file names no machine: the engine tells them apart by the first
// family of ports the program writes (AY.md §3.2); until one is seen the
// Spectrum's clock runs, so the loader reports the Spectrum.
enum AyMachine {
    AY_MACHINE_SPECTRUM,
    AY_MACHINE_CPC,
};

// What the decoder cut, mended or skipped, as bits (a block's, a song's
// for all of its blocks and its list, the file's for its texts).
enum AyNote : ymu32 {
    AY_NOTE_CLIPPED_AT_64K = 1u << 0,          // Address + Length ran past 0xFFFF
    AY_NOTE_CLIPPED_AT_FILE_END = 1u << 1,     // the block's bytes ran past the file
    AY_NOTE_OFFSET_READ_UNSIGNED = 1u << 2,    // a signed offset fell outside, the unsigned one inside
    AY_NOTE_BLOCK_OUTSIDE_SKIPPED = 1u << 3,   // neither reading falls inside: the block is skipped
    AY_NOTE_BLOCK_LIST_UNTERMINATED = 1u << 4, // the list reached the file end before its 0 address
    AY_NOTE_TEXT_OUTSIDE = 1u << 5,            // a text pointer outside the file: an empty text
    AY_NOTE_TEXT_UNTERMINATED = 1u << 6,       // a text stopped at the file end or the length bound
};

// A text of the file: a view into its bytes (Latin-1, AY.md §1.6) up to its
// NUL; length 0 means absent or empty.
struct AyText {
    const ymu8* bytes = nullptr;
    yms32 length = 0;

    bool empty() const { return length == 0; }
};

// One memory block of a song, resolved and clipped (AY.md §1.4, §1.5).
struct AyBlock {
    ymu16 address = 0;     // Z80 load address, never 0 (0 ends the list)
    ymu16 fileLength = 0;  // the Length word as stored
    yms32 length = 0;      // bytes to load after the cuts; 0 when skipped
    yms32 offset = -1;     // of the bytes in the file; -1 when skipped
    ymu32 notes = 0;       // AY_NOTE_* of this block

    // True when the block brings bytes (offset .. offset + length lie in the file).
    bool loads() const { return offset >= 0; }
};

struct AySong {
    AyText name;
    // The NUL-terminated name the handle shows (blanks trimmed), set by
    // the song decoder; never null.
    const char* nameText = "";
    ymu8 channelMap[AY_CHANNEL_MAP_SIZE] = {};  // Amiga channels; the Z80 player ignores them
    ymu16 lengthFrames = 0;  // 0 = unknown
    ymu16 fadeFrames = 0;
    // (length + fade) x 20 ms; 0 when the length is unknown.
    yms64 durationMs = 0;
    ymu8 hiReg = 0;  // high byte of every register pair at start
    ymu8 loReg = 0;  // low byte
    ymu16 stack = 0;
    ymu16 init = 0;  // the first block's address when the file's is 0
    ymu16 interrupt = 0;  // 0: the stub waits in IM 2 for the tune's own table
    bool initFromFirstBlock = false;
    // Offsets of the song's records in the file; -1 when absent or outside.
    yms32 dataOffset = -1;
    yms32 pointsOffset = -1;
    yms32 blockListOffset = -1;
    // Entries of the block list before its 0 address (or the file end),
    // skipped ones included; of them, those that load.
    yms32 blockCount = 0;
    yms32 loadedBlockCount = 0;
    ymu32 notes = 0;  // every AY_NOTE_* of its blocks and list
    // Null when the song can start, else why it cannot (one of the AY_SONG_*
    // messages below).
    const char* fault = nullptr;

    bool canStart() const { return fault == nullptr; }
};

struct AyData {
    // The file the views and offsets point into (the song's own bytes).
    const ymu8* file = nullptr;
    yms32 fileSize = 0;

    ymu8 fileVersion = 0;    // the rip's release number, free use
    ymu8 playerVersion = 0;  // 0 unknown, 1, 2 (RET-filled page), 3 (full Z80, beeper)
    // The 68000 player's offset (one file in the world has one; ignored);
    // -1 when absent or outside.
    yms32 specialPlayerOffset = -1;
    AyText author;
    AyText misc;
    // The NUL-terminated texts the handle shows (blanks trimmed), set by
    // the song decoder; never null.
    const char* authorText = "";
    const char* miscText = "";
    yms32 songTableOffset = -1;
    yms32 songCount = 0;  // 1 .. AY_MAX_SONGS
    yms32 firstSong = 0;  // the default song, 0-based, below songCount
    AyMachine machine = AY_MACHINE_SPECTRUM;
    ymu32 notes = 0;  // AY_NOTE_TEXT_* of the author, misc and names
    AySong songs[AY_MAX_SONGS];

    // Block index (0 .. blockCount - 1) of song (0 .. songCount - 1),
    // resolved and clipped from the file; a default block (loads() false)
    // for any other numbers.
    AyBlock block(yms32 song, yms32 index) const;
};

// The messages of a file that cannot be read at all.
extern const char* const AY_TOO_SHORT;                // "AY file too short"
extern const char* const AY_NOT_AY;                   // "Not a ZXAY file"
extern const char* const AY_NOT_EMUL;                 // "AY file is not of type EMUL (Z80 code)"
extern const char* const AY_SONG_TABLE_OUTSIDE;       // "AY song table outside the file"
extern const char* const AY_FIRST_SONG_OUT_OF_RANGE;  // "AY default song out of range"
// The messages of a song that cannot start (AySong::fault).
extern const char* const AY_SONG_DATA_OUTSIDE;        // "AY song data outside the file"
extern const char* const AY_POINTS_MISSING;           // "AY song points (stack, init, interrupt) outside the file"
extern const char* const AY_BLOCK_LIST_OUTSIDE;       // "AY song block list outside the file"
extern const char* const AY_NO_BLOCKS;                // "AY song has no memory block"
extern const char* const AY_BLOCK_ZERO_LENGTH;        // "AY memory block of length 0"
extern const char* const AY_NO_BLOCK_INSIDE;          // "AY song has no memory block inside the file"

// True when bytes start with "ZXAY" (whatever the type after it, so that
// another container type gets its own message from the decoder).
bool probeAyFile(const ymu8* bytes, yms32 size);

// Decodes the file into out. Null on success, else one of the file
// messages above (out is then not valid). A song that cannot start keeps
// its fault and does not fail the file; blocks are cut and mended as
// AY.md §1.4 and §1.5 say, with their notes. The views point into bytes.
const char* decodeAyFile(const ymu8* bytes, yms32 size, AyData& out);

// "ZX AY" or "CPC AY".
const char* ayTypeText(AyMachine machine);

#endif
