// Loading of "MIX1", "YMT1" and "YMT2" files: fields, messages and the
// order of the checks.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>

#include "DecodedSongAccess.h"
#include "SampleSongFormatsFiles.h"
#include "SongPlayer.h"
#include "SongPlayerAccess.h"

using namespace samplefiles;

namespace {

// Each test gets a new player, but tests that loop load file after file into the same one, so a
// load must also replace or clear whatever the load before it left.
struct SampleSongLoad : ::testing::Test {
    std::unique_ptr<SongPlayer> song{new SongPlayer()};

    bool load(const Bytes& file) {
        return song->loadMemory(file.data(), static_cast<yms32>(file.size()));
    }
    // Call this right after a load that returned false. It looks at the fields of both formats
    // whatever the file was, so a failed tracker file must leave no mix data and a failed mix file
    // no sample table.
    void expectEmptyAfterFailure() {
        EXPECT_FALSE(isReady(*song));
        EXPECT_EQ(song->song.samples, nullptr);
        EXPECT_EQ(song->song.sampleCount, 0);
        EXPECT_STREQ(song->song.name, "");
        EXPECT_STREQ(song->song.type, "");
        EXPECT_STREQ(song->song.player, "");
        EXPECT_EQ(payloadOf<DigiMixData>(song->song).blocks, nullptr);
        EXPECT_EQ(payloadOf<DigiMixData>(song->song).samples, nullptr);
        EXPECT_EQ(song->song.bytes.get(), nullptr);
    }
};

// A small valid file whose one block covers all four samples. The failure cases start from it and
// spoil only what they name, so the message can be traced to that change.
MixFile oneBlockMix() {
    MixFile mix;
    mix.samples = {1, 2, 3, 4};
    mix.blocks = {{0, 4, 1, 22050}};
    return mix;
}

// ---------------------------------------------------------------- MIX1

struct MixFailure {
    const char* what;
    Bytes file;
    // Compared as a whole string, so the exact wording counts.
    const char* message;
};

// Where a case spoils two fields at once, the expected message shows which check runs first. The
// order is: sample size zero, then the block count, then a sample size too large for a signed
// 32-bit number.
std::vector<MixFailure> mixFailures() {
    std::vector<MixFailure> cases;
    MixFile m;

    Bytes shortFile = oneBlockMix().build();
    // Tag and signature take 4 + 8 = 12 bytes, so 11 is one too few to compare them.
    shortFile.resize(11);
    cases.push_back({"11 bytes", shortFile, "File too small"});

    Bytes badSignature = oneBlockMix().build();
    // The signature starts at offset 4, so offset 6 is its capital L. The tag stays intact, and
    // only the case of one letter differs.
    badSignature[6] = 'l';
    cases.push_back({"signature case", badSignature, "Not a valid YM format !"});

    m = oneBlockMix();
    m.sampleSize = 0;
    m.blockCount = 0;
    cases.push_back({"sample size 0 is tested before the block count", m.build(), "Invalid sampleSize"});

    m = oneBlockMix();
    m.blockCount = 0;
    cases.push_back({"block count 0", m.build(), "Invalid number of mixblocks"});

    m = oneBlockMix();
    // The builder's field has 64 bits, so this value is not taken for its "use the real count"
    // default of -1. It is written as four 0xFF bytes, which read as signed 32 bits are -1.
    m.blockCount = 0xFFFFFFFF;
    cases.push_back({"block count -1", m.build(), "Invalid number of mixblocks"});

    m = oneBlockMix();
    m.sampleSize = 0x80000000;
    m.blockCount = 0;
    cases.push_back({"sample size 2^31 is tested after the block count", m.build(),
                     "Invalid number of mixblocks"});

    m = oneBlockMix();
    // With a valid block count the same size now reaches its own check.
    m.sampleSize = 0x80000000;
    cases.push_back({"sample size 2^31", m.build(), "Invalid sampleSize"});

    // The comment runs to the end of the file: bytesLeft ends negative, yet
    // the sample size is judged first.
    Bytes unterminated = ByteBuilder()
                             .tagAndSignature("MIX1")
                             .u32(1)
                             .u32(0x80000000)
                             .u32(1)
                             .u32(0).u32(4).u16(1).u16(22050)
                             .text("n").text("a")
                             .raw({'c', 'c'})
                             .bytes;
    cases.push_back({"sample size 2^31 after a cut text", unterminated, "Invalid sampleSize"});

    Bytes oneShort = oneBlockMix().build();
    // The samples come last in the file, so this leaves 3 of the 4 bytes the header promises.
    oneShort.pop_back();
    cases.push_back({"sample data one byte short", oneShort, "File too small"});

    m = oneBlockMix();
    // The largest positive signed count passes the range check and has to be held against the file
    // length. At 12 bytes a block the table would need 25769803764 bytes; computed in signed 32
    // bits that product would wrap to -12 and seem to fit.
    m.blockCount = 0x7FFFFFFF;
    cases.push_back({"block table larger than the file", m.build(), "File too small"});

    m = oneBlockMix();
    // The second block would be read from the 12 bytes of "name" and "author" with their end
    // zeros. What remains, "comment" and the four samples, holds a single zero byte, too few to
    // end three texts.
    m.blockCount = 2;
    cases.push_back({"second block missing", m.build(), "File too small"});

    m = oneBlockMix();
    // With four samples, the first block starts at the end, the second lies beyond it and the
    // third has length 0. The count of 3 is valid in itself, but no block keeps any sample, which
    // is reported like a bad count.
    m.blocks = {{4, 10, 1, 22050}, {100, 1, 1, 22050}, {0, 0, 3, 22050}};
    cases.push_back({"no block has samples", m.build(), "Invalid number of mixblocks"});
    return cases;
}

TEST_F(SampleSongLoad, MixFailuresGiveTheirMessageAndLeaveNothing) {
    for (const MixFailure& c : mixFailures()) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(load(c.file));
        EXPECT_STREQ(song->getLastError(), c.message);
        expectEmptyAfterFailure();
    }
}

