// Loading register-dump songs: messages, frame counts, drums, texts,
// de-interleaving and what a load leaves in the song object.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <string.h>

#include <string>
#include <vector>

#include "DecodedSongAccess.h"
#include "BuiltinDrums.h"
#include "SongPlayer.h"
#include "SongPlayerAccess.h"
#include "TestSongs.h"
#include "songHandle.h"

using namespace testsongs;

namespace {

// Checks how register-dump songs are loaded, from the tag and header down to drums, texts and
// frames. Each test builds a file image with makeShortDump, makeLongDump or raw bytes, often
// damages one spot, loads it and then looks at the error text or at the song object behind the
// player. Long dumps have a 34-byte header, followed by the drums, the three texts and the frames,
// and the cut lengths and patched offsets rely on that order. Some tests load into the same player
// twice, so that leftovers of the first load would show.
bool load(SongPlayer& song, const Bytes& file) {
    return song.loadMemory(file.data(), static_cast<yms32>(file.size()));
}

// A dump that loads as it is, with one frame of 16 registers; the failing cases change one thing
// in it, so the message can be traced to that change.
LongDump oneFrameSong() {
    LongDump d;
    d.frames = quietFrames<16>(1);
    return d;
}

Bytes withLength(Bytes bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

Bytes longDumpWith(void (*change)(LongDump&)) {
    LongDump d = oneFrameSong();
    change(d);
    return makeLongDump(d);
}

}  // namespace

// The limits sit one byte from a good file: a "YM3!" frame needs 4 + 14 = 18 bytes, so 17 fail,
// and "YM3b" has 4 more for the loop frame, so 21 of 22 fail. Long dumps are cut at 30 and 34
// bytes, inside and right after the header.
TEST(RegisterDumpLoader, FailureMessages) {
    const Bytes goodYm6 = makeLongDump(oneFrameSong());
    Bytes caseChangedSignature = goodYm6;
    caseChangedSignature[10] = 'n';  // "PeLoRin!"
    Bytes hugeDrum = longDumpWith([](LongDump& d) { d.drums = {{1, 2, 3}}; });
    // The drum size is a big-endian 32-bit number right after the 34-byte header, so its top byte
    // turns 3 into 0x80000003, which a signed size would see as negative.
    hugeDrum[34] = 0x80;  // drum size 0x80000003
    Bytes tooManyFrames = longDumpWith([](LongDump& d) {
        d.overrideFrameCount = true;
        // 134217728 frames of 16 bytes are 2^31 bytes, one more than a signed 32-bit number can
        // hold.
        d.frameCountField = 134217728;
    });
    // The cut leaves the header and the first 20 letters of the name, so no closing zero is left
    // in the file.
    Bytes unterminatedText = withLength(longDumpWith([](LongDump& d) {
        d.frames.clear();
        d.name = "just a name that runs to the end";
        d.author = "";
        d.comment = "";
    }), 34 + 20);

    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"3 bytes", {'Y', 'M', '2'}, "File too small"},
        {"YM2! tag only", ByteWriter().tag("YM2!").bytes, "No frames in file"},
        {"YM3! one byte short of a frame", withLength(makeShortDump("YM3!", quietFrames<14>(1)), 17),
         "No frames in file"},
        {"YM3b without a whole frame", withLength(makeShortDump("YM3b", quietFrames<14>(1)), 21),
         "No frames in file"},
        {"YM4!", ByteWriter().tag("YM4!").signature().u32(0).bytes, "No more YM4! support. Use YM5! format."},
        {"unknown tag", ByteWriter().tag("RIFF").u32(0).bytes, "Unknown YM format !"},
        {"YM5! of 11 bytes", withLength(goodYm6, 11), "File too small"},
        {"signature case", caseChangedSignature, "Not a valid YM format !"},
        {"cut inside the header", withLength(goodYm6, 30), "File too small"},
        {"header only", withLength(goodYm6, 34), "File too small"},
        {"drum size of 2^31 or more", hugeDrum, "To big drumtab"},
        {"drum larger than the file", withLength(longDumpWith([](LongDump& d) { d.drums = {Bytes(40, 1)}; }), 34 + 4 + 20),
         "File too small"},
        {"text without its end", unterminatedText, "File too small"},
        {"too many frames", tooManyFrames, "Too many frames"},
        {"frames one byte short", withLength(goodYm6, goodYm6.size() - 1), "File too small"},
        {"frame rate 0", longDumpWith([](LongDump& d) { d.frameRate = 0; }), "Invalid frame rate"},
        {"frame rate above the output rate", longDumpWith([](LongDump& d) { d.frameRate = 44101; }),
         "Invalid frame rate"},
    };
    for (const Case& c : cases) {
        SongPlayer song;
        EXPECT_FALSE(load(song, c.file)) << c.what;
        EXPECT_STREQ(c.message, song.getLastError()) << c.what;
        // After a refusal the song must be empty again: no file bytes, no title and no drum table,
        // however far the loader had come.
        EXPECT_FALSE(isReady(song)) << c.what;
        EXPECT_EQ(nullptr, song.song.bytes.get()) << c.what;
        EXPECT_STREQ("", song.song.name) << c.what;
        EXPECT_EQ(nullptr, song.song.samples) << c.what;
    }
}

