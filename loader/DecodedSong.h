// A song file decoded into plain data, ready for an engine to play: the
// texts, the timing facts, the samples and the kind's own part (register
// frames, Digi-Mix blocks, or tracker frames) in a per-kind payload. Built
// by decodeSongFile; owns every byte it points at, except constant texts
// and the built-in drum set, and releases them in its destructor.
#ifndef CHIPTOON_DECODEDSONG_H
#define CHIPTOON_DECODEDSONG_H

#include <stdlib.h>

#include <memory>
#include <variant>

#include "AyFile.h"
#include "SndhHeader.h"
#include "ymTypes.h"

// Kind of the song; families: 0..4 register dumps, 32..33 tracker,
// 64..65 Digi-Mix, 96 SNDH (68000 programs), 128 AY (Z80 programs). Ym4, Tracker2 and Mix2 are produced by nothing ("YM4!"
// files are refused, "YMT2" plays as Tracker1) but stay, as the families'
// values are part of what the system defines.
enum class SongKind : yms32 {
    Ym2 = 0,
    Ym3 = 1,
    Ym4 = 2,
    Ym5 = 3,
    Ym6 = 4,
    Tracker1 = 32,
    Tracker2 = 33,
    Mix1 = 64,
    Mix2 = 65,
    Sndh = 96,
    Ay = 128,
};

inline bool isRegisterDumpKind(SongKind kind) { return kind >= SongKind::Ym2 && kind <= SongKind::Ym6; }
inline bool isTrackerKind(SongKind kind) { return kind == SongKind::Tracker1 || kind == SongKind::Tracker2; }
inline bool isDigiMixKind(SongKind kind) { return kind == SongKind::Mix1 || kind == SongKind::Mix2; }
inline bool isSndhKind(SongKind kind) { return kind == SongKind::Sndh; }
inline bool isAyKind(SongKind kind) { return kind == SongKind::Ay; }

// Tracker songs have 1 to this many voices.
const yms32 MAX_TRACKER_VOICES = 8;

// A drum of a register dump or an instrument of a tracker song: 8-bit
// levels, and for instruments the length of the tail that repeats.
struct DrumOrInstrument {
    const ymu8* data;  // null when size is 0
    ymu32 size;
    ymu32 repeatLength;
};

// One Digi-Mix block: a stretch of the sample data played repeatCount times.
struct MixBlock {
    ymu32 start;
    ymu32 length;
    ymu16 repeatCount;
    ymu16 replayFreq;
};

// What the handle reports of a song (duration, position, seeking). These
// outlive a load: a decode writes them in the order it reads them, and one
// that fails leaves those it had reached, the others as they were.
struct SongFacts {
    SongKind kind = SongKind::Ym2;
    yms32 frameCount = 0;
    yms32 frameRate = 0;
    yms32 loopFrame = 0;
    bool seekable = false;
};

// The payloads, one per family: what only songs of that family have. The
// engine that plays a song is chosen by its payload's type.

// Nothing decoded (an empty song object, or a decode that failed).
struct NoSongData {};

// Register dumps: frameCount rows of frameSize register bytes (14 or 16),
// in row order, for a chip at chipClock.
struct RegisterDumpData {
    ymu32 chipClock = 0;
    const ymu8* frames = nullptr;
    yms32 frameSize = 0;
};

// Tracker songs: frameCount rows of voiceCount 4-byte entries, in row order.
struct TrackerData {
    const ymu8* frames = nullptr;
    yms32 frameSize = 0;
    yms32 voiceCount = 0;
    yms32 frequencyShift = 0;  // steps are scaled by 2^shift
};

// Digi-Mix songs: blocks clipped to the samples, samples signed.
struct DigiMixData {
    const MixBlock* blocks = nullptr;
    yms32 blockCount = 0;
    const yms8* samples = nullptr;
};

// SNDH: the unpacked program (the song's bytes, loaded fresh for every
// track) and its header. The texts the handle names are NUL-terminated
// copies (Atari ST character set, bytes as in the file) in the song's
// textList; never null.
struct SndhData {
    SndhHeader header;
    const char* year = "";
    const char* ripper = "";
    const char* converter = "";
    const char* timerName = "";  // "A", "B", "C", "D" or "VBL"
    const char* rateText = "";   // the replay rate in Hz, decimal
    const char* trackFlags[SNDH_MAX_TRACKS] = {};  // per track (index 0 is track 1)
};

// AY (".ay", ZXAYEMUL): the decoded file (AyFile.h), its views and offsets
// into the song's bytes, which hold the Z80 code and data; the texts the
// handle shows are NUL-terminated trimmed copies (Latin-1, bytes as in the
// file) in the song's textList.

using SongPayload = std::variant<NoSongData, RegisterDumpData, TrackerData, DigiMixData, SndhData, AyData>;

// Memory from malloc, released with free when its owner goes.
struct FreeMemory {
    void operator()(void* memory) const { free(memory); }
};
template <typename T>
using MallocArray = std::unique_ptr<T[], FreeMemory>;

struct DecodedSong {
    SongFacts facts;

    // Texts live in bytes or are constants; never null.
    const char* name;
    const char* author;
    const char* comment;
    const char* type;
    const char* player;

    // Drums (register dumps; "YM2!" songs point at the built-in set) or
    // instruments (tracker songs).
    const DrumOrInstrument* samples = nullptr;
    yms32 sampleCount = 0;

    SongPayload payload;

    // Owned memory. bytes is the song file (unpacked), which the views
    // point into and which decoding may rewrite.
    MallocArray<ymu8> bytes;
    yms32 byteCount = 0;
    MallocArray<ymu8> rowFrames;              // frames, when stored interleaved
    MallocArray<DrumOrInstrument> sampleList; // samples, unless built in
    MallocArray<MixBlock> blockList;          // Digi-Mix blocks
    MallocArray<char> textList;               // NUL-terminated texts of an SNDH or AY file

    DecodedSong();
};

#endif