// Unsigned bytes become signed by subtracting 128: 0x80 gives 0, 0x00 gives -128 and 0xFF gives
// 127. When bit 0 of the attribute word is set, the same bytes are kept and read as -128, 0 and
// -1.
TEST_F(SampleSongLoad, MixSamplesAlwaysEndSigned) {
    struct Case {
        uint32_t attributeWord;
        int8_t expected[3];
    } cases[] = {
        {0, {0, -128, 127}},           // unsigned bytes around 128
        {1, {-128, 0, -1}},            // already signed
        {0xFFFFFFFE, {0, -128, 127}},  // only bit 0 counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributeWord);
        MixFile mix;
        mix.attributeWord = c.attributeWord;
        mix.samples = {0x80, 0x00, 0xFF};
        mix.blocks = {{0, 3, 0, 44100}};
        Bytes file = mix.build();
        file.push_back(0x55);  // bytes after the sample data are ignored
        ASSERT_TRUE(load(file)) << song->getLastError();
        EXPECT_STREQ(song->getLastError(), "");
        for (int i = 0; i < 3; ++i) EXPECT_EQ(int8_t(payloadOf<DigiMixData>(song->song).samples[i]), c.expected[i]);
        EXPECT_EQ(song->song.facts.kind, SongKind::Mix1);
        // No block has been entered yet: loading alone must not start block 0.
        EXPECT_EQ(digiMixOf(*song).blockIndex, -1);
        EXPECT_FALSE(song->isSeekable());
        EXPECT_STREQ(song->song.type, "MIX1");
        EXPECT_STREQ(song->song.player, "Digi-Mix driver.");
        EXPECT_STREQ(song->song.name, "name");
        EXPECT_STREQ(song->song.author, "author");
        EXPECT_STREQ(song->song.comment, "comment");
    }
}