TEST(RegisterDumpLoader, FileErrors) {
    SongPlayer song;
    EXPECT_FALSE(song.loadFile("/nonexistent/song.ym"));
    EXPECT_STREQ("File not Found", song.getLastError());

    char path[] = "/tmp/chiptoon-loaderXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const Bytes file = makeShortDump("YM3!", quietFrames<14>(2));
    ASSERT_EQ(static_cast<ssize_t>(file.size()), write(fd, file.data(), file.size()));
    close(fd);
    EXPECT_TRUE(song.loadFile(path)) << song.getLastError();
    EXPECT_EQ(2, song.song.facts.frameCount);
    // Opening with "wb" cuts the file to 0 bytes: it can still be opened, so the error differs
    // from the missing file's.
    FILE* empty = fopen(path, "wb");
    fclose(empty);
    EXPECT_FALSE(song.loadFile(path));
    EXPECT_STREQ("File too small", song.getLastError());
    unlink(path);
}

TEST(RegisterDumpLoader, HeaderlessKindsFrameCountsAndTexts) {
    // Frames are the whole 14-byte groups after the tag and a rest is dropped: 31 - 4 = 27 bytes
    // give 1 frame, 32 - 4 = 28 give 2. "YM3b" also loses 4 bytes at the end, so 35 - 8 = 27 is 1
    // frame again.
    struct Case {
        const char* tag;
        size_t fileSize;
        yms32 frames;
        SongKind kind;
        const char* comment;
        const char* type;
    } cases[] = {
        {"YM2!", 18, 1, SongKind::Ym2, "Converted by Pelorin.", "YM 2"},
        {"YM2!", 31, 1, SongKind::Ym2, "Converted by Pelorin.", "YM 2"},
        {"YM3!", 32, 2, SongKind::Ym3, "", "YM 3"},
        {"YM3b", 22, 1, SongKind::Ym3, "", "YM 3b (loop)"},
        {"YM3b", 35, 1, SongKind::Ym3, "", "YM 3b (loop)"},
    };
    for (const Case& c : cases) {
        Bytes file(c.fileSize, 0);
        memcpy(file.data(), c.tag, 4);
        SongPlayer song;
        ASSERT_TRUE(load(song, file)) << c.tag << " " << c.fileSize << ": " << song.getLastError();
        EXPECT_EQ(c.frames, song.song.facts.frameCount) << c.tag << " " << c.fileSize;
        EXPECT_EQ(c.kind, song.song.facts.kind);
        EXPECT_EQ(14, payloadOf<RegisterDumpData>(song.song).frameSize);
        EXPECT_EQ(50, song.song.facts.frameRate);
        EXPECT_EQ(2000000u, payloadOf<RegisterDumpData>(song.song).chipClock);
        // "YM2!" songs play the built-in drums; the others have none.
        const bool ym2 = c.kind == SongKind::Ym2;
        EXPECT_EQ(ym2 ? BUILTIN_DRUM_COUNT : 0, song.song.sampleCount);
        EXPECT_EQ(ym2 ? builtinDrumSet : nullptr, song.song.samples);
        EXPECT_TRUE(song.song.facts.seekable);
        EXPECT_EQ(song.song.rowFrames.get(), payloadOf<RegisterDumpData>(song.song).frames) << "de-interleaved";
        SongInfo info;
        song.getInfo(&info);
        EXPECT_STREQ("Unknown", info.name);
        EXPECT_STREQ("Unknown", info.author);
        EXPECT_STREQ(c.comment, info.comment);
        EXPECT_STREQ(c.type, info.type);
        EXPECT_STREQ("YM-Chip driver.", info.player);
    }
}

