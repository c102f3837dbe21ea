// Small, audible song files for the end-to-end tests of the front-ends.
#ifndef CHIPTOON_TESTS_ENDTOENDSONGS_H
#define CHIPTOON_TESTS_ENDTOENDSONGS_H

#include <string>
#include <vector>

#include "TestSongs.h"

namespace e2e {

enum : ymu32 {
    FRAME_RATE = 50,
    MIXER_TONE_A_ONLY = 0x3E,  // a set bit disables; only tone A is on
    LEVEL_LOUD = 12,
    ENVELOPE_UNTOUCHED = 0xFF,
    MIX_SIGNED_DATA = 1,  // "MIX1" attribute bit 0: sample bytes are signed
};

// A tone on channel A whose pitch moves every frame, so that any two
// stretches of the song differ.
template <size_t N>
std::vector<std::array<ymu8, N>> sweepFrames(size_t count) {
    std::vector<std::array<ymu8, N>> frames(count);
    for (size_t f = 0; f < count; ++f) {
        const ymu32 period = 120 + ymu32(f * 37 % 500);
        frames[f].fill(0);
        frames[f][0] = ymu8(period);
        frames[f][1] = ymu8(period >> 8);
        frames[f][7] = MIXER_TONE_A_ONLY;
        frames[f][8] = LEVEL_LOUD;
        frames[f][13] = ENVELOPE_UNTOUCHED;
    }
    return frames;
}

inline testsongs::Bytes ym3Song(size_t frames) {
    return testsongs::makeShortDump("YM3!", sweepFrames<14>(frames));
}

inline testsongs::Bytes ym6Song(size_t frames, const std::string& name, const std::string& author,
                                const std::string& comment, ymu32 frameRate = FRAME_RATE) {
    testsongs::LongDump dump;
    dump.frameRate = frameRate;
    dump.frames = sweepFrames<16>(frames);
    dump.name = name;
    dump.author = author;
    dump.comment = comment;
    return testsongs::makeLongDump(dump);
}

struct MixBlockFields {
    ymu32 start;
    ymu32 length;
    ymu32 repeatCount;
    ymu32 replayFreq;
};

// A "MIX1" song over signed sample bytes forming a rising saw.
inline testsongs::Bytes mix1Song(size_t sampleBytes, const std::vector<MixBlockFields>& blocks,
                                 const std::string& name = "digi name") {
    testsongs::ByteWriter w;
    w.tag("MIX1").signature();
    w.u32(MIX_SIGNED_DATA).u32(ymu32(sampleBytes)).u32(ymu32(blocks.size()));
    for (const MixBlockFields& block : blocks) {
        w.u32(block.start).u32(block.length).u16(block.repeatCount).u16(block.replayFreq);
    }
    w.text(name).text("digi author").text("digi comment");
    for (size_t i = 0; i < sampleBytes; ++i) {
        w.u8(ymu32(i * 5 % 200));
    }
    return w.bytes;
}

// A one-voice "YMT1" song: every frame restarts one looping sample.
inline testsongs::Bytes ymt1Song(size_t frames) {
    const ymu32 SAMPLE_BYTES = 256;
    const ymu32 LOOP_AND_FULL_VOLUME = 0x40 | 63;
    const ymu32 REPLAY_FREQ = 8000;
    testsongs::ByteWriter w;
    w.tag("YMT1").signature();
    w.u16(1).u16(FRAME_RATE).u32(ymu32(frames)).u32(0).u16(1).u32(0);
    w.text("tracker name").text("tracker author").text("tracker comment");
    w.u16(SAMPLE_BYTES);
    for (ymu32 i = 0; i < SAMPLE_BYTES; ++i) {
        w.u8(i < SAMPLE_BYTES / 2 ? 40 : 216);
    }
    for (size_t f = 0; f < frames; ++f) {
        w.u8(f % 8 == 0 ? 0 : 0xFF).u8(LOOP_AND_FULL_VOLUME).u16(REPLAY_FREQ + ymu32(f % 8) * 500);
    }
    return w.bytes;
}

}  // namespace e2e

#endif