// Clipping touches only start and length; repeat count and replay rate must come through as
// written. Blocks left without samples stay in the table as start 0, length 0, so the count and
// the positions of the others do not change.
TEST_F(SampleSongLoad, MixBlocksAreReadInOrderAndClippedToTheSamples) {
    MixFile mix;
    mix.samples = filled(100, 0);
    mix.blocks = {
        {10, 20, 3, 11025},           // inside
        {90, 50, 0, 44100},           // runs past the end
        {100, 5, 1, 8000},            // starts at the end
        {0xFFFFFFF0u, 0x20, 1, 100},  // start plus length wraps 32 bits
        {0, 0xFFFFFFFFu, 2, 65535},   // longer than everything
    };
    // For 100 samples, the block at 90 with length 50 keeps 100 - 90 = 10. In the fourth block,
    // 0xFFFFFFF0 + 0x20 wraps to 0x10, which would look like an end inside the samples, so the
    // start has to be judged by itself.
    const MixBlock expected[] = {
        {10, 20, 3, 11025}, {90, 10, 0, 44100}, {0, 0, 1, 8000}, {0, 0, 1, 100}, {0, 100, 2, 65535},
    };
    ASSERT_TRUE(load(mix.build())) << song->getLastError();
    // An assertion, because the loop below indexes five blocks and must not run on a shorter
    // table.
    ASSERT_EQ(payloadOf<DigiMixData>(song->song).blockCount, 5);
    for (int b = 0; b < 5; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(payloadOf<DigiMixData>(song->song).blocks[b].start, expected[b].start);
        EXPECT_EQ(payloadOf<DigiMixData>(song->song).blocks[b].length, expected[b].length);
        EXPECT_EQ(payloadOf<DigiMixData>(song->song).blocks[b].repeatCount, expected[b].repeatCount);
        EXPECT_EQ(payloadOf<DigiMixData>(song->song).blocks[b].replayFreq, expected[b].replayFreq);
    }
}

// ---------------------------------------------------------------- YMT1/YMT2

TrackerFile oneVoiceTracker(bool ymt2 = false) {
    // A valid file with one 8-byte sample and two frames. The first frame starts sample 0 and the
    // second goes on with it, so the frame data is 2 * 4 = 8 bytes.
    TrackerFile t;
    t.ymt2 = ymt2;
    t.samples = {{filled(8, 200), 8}};
    t.frames = {{{0, 63, 44100}}, {{KEEP, 63, 44100}}};
    return t;
}

struct TrackerFailure {
    const char* what;
    Bytes file;
    const char* message;
};

// As with the mix cases, some files break two rules to fix the order: the texts are read before
// the voice count is judged, and the voice count is judged before the frame count.
std::vector<TrackerFailure> trackerFailures() {
    std::vector<TrackerFailure> cases;
    TrackerFile t;
    Bytes file;

    file = oneVoiceTracker().build();
    // Offset 8 is the capital R of the signature, the fifth of its letters.
    file[8] = 'r';
    cases.push_back({"signature", file, "Not a valid YM format !"});

    // Header and name only: the author and comment are missing.
    file = ByteBuilder().tagAndSignature("YMT1").u16(9).u16(50).u32(0).u32(0).u16(0).u32(0).text("n").bytes;
    // The header also has 9 voices and 0 frames, each of which has a message of its own in the
    // cases below.
    cases.push_back({"texts cut off, before the voice check", file, "File too small"});

    t = oneVoiceTracker();
    // Only the size in the sample's header changes; the data stays at 8 bytes.
    t.samples[0].size = 5000;
    cases.push_back({"sample larger than the file", t.build(), "File too small"});

    t = oneVoiceTracker(true);
    // The size is followed by four more header bytes in "YMT2", so the length check is tried on
    // that layout too.
    t.samples[0].size = 5000;
    cases.push_back({"YMT2 sample larger than the file", t.build(), "File too small"});

    t = oneVoiceTracker();
    t.voiceCount = 9;
    // This count is refused by itself as well, so the voice message proves the order.
    t.frameCount = 0x80000000;
    cases.push_back({"9 voices, before the frame checks", t.build(), "Too many voices"});

    t = oneVoiceTracker();
    t.voiceCount = 0;
    t.frameCount = 0;
    cases.push_back({"no voices, before the frame checks", t.build(), "Invalid number of voices"});

    t = oneVoiceTracker();
    // The lowest count that is refused. With 8 voices of 4 bytes each, 2^26 frames would take 2^31
    // bytes, one more than a signed 32-bit number can hold.
    t.frameCount = 67108864;
    cases.push_back({"2^26 frames", t.build(), "Too many frames"});

    t = oneVoiceTracker();
    t.frameCount = 0xFFFFFFFF;
    cases.push_back({"frame count negative as signed", t.build(), "Too many frames"});

    t = oneVoiceTracker();
    t.frameCount = 0;
    cases.push_back({"no frames", t.build(), "No frames in file"});

    file = oneVoiceTracker().build();
    // The frames are the last thing in the file, so 7 of their 8 bytes remain.
    file.pop_back();
    cases.push_back({"frame data one byte short", file, "File too small"});

    t = oneVoiceTracker();
    t.voiceCount = 8;
    // One below the refused count: 67108863 * 32 = 2147483616 bytes still fits in signed 32 bits,
    // so the file has to fail on its missing data and not on the frame limit.
    t.frameCount = 67108863;
    cases.push_back({"largest frame count, data missing", t.build(), "File too small"});
    return cases;
}