// Four different byte values show any mix-up in their order. The number lies far beyond the single
// frame, and the loader is expected to keep it as read.
TEST(RegisterDumpLoader, Ym3bLoopFrameIsLittleEndian) {
    Bytes file = makeShortDump("YM3b", quietFrames<14>(1), 0x04030201);
    SongPlayer song;
    ASSERT_TRUE(load(song, file));
    EXPECT_EQ(0x04030201, song.song.facts.loopFrame);
}

// Value r * 2 + f is different in each cell. Register 3 of frame 1 holds 7; it sits at offset 4 +
// 3 * 2 + 1 = 11 in the file and at 14 + 3 = 17 once the rows are built.
TEST(RegisterDumpLoader, DeInterleavesStreamsIntoRows) {
    std::vector<Frame14> frames(2);
    for (int r = 0; r < 14; r++) {
        frames[0][r] = static_cast<ymu8>(r * 2);
        frames[1][r] = static_cast<ymu8>(r * 2 + 1);
    }
    const Bytes file = makeShortDump("YM3!", frames);
    EXPECT_EQ(0, file[4]);
    EXPECT_EQ(1, file[5]) << "stream 0 of frame 1 follows stream 0 of frame 0 in the file";
    SongPlayer song;
    ASSERT_TRUE(load(song, file));
    EXPECT_EQ(song.song.rowFrames.get(), payloadOf<RegisterDumpData>(song.song).frames);
    for (int f = 0; f < 2; f++)
        for (int r = 0; r < 14; r++) EXPECT_EQ(frames[f][r], payloadOf<RegisterDumpData>(song.song).frames[f * 14 + r]) << f << "," << r;
}

TEST(RegisterDumpLoader, LongDumpHeaderFieldsAndAttributes) {
    LongDump d;
    d.ym6 = false;
    d.frames = quietFrames<16>(3);
    // Register 0 of frame 1: in interleaved frame data it is the second byte, and after loading it
    // must be at index 16.
    d.frames[1][0] = 0x42;
    d.attributes = 1 | 2 | 4 | 16;  // interleaved, signed, 4-bit drums, unknown bit
    d.chipClock = 1773400;
    d.frameRate = 60;
    d.loopFrame = 2;
    d.extra = {9, 9, 9};
    d.name = "Song";
    d.author = "";
    d.comment = "100% chip";
    SongPlayer song;
    ASSERT_TRUE(load(song, makeLongDump(d))) << song.getLastError();
    EXPECT_EQ(SongKind::Ym5, song.song.facts.kind);
    EXPECT_EQ(3, song.song.facts.frameCount);
    EXPECT_EQ(2, song.song.facts.loopFrame);
    EXPECT_EQ(60, song.song.facts.frameRate);
    EXPECT_EQ(1773400u, payloadOf<RegisterDumpData>(song.song).chipClock);
    EXPECT_EQ(16, payloadOf<RegisterDumpData>(song.song).frameSize);
    EXPECT_TRUE(song.song.facts.seekable);
    EXPECT_EQ(song.song.rowFrames.get(), payloadOf<RegisterDumpData>(song.song).frames) << "de-interleaved";
    EXPECT_EQ(0x42, payloadOf<RegisterDumpData>(song.song).frames[16]);
    SongInfo info;
    song.getInfo(&info);
    EXPECT_STREQ("Song", info.name);
    EXPECT_STREQ("", info.author);
    EXPECT_STREQ("100% chip", info.comment);
    EXPECT_STREQ("YM 5", info.type);
    // 3 frames at 60 per second are 3 x 1000 / 60 = 50 ms.
    EXPECT_EQ(50, info.durationMs);

    // Stored frame-major: played as stored, no rearrangement.
    d.ym6 = true;
    d.attributes = 0;
    SongPlayer frameMajor;
    ASSERT_TRUE(load(frameMajor, makeLongDump(d)));
    EXPECT_STREQ("YM 6", frameMajor.song.type);
    EXPECT_TRUE(frameMajor.song.facts.seekable);
    EXPECT_EQ(0x42, payloadOf<RegisterDumpData>(frameMajor.song).frames[16]);
    EXPECT_EQ(nullptr, frameMajor.song.rowFrames.get());
}

