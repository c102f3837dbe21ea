// The decoder alone, without a song object: what a failed decode leaves in
// the timing facts (what the handle goes on reporting), and that a decoded
// song owns its bytes.
#include <gtest/gtest.h>

#include <string.h>

#include "DecodedSongAccess.h"
#include "KindDecoders.h"
#include "SampleSongFormatsFiles.h"
#include "SongDecoder.h"
#include "TestSongs.h"

namespace {

// Facts as a previous song left them; a decode overwrites them in the
// order it reads them, and a failure stops it there.
SongFacts previousFacts() {
    SongFacts facts;
    facts.kind = SongKind::Mix1;
    facts.frameCount = 7;
    facts.frameRate = 9;
    facts.loopFrame = 3;
    facts.seekable = true;
    return facts;
}

testsongs::Bytes cut(testsongs::Bytes bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

}  // namespace

TEST(SongDecoder, FailedDecodeKeepsTheFactsItReachedAndNoOthers) {
    testsongs::LongDump header;
    header.ym6 = false;
    header.frames = testsongs::quietFrames<16>(1);
    header.overrideFrameCount = true;
    header.frameCountField = 500;
    header.attributes = 8;  // seekable, not interleaved
    header.frameRate = 60;
    header.loopFrame = 4;
    samplefiles::TrackerFile nineVoices;
    nineVoices.voiceCount = 9;
    nineVoices.frameRate = 25;
    nineVoices.loopFrame = 1;
    nineVoices.frames = {{{0, 63, 1000}}, {{0, 63, 1000}}};
    samplefiles::MixFile noSamples;
    noSamples.blocks = {{0, 4, 1, 8000}};

    struct Case {
        const char* what;
        testsongs::Bytes file;
        const char* message;
        SongKind kind;
        yms32 frameCount, frameRate, loopFrame;
        bool seekable;
    } cases[] = {
        {"unknown tag", testsongs::ByteWriter().tag("RIFF").u32(0).bytes, "Unknown YM format !", SongKind::Mix1, 7, 9,
         3, true},
        {"YM2! tag only", testsongs::ByteWriter().tag("YM2!").bytes, "No frames in file", SongKind::Ym2, 0, 9, 3, true},
        {"YM3b of 7 bytes", cut(testsongs::makeShortDump("YM3b", testsongs::quietFrames<14>(1)), 7),
         "No frames in file", SongKind::Ym3, 0, 9, 3, true},
        // The kind of a "YM5!" file is set only after its texts.
        {"YM5! cut inside the header", cut(testsongs::makeLongDump(header), 30), "File too small", SongKind::Mix1,
         500, 60, 0, true},
        {"YM5! cut in its texts", cut(testsongs::makeLongDump(header), 36), "File too small", SongKind::Mix1, 500, 60,
         4, true},
        {"YMT1 with nine voices", nineVoices.build(), "Too many voices", SongKind::Tracker1, 2, 25, 1, false},
        {"MIX1 without samples", noSamples.build(), "Invalid sampleSize", SongKind::Mix1, 7, 9, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedSong song;
        song.facts = previousFacts();
        const char* message = decodeSongFile(c.file.data(), static_cast<yms32>(c.file.size()), song);
        ASSERT_NE(nullptr, message);
        EXPECT_STREQ(c.message, message);
        EXPECT_EQ(c.kind, song.facts.kind);
        EXPECT_EQ(c.frameCount, song.facts.frameCount);
        EXPECT_EQ(c.frameRate, song.facts.frameRate);
        EXPECT_EQ(c.loopFrame, song.facts.loopFrame);
        EXPECT_EQ(c.seekable, song.facts.seekable);
    }
}

TEST(SongDecoder, DecodedSongOwnsItsBytes) {
    testsongs::LongDump d;
    d.frames = testsongs::quietFrames<16>(2);
    d.frames[1][0] = 0x42;
    d.attributes = 0;  // frame-major: the frames are read where they lie
    d.drums = {{5, 6, 7}};
    d.name = "owned";
    testsongs::Bytes file = testsongs::makeLongDump(d);
    DecodedSong song;
    ASSERT_EQ(nullptr, decodeSongFile(file.data(), static_cast<yms32>(file.size()), song));
    memset(file.data(), 0xEE, file.size());
    EXPECT_STREQ("owned", song.name);
    EXPECT_EQ(0x42, payloadOf<RegisterDumpData>(song).frames[16]);
    ASSERT_EQ(1, song.sampleCount);
    ASSERT_EQ(3u, song.samples[0].size);
    EXPECT_EQ(7, song.samples[0].data[2]);
}

// Each kind's probe knows its own tag and no other, and needs all four bytes.
TEST(SongDecoder, EachProbeRecognisesItsOwnTagOnly) {
    const struct {
        const char* tag;
        bool (*probe)(const ymu8*, yms32);
    } kinds[] = {
        {"YM2!", probeYm2}, {"YM3!", probeYm3},     {"YM3b", probeYm3b}, {"YM4!", probeYm4}, {"YM5!", probeYm5},
        {"YM6!", probeYm6}, {"MIX1", probeDigiMix}, {"YMT1", probeYmt1}, {"YMT2", probeYmt2},
    };
    for (const auto& kind : kinds) {
        for (const auto& file : kinds) {
            const ymu8* bytes = reinterpret_cast<const ymu8*>(file.tag);
            EXPECT_EQ(kind.probe == file.probe, kind.probe(bytes, 4)) << kind.tag << " on " << file.tag;
        }
        EXPECT_FALSE(kind.probe(reinterpret_cast<const ymu8*>(kind.tag), 3)) << kind.tag << " cut to 3 bytes";
        const ymu8 lowerCase[] = {'y', 'm', '6', '!'};
        EXPECT_FALSE(kind.probe(lowerCase, 4)) << kind.tag;
    }
}