TEST_F(SampleSongLoad, TrackerFailuresGiveTheirMessageAndLeaveNothing) {
    for (const TrackerFailure& c : trackerFailures()) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(load(c.file));
        EXPECT_STREQ(song->getLastError(), c.message);
        expectEmptyAfterFailure();
    }
}

TEST_F(SampleSongLoad, TrackerHeaderFieldsAndTexts) {
    for (bool ymt2 : {false, true}) {
        SCOPED_TRACE(ymt2);
        TrackerFile t = oneVoiceTracker(ymt2);
        t.frameRate = 25;
        // Frames count from 0, so this is the last of the two.
        t.loopFrame = 1;
        ASSERT_TRUE(load(t.build())) << song->getLastError();
        EXPECT_STREQ(song->getLastError(), "");
        EXPECT_EQ(song->song.facts.kind, SongKind::Tracker1);
        EXPECT_EQ(payloadOf<TrackerData>(song->song).voiceCount, 1);
        EXPECT_EQ(song->song.facts.frameCount, 2);
        EXPECT_EQ(song->song.facts.frameRate, 25);
        EXPECT_EQ(song->song.facts.loopFrame, 1);
        // Two frames at 25 a second last 2 * 1000 / 25 = 80 ms.
        EXPECT_EQ(song->durationMs(), 80u);
        EXPECT_TRUE(song->isSeekable());
        EXPECT_STREQ(song->song.type, ymt2 ? "YM-T2" : "YM-T1");
        EXPECT_STREQ(song->song.player, "Universal Tracker");
        EXPECT_STREQ(song->song.name, "name");
        EXPECT_STREQ(song->song.comment, "comment");
        EXPECT_TRUE(isReady(*song));
        EXPECT_FALSE(song->paused);
    }
}

TEST_F(SampleSongLoad, TrackerSampleTableAndRepeatLengths) {
    struct Case {
        bool ymt2;
        // The repeat length is written to the file only for "YMT2". The loaded value is the
        // smaller of that and the size, or the size itself for "YMT1".
        uint32_t size, repeatInFile, repeatLoaded;
    } cases[] = {
        {false, 300, 0, 300},  // "YMT1" repeats the whole sample
        {true, 300, 500, 300}, // cut down to the size
        {true, 300, 100, 100},
        {true, 300, 300, 300},
        {true, 0, 7, 0},       // no data, next header follows at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ymt2 << " " << c.size << " " << c.repeatInFile);
        TrackerFile t = oneVoiceTracker(c.ymt2);
        Bytes data(c.size);
        // As 7 is odd, any 256 bytes in a row all differ, so data copied from a shifted position
        // does not match.
        for (uint32_t i = 0; i < c.size; ++i) data[i] = static_cast<uint8_t>(i * 7);
        // The sample under test sits between two others, so a misread
        // header shifts everything after it.
        t.samples = {{{1, 2, 3}, 2}, {data, c.repeatInFile}, {{9, 8}, 1}};
        ASSERT_TRUE(load(t.build())) << song->getLastError();
        ASSERT_EQ(song->song.sampleCount, 3);
        const DrumOrInstrument& middle = song->song.samples[1];
        EXPECT_EQ(middle.size, c.size);
        EXPECT_EQ(middle.repeatLength, c.repeatLoaded);
        // An empty sample must have a null pointer, and there is nothing to compare.
        if (c.size == 0) {
            EXPECT_EQ(middle.data, nullptr);
        } else {
            ASSERT_NE(middle.data, nullptr);
            EXPECT_EQ(memcmp(middle.data, data.data(), c.size), 0);
        }
        // The first sample has 3 bytes and a repeat length of 2 in the file, which "YMT1" has no
        // field for, so there it becomes 3.
        EXPECT_EQ(song->song.samples[0].repeatLength, c.ymt2 ? 2u : 3u);
        ASSERT_EQ(song->song.samples[2].size, 2u);
        EXPECT_EQ(song->song.samples[2].data[0], 9);
        EXPECT_EQ(song->song.samples[2].data[1], 8);
        EXPECT_EQ(song->song.samples[2].repeatLength, c.ymt2 ? 1u : 2u);
        // The frames follow the table.
        EXPECT_EQ(payloadOf<TrackerData>(song->song).frames[0], 0);
        // With one voice a frame is 4 bytes, so byte 4 is the sample byte of the second frame.
        EXPECT_EQ(payloadOf<TrackerData>(song->song).frames[4], KEEP);
    }
}