TEST(RegisterDumpLoader, DrumTable) {
    LongDump d = oneFrameSong();
    // The empty drum in the middle must keep its place, or the third would move to index 1.
    // Attribute 4 marks 4-bit drums: only the low half of a byte counts, so 0x13 is step 3. The
    // steps are not linear, with 7 giving 12 and 15 giving 255.
    d.drums = {{0x00, 0x0F, 0x13}, {}, {7, 8}};
    d.attributes = 1 | 4;
    SongPlayer song;
    ASSERT_TRUE(load(song, makeLongDump(d))) << song.getLastError();
    ASSERT_EQ(3, song.song.sampleCount);
    ASSERT_EQ(3u, song.song.samples[0].size);
    EXPECT_EQ(0, song.song.samples[0].data[0]);
    EXPECT_EQ(255, song.song.samples[0].data[1]);
    EXPECT_EQ(2, song.song.samples[0].data[2]) << "upper four bits are ignored";
    EXPECT_EQ(0u, song.song.samples[1].size);
    EXPECT_EQ(nullptr, song.song.samples[1].data);
    ASSERT_EQ(2u, song.song.samples[2].size);
    EXPECT_EQ(12, song.song.samples[2].data[0]) << "4-bit step 7";
    EXPECT_EQ(0u, song.song.samples[2].repeatLength);

    d.attributes = 1;
    SongPlayer plain;
    ASSERT_TRUE(load(plain, makeLongDump(d)));
    EXPECT_EQ(0x13, plain.song.samples[0].data[2]) << "8-bit drums are kept as they are";
}

TEST(RegisterDumpLoader, FrameDataEndingAtTheFileEndLoads) {
    // Together with the case of frames one byte short, this fixes the limit: the last frame byte
    // may be the last byte of the file.
    const Bytes file = makeLongDump(oneFrameSong());
    SongPlayer song;
    EXPECT_TRUE(load(song, file));
}

TEST(RegisterDumpLoader, FailedLoadThenGoodLoadHoldsOnlyTheSecondSong) {
    // The first song has a drum and fails on its frame rate of 0; the name and the drum of 2 bytes
    // below must be the only ones left.
    LongDump bad = oneFrameSong();
    bad.drums = {{1, 2, 3}};
    bad.frameRate = 0;
    LongDump good = oneFrameSong();
    good.name = "second";
    good.drums = {{4, 5}};
    SongPlayer song;
    EXPECT_FALSE(load(song, makeLongDump(bad)));
    ASSERT_TRUE(load(song, makeLongDump(good))) << song.getLastError();
    EXPECT_STREQ("second", song.song.name);
    ASSERT_EQ(1, song.song.sampleCount);
    EXPECT_EQ(2u, song.song.samples[0].size);
    EXPECT_EQ(4, song.song.samples[0].data[0]);
}

TEST(RegisterDumpLoader, LoadMemoryCopiesTheCallersBlock) {
    LongDump d = oneFrameSong();
    // Without interleaving the frames are played as stored, so a kept pointer to the caller's
    // memory would show up as 0xEE in register 0.
    d.attributes = 0;
    d.frames[0][0] = 0x55;
    Bytes file = makeLongDump(d);
    SongPlayer song;
    ASSERT_TRUE(load(song, file));
    file.assign(file.size(), 0xEE);
    playFrame(song);
    EXPECT_EQ(0x55, song.chip.readRegister(0));

    EXPECT_FALSE(song.loadMemory(nullptr, -1));
    EXPECT_STREQ("MALLOC Error", song.getLastError());
    EXPECT_FALSE(song.loadMemory(nullptr, 0));
    EXPECT_STREQ("File too small", song.getLastError());
}

