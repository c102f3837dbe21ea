// Small records and constants shared by the song object, its engines and
// the loaders.
#ifndef CHIPTOON_SONGTYPES_H
#define CHIPTOON_SONGTYPES_H

#include "ymTypes.h"

// Kind of the loaded song; families: 0..4 register dumps, 32..33 tracker,
// 64..65 Digi-Mix.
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
};

inline bool isRegisterDumpKind(SongKind kind) {
    return kind >= SongKind::Ym2 && kind <= SongKind::Ym6;
}
inline bool isTrackerKind(SongKind kind) {
    return kind == SongKind::Tracker1 || kind == SongKind::Tracker2;
}
inline bool isDigiMixKind(SongKind kind) {
    return kind == SongKind::Mix1 || kind == SongKind::Mix2;
}

// Attribute bits of a song (held in a ymu32).
namespace SongAttributes {
enum : ymu32 {
    Interleaved = 1,    // frames stored register by register
    SignedSamples = 2,  // sample bytes are signed
    FourBitDrums = 4,   // drum samples hold 4-bit volume steps
    Seekable = 8,       // the song has a position
};
}

// One sample of a song; data is owned by the song object.
struct DrumSample {
    ymu32 size;
    ymu8* data;
    ymu32 repeatLength;  // looped tail length (tracker songs)
};

// One Digi-Mix block: a stretch of the sample data played repeatCount times.
struct MixBlock {
    ymu32 start;
    ymu32 length;
    ymu16 repeatCount;
    ymu16 replayFreq;
};

// State of one tracker voice.
struct TrackerVoice {
    const ymu8* sampleData;  // borrowed from the song's drums
    ymu32 sampleSize;
    ymu32 position;  // 16.16 fixed point byte index
    ymu32 repeatLength;
    yms32 volume;     // 0..63
    yms32 frequency;  // 0..65535
    yms32 loop;
    yms32 active;
};

#endif