// Bit 0 of the word marks interleaved frames in both formats. The top four bits are the frequency
// shift in "YMT2" only: 0x30000001 gives 3 there and 0 in "YMT1", and 0xF0000006 gives 15 without
// interleaving.
TEST_F(SampleSongLoad, TrackerAttributeWordAndFrequencyShift) {
    struct Case {
        bool ymt2;
        uint32_t word;
        bool interleaved;
        yms32 shift;
    } cases[] = {
        {true, 0x30000001, true, 3},
        {false, 0x30000001, true, 0},
        {true, 0xF0000006, false, 15},
        {false, 0x00000000, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ymt2 << " " << std::hex << c.word);
        TrackerFile t = oneVoiceTracker(c.ymt2);
        t.attributeWord = c.word;
        ASSERT_TRUE(load(t.build())) << song->getLastError();
        EXPECT_TRUE(song->isSeekable());
        // The separate frame buffer exists only when the frames had to be rearranged.
        EXPECT_EQ(song->song.rowFrames.get() != nullptr, c.interleaved);
        EXPECT_EQ(payloadOf<TrackerData>(song->song).frequencyShift, c.shift);
    }
}

TEST_F(SampleSongLoad, TrackerFramesEndFrameMajorEitherWay) {
    TrackerFile t;
    t.voiceCount = 8;
    t.samples = {{filled(4, 128), 4}};
    for (int f = 0; f < 3; ++f) {
        std::vector<Entry> frame;
        for (int v = 0; v < 8; ++v) {
            // Frame and voice are both part of every entry, so no two are alike: frame 2, voice 7
            // has frequency 0x2071. An entry put in the wrong place cannot go unseen.
            frame.push_back({uint8_t(f), uint8_t(v), uint16_t(0x1000 * f + 0x10 * v + 1)});
        }
        t.frames.push_back(frame);
    }
    // The builder returns plain frame order for word 0, so these 3 * 8 * 4 = 96 bytes are the
    // reference for both loads below.
    t.attributeWord = 0;
    const Bytes frameMajor = t.frameBytes();
    ASSERT_EQ(frameMajor.size(), 3u * 32u);
    for (uint32_t word : {0u, 1u}) {
        SCOPED_TRACE(word);
        t.attributeWord = word;
        Bytes file = t.build();
        ASSERT_TRUE(load(file)) << song->getLastError();
        EXPECT_TRUE(song->isSeekable());
        EXPECT_EQ(memcmp(payloadOf<TrackerData>(song->song).frames, frameMajor.data(), frameMajor.size()), 0);
        // Frame-major frames stay inside the song bytes, right after the
        // table; interleaved ones are rearranged into a buffer of their own.
        const ymu8* const inFile = song->song.bytes.get() + file.size() - frameMajor.size();
        EXPECT_EQ(payloadOf<TrackerData>(song->song).frames, word ? song->song.rowFrames.get() : inFile);
    }
}

TEST_F(SampleSongLoad, LoadAfterFailureHoldsOnlyTheNewSong) {
    TrackerFile broken = oneVoiceTracker(true);
    broken.name = "broken";
    // The first sample is complete and the second claims 400 bytes but has 3, so the load fails
    // with the table half read. The name and the first sample must be gone too.
    broken.samples.push_back({filled(3, 1), 3, 400});
    EXPECT_FALSE(load(broken.build()));
    expectEmptyAfterFailure();

    MixFile mix = oneBlockMix();
    mix.name = "second";
    ASSERT_TRUE(load(mix.build())) << song->getLastError();
    EXPECT_STREQ(song->song.name, "second");
    // A mix has no tracker sample table, so anything found here would be left from the broken
    // file.
    EXPECT_EQ(song->song.samples, nullptr);

    TrackerFile tracker = oneVoiceTracker();
    ASSERT_TRUE(load(tracker.build())) << song->getLastError();
    // The other direction: loading a tracker over a good mix must drop the mix's blocks and
    // samples.
    EXPECT_EQ(payloadOf<DigiMixData>(song->song).blocks, nullptr);
    EXPECT_EQ(payloadOf<DigiMixData>(song->song).samples, nullptr);
    EXPECT_EQ(song->song.sampleCount, 1);
}

}  // namespace