TEST(RegisterDumpLoader, ZeroFrameLongDumpLoads) {
    LongDump d;
    Bytes file = makeLongDump(d);
    file.push_back(0);
    SongPlayer song;
    ASSERT_TRUE(load(song, file)) << song.getLastError();
    EXPECT_EQ(0, song.song.facts.frameCount);
    EXPECT_EQ(0u, song.durationMs());
}

// A "YM5!"/"YM6!" load that fails keeps the frame count and frame rate it
// had read, so the duration tells them; counts of 2^31 or more, which a
// signed count cannot hold, are kept as 0.
TEST(RegisterDumpLoader, FailedLongDumpKeepsTheFrameCountAndRateItRead) {
    // The count goes into the header field alone, while the image holds one frame unless change
    // replaces it. change runs last, so it can override the settings made here.
    const auto claiming = [](ymu32 frames, ymu32 rate, void (*change)(LongDump&)) {
        LongDump d = oneFrameSong();
        d.overrideFrameCount = true;
        d.frameCountField = frames;
        d.frameRate = rate;
        if (change) change(d);
        return makeLongDump(d);
    };
    const auto noChange = static_cast<void (*)(LongDump&)>(nullptr);
    Bytes hugeDrum = claiming(500, 50, [](LongDump& d) { d.drums = {{1, 2, 3}}; });
    hugeDrum[34] = 0x80;  // drum size 0x80000003

    // 500 frames at 50 per second are 10000 ms. Offset 20 lies before the frame rate in the header
    // and 30 after it, so the shorter cut gives 0. 134217728 x 1000 leaves 1073741824 modulo 2^32,
    // and divided by 50 that is 21474836. 100 frames at 44101 give 2 ms after rounding down.
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
        int32_t durationMs;
    } cases[] = {
        {"cut before the frame rate", withLength(claiming(500, 50, noChange), 20), "File too small", 0},
        {"cut inside the header", withLength(claiming(500, 50, noChange), 30), "File too small", 10000},
        {"header only", withLength(claiming(500, 25, noChange), 34), "File too small", 20000},
        {"drum size of 2^31 or more", hugeDrum, "To big drumtab", 10000},
        {"drum larger than the file",
         withLength(claiming(500, 50, [](LongDump& d) { d.drums = {Bytes(40, 1)}; }), 34 + 4 + 20), "File too small",
         10000},
        {"cut inside the texts", withLength(claiming(500, 50, noChange), 34 + 3), "File too small", 10000},
        {"frames past the end", claiming(500, 50, noChange), "File too small", 10000},
        // The duration is count x 1000 / rate in unsigned 32-bit arithmetic.
        {"too many frames", claiming(134217728, 50, noChange), "Too many frames", 21474836},
        {"2^31 frames", claiming(0x80000000u, 50, noChange), "Too many frames", 0},
        {"2^32 - 1 frames", claiming(0xFFFFFFFFu, 50, noChange), "Too many frames", 0},
        {"frame rate 0", claiming(1, 0, noChange), "Invalid frame rate", 0},
        {"frame rate above the output rate",
         claiming(100, 44101, [](LongDump& d) { d.frames = quietFrames<16>(100); }), "Invalid frame rate", 2},
    };
    // A song loaded before must not show through either.
    const Bytes before = makeShortDump("YM3!", quietFrames<14>(150));
    for (const Case& c : cases) {
        for (bool ym6 : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (ym6 ? ", YM6!" : ", YM5!"));
            Bytes file = c.file;
            // Byte 2 is the digit in the tag, so one image serves both formats.
            file[2] = ym6 ? '6' : '5';
            SongHandle song = songCreate();
            // 150 frames at 50 per second make 3000 ms, which no case expects, so a leftover
            // duration would be noticed.
            ASSERT_EQ(1, songLoadMemory(song, before.data(), static_cast<int32_t>(before.size())));
            EXPECT_EQ(0, songLoadMemory(song, file.data(), static_cast<int32_t>(file.size())));
            EXPECT_STREQ(c.message, songGetLastError(song));
            SongInfo info;
            songGetInfo(song, &info);
            EXPECT_EQ(c.durationMs, info.durationMs);
            EXPECT_EQ(c.durationMs / 1000, info.durationSec);
            songDestroy(song);
        }
    }
}
