// The song object: states, render pacing, position, duration and seek,
// and the handle interface's guards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../loader/SampleSongFormatsFiles.h"
#include "SongPlayer.h"
#include "SongPlayerAccess.h"
#include "TestSongs.h"
#include "songHandle.h"

using namespace testsongs;

namespace {

// Drives a SongPlayer directly and through the songHandle functions, using small song files built
// in memory. Most tests load a file through this holder or a handle, render blocks of 4096
// samples, then look at the return value, the buffer and the frame player's currentFrame and
// slotPosition. Those two counters carry over from call to call, so expected frame counts depend
// on the renders before them. The holder checks its load with EXPECT, so a failed load is reported
// but the test body still runs.
struct LoadedSong {
    SongPlayer song;
    explicit LoadedSong(const Bytes& file) {
        EXPECT_TRUE(song.loadMemory(file.data(), static_cast<yms32>(file.size()))) << song.getLastError();
    }
};

// The tests rely on these songs running at 50 frames a second: a frame lasts 20 ms, or 44100 / 50
// = 882 output samples.
Bytes ym3Song(size_t frames) { return makeShortDump("YM3!", quietFrames<14>(frames)); }

// True for an empty vector as well, so callers pass a buffer that has a size.
bool allZero(const std::vector<ymsample>& samples) {
    for (ymsample s : samples)
        if (s != 0) return false;
    return true;
}

}  // namespace

TEST(SongPlayer, EmptyObjectRendersSilenceAndKeepsGoing) {
    SongPlayer song;
    // Filled with 7 beforehand, so zeros afterwards prove that render wrote the silence itself and
    // did not just leave the buffer alone.
    std::vector<ymsample> buffer(100, 7);
    EXPECT_EQ(1, song.render(buffer.data(), 100));
    EXPECT_TRUE(allZero(buffer));
    EXPECT_EQ(0u, song.positionMs());
    EXPECT_EQ(0u, song.durationMs());
}

TEST(SongPlayer, LoadLeavesSongPlayingAndPauseStopSilence) {
    LoadedSong loaded(ym3Song(200));
    SongPlayer& song = loaded.song;
    EXPECT_TRUE(isReady(song));
    EXPECT_FALSE(song.paused);
    EXPECT_STREQ("", song.getLastError());

    std::vector<ymsample> buffer(4096);
    EXPECT_EQ(1, song.render(buffer.data(), 4096));
    EXPECT_FALSE(allZero(buffer)) << "a fresh chip sounds its constant level through the filters";
    // A frame is counted when its slot of 882 samples is full: 4096 samples fill 4 slots (3528)
    // and leave 568 in the fifth.
    EXPECT_EQ(4, framePlayerOf(song).currentFrame);

    song.pause();
    buffer.assign(4096, 7);
    EXPECT_EQ(1, song.render(buffer.data(), 4096));
    EXPECT_TRUE(allZero(buffer));
    EXPECT_EQ(4, framePlayerOf(song).currentFrame) << "pause keeps the position";

    // Still 568 here, because the paused render above consumed no samples of the slot.
    const yms32 slotPosition = framePlayerOf(song).slotPosition;
    song.stop();
    EXPECT_EQ(0u, song.positionMs());
    EXPECT_EQ(slotPosition, framePlayerOf(song).slotPosition) << "stop leaves the frame slot alone";
    song.play();
    song.render(buffer.data(), 4096);
    // The slot kept 568 samples, so 568 + 4096 = 4664 completes 5 slots of 882, where a song with
    // an empty slot would complete 4.
    EXPECT_EQ(5, framePlayerOf(song).currentFrame) << "play after stop starts at frame 0 again (a call that plays five)";
}

// Three frames are 3 * 882 = 2646 samples, so the song runs out inside the first block of 4096.
// The return value turns 0 only on the call after that.
TEST(SongPlayer, EndedSongStaysSilentUntilReloaded) {
    const Bytes file = ym3Song(3);
    LoadedSong loaded(file);
    SongPlayer& song = loaded.song;
    std::vector<ymsample> buffer(4096);
    EXPECT_EQ(1, song.render(buffer.data(), 4096)) << "the call that ends the song still returns 1";
    EXPECT_TRUE(song.ended);
    EXPECT_EQ(0, song.render(buffer.data(), 4096));
    // None of these calls, in this order, may clear the ended state; a seek to 0 is not a restart.
    // Loading again does clear it, as checked at the end, and so does selecting a valid track,
    // which has its own test below.
    song.play();
    song.stop();
    song.seekMs(0);
    song.play();
    buffer.assign(4096, 7);
    EXPECT_EQ(0, song.render(buffer.data(), 4096));
    EXPECT_TRUE(allZero(buffer));
    ASSERT_TRUE(song.loadMemory(file.data(), static_cast<yms32>(file.size())));
    EXPECT_EQ(1, song.render(buffer.data(), 4096));
}

TEST(SongPlayer, LoopModeNeverEnds) {
    LoadedSong loaded(ym3Song(3));
    loaded.song.setLoopMode(true);
    std::vector<ymsample> buffer(4096);
    // Ten blocks are 40960 samples, about 46 frames, so the 3-frame song wraps many times. ASSERT
    // stops at the first call that reports an end.
    for (int i = 0; i < 10; i++) ASSERT_EQ(1, loaded.song.render(buffer.data(), 4096));
    EXPECT_FALSE(loaded.song.ended);
}

TEST(SongPlayer, FramePacingAcrossCalls) {
    LoadedSong loaded(ym3Song(1000));
    SongPlayer& song = loaded.song;
    std::vector<ymsample> buffer(4096);
    EXPECT_EQ(1, song.render(buffer.data(), 0));
    EXPECT_EQ(0, framePlayerOf(song).currentFrame) << "a count of 0 plays no frame";

    // The running total of completed slots is floor(4096 * n / 882): 4, 9, 13, 18, 23, 27, 32, 37,
    // 41, 46. The entries are the differences between neighbours. Dropping the partly filled slot
    // between calls would give 4 every time.
    const int expected[] = {4, 5, 4, 5, 5, 4, 5, 5, 4, 5};
    for (int framesInCall : expected) {
        const yms32 before = framePlayerOf(song).currentFrame;
        song.render(buffer.data(), 4096);
        EXPECT_EQ(framesInCall, framePlayerOf(song).currentFrame - before);
    }
}

// Loading does not reset slotPosition, so a slot position from a slow song can lie beyond the
// whole slot of a faster one. Taking slot length minus position without a check would then give a
// negative count: 110 - 568.
TEST(SongPlayer, ShorterFrameSlotAfterLoadStaysInsideBuffer) {
    LoadedSong loaded(ym3Song(100));
    SongPlayer& song = loaded.song;
    std::vector<ymsample> buffer(4096);
    song.render(buffer.data(), 4096);
    // 4096 - 4 * 882 = 568, the leftover that the next song inherits.
    ASSERT_EQ(568, framePlayerOf(song).slotPosition);

    LongDump fast;
    fast.frames = quietFrames<16>(100);
    fast.frameRate = 400;  // 110 samples a frame, shorter than the slot left over
    const Bytes file = makeLongDump(fast);
    ASSERT_TRUE(song.loadMemory(file.data(), static_cast<yms32>(file.size()))) << song.getLastError();
    // Exactly as large as the count asked for, so that a write past the requested 50 samples
    // leaves the vector's storage and can be caught by a memory checker.
    std::vector<ymsample> exact(50);
    EXPECT_EQ(1, song.render(exact.data(), 50));
    EXPECT_EQ(1, framePlayerOf(song).currentFrame) << "the leftover counts as one completed slot";
    // The old 568 is dropped, not reduced by 110 again and again: one frame is counted, the slot
    // restarts at 0 and the 50 samples rendered now fill it to 50.
    EXPECT_EQ(50, framePlayerOf(song).slotPosition);
}

// With no frame to play, a player that waits for the next frame or wraps back to frame 0 could
// spin forever inside render. Returning at all is half of what is tested here.
TEST(SongPlayer, SongWithoutFramesTerminatesInBothModes) {
    LongDump empty;
    empty.extra = {0};
    Bytes file = makeLongDump(empty);
    file.push_back(0);  // a byte after the texts, so the header checks pass
    for (bool loop : {false, true}) {
        SongPlayer song;
        // Set before the load on purpose: the expected 1 in loop mode also shows that loading
        // keeps the mode.
        song.setLoopMode(loop);
        ASSERT_TRUE(song.loadMemory(file.data(), static_cast<yms32>(file.size()))) << song.getLastError();
        EXPECT_EQ(0, song.song.facts.frameCount);
        std::vector<ymsample> buffer(4096);
        // The result of this first call is left unchecked, since the call that ends a song still
        // returns 1; the second call tells the modes apart.
        song.render(buffer.data(), 4096);
        EXPECT_EQ(loop ? 1 : 0, song.render(buffer.data(), 4096));
    }
}

TEST(SongPlayer, PositionDurationAndSeek) {
    LoadedSong loaded(ym3Song(150));
    SongPlayer& song = loaded.song;
    SongInfo info;
    song.getInfo(&info);
    // 150 frames of 20 ms each.
    EXPECT_EQ(3000, info.durationMs);
    EXPECT_EQ(3, info.durationSec);
    EXPECT_EQ(3000u, song.durationMs());
    EXPECT_TRUE(song.isSeekable());

    // Seeking goes to the frame that holds the requested time but returns the request itself: 1234
    // ms lies in frame 61 (1234 / 20 = 61.7) and returns 1234, not 1220. A time at or past the
    // duration goes to frame 0 and returns 0, so 2999 is the last time that is reached. The last
    // case is close to the 32-bit limit, where multiplying by the frame rate in 32 bits would
    // overflow.
    struct Case {
        ymu32 requestMs, reachedMs;
        yms32 frame;
    } cases[] = {
        {2999, 2999, 149}, {3000, 0, 0}, {1234, 1234, 61}, {0xFFFFFFFFu - 999, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.reachedMs, song.seekMs(c.requestMs)) << c.requestMs;
        EXPECT_EQ(c.frame, framePlayerOf(song).currentFrame) << c.requestMs;
    }
    // Set by hand to show that the position is derived from the frame counter: 75 * 20 ms = 1500.
    framePlayerOf(song).currentFrame = 75;
    EXPECT_EQ(1500u, song.positionMs());

    // Without the seekable bit, position and seek both answer 0 and the frame counter stays at 75,
    // so a refused seek does not move the song.
    song.song.facts.seekable = false;
    EXPECT_EQ(0u, song.positionMs());
    EXPECT_EQ(0u, song.seekMs(1000));
    EXPECT_EQ(75, framePlayerOf(song).currentFrame);
    EXPECT_EQ(3000u, song.durationMs()) << "duration does not need the seekable bit";
}

// The facts are filled in by hand, without a load, so that all else would allow the seek: 100
// frames at 50 Hz last 2 s, and 500 ms would be frame 25. Only the kind can be the reason for the
// 0.
TEST(SongPlayer, SeekIgnoresDigiMixKinds) {
    SongPlayer song;
    song.song.facts.kind = SongKind::Mix1;
    song.song.facts.frameCount = 100;
    song.song.facts.frameRate = 50;
    song.song.facts.seekable = true;
    EXPECT_EQ(0u, song.seekMs(500));
    EXPECT_EQ(0u, song.positionMs());
}

TEST(SongHandle, NullHandleAndRecordAreHarmless) {
    songDestroy(nullptr);
    SongInfo info{};
    songGetInfo(nullptr, &info);
    EXPECT_EQ(0, songLoadFile(nullptr, "x"));
    EXPECT_EQ(0, songIsSeekable(nullptr));
    EXPECT_EQ(0u, songGetPosition(nullptr));
    EXPECT_EQ(-1, songReadRegister(nullptr, 0));
    EXPECT_STREQ("", songGetLastError(nullptr));
    // Nonzero at the start, so the zero in the last sample shows that a null handle still fills
    // the buffer with silence.
    int16_t samples[4] = {1, 2, 3, 4};
    EXPECT_EQ(1, songRender(nullptr, samples, 4));
    EXPECT_EQ(0, samples[3]);

    SongHandle handle = songCreate();
    ASSERT_NE(nullptr, handle);
    songGetInfo(handle, nullptr);
    songGetInfo(handle, &info);
    EXPECT_STREQ("", info.name) << "an empty object reports empty texts, not null";
    EXPECT_EQ(0, info.durationMs);
    songDestroy(handle);
}

TEST(SongHandle, ForwardsToTheSongObject) {
    SongHandle handle = songCreate();
    const Bytes file = ym3Song(150);
    ASSERT_EQ(1, songLoadMemory(handle, file.data(), static_cast<int32_t>(file.size())));
    EXPECT_EQ(1, songIsSeekable(handle));
    // Registers 0 to 13 are the sound registers; numbers just outside that range on both sides
    // give -1, which no 8-bit register value can be mistaken for.
    EXPECT_EQ(-1, songReadRegister(handle, 14));
    EXPECT_EQ(-1, songReadRegister(handle, -1));
    EXPECT_EQ(0xFF, songReadRegister(handle, 7)) << "reset leaves the mixer all off";
    songSeek(handle, 2000);
    EXPECT_EQ(2000u, songGetPosition(handle));
    songStop(handle);
    EXPECT_EQ(0u, songGetPosition(handle));
    songDestroy(handle);
}

// The functions that grew the interface, for each family and an empty object.
TEST(SongHandle, SeekingTracksAndMetadataByKind) {
    samplefiles::MixFile mix;
    mix.samples = {1, 2, 3, 4};
    mix.blocks = {{0, 4, 1, 22050}};
    mix.name = "mix title";
    samplefiles::TrackerFile tracker;
    tracker.samples = {{{1, 2, 3}, 0}};
    tracker.frames = {{{0, 63, 44100}}, {{0, 63, 44100}}};
    tracker.author = "tracker author";
    LongDump dump;
    dump.frames = quietFrames<16>(100);
    dump.comment = "dump comment";
    // One row per family with the answers expected from each query. Digi-Mix has a track but
    // cannot seek; the last row is an object whose load failed and which must answer like an empty
    // one.
    struct Case {
        const char* what;
        Bytes file;
        int32_t canSeek;
        int32_t tracks;
        const char* title;
        const char* author;
        const char* comment;
        const char* type;
        const char* player;
    } cases[] = {
        {"YM6", makeLongDump(dump), 1, 1, "name", "author", "dump comment", "YM 6", "YM-Chip driver."},
        {"YM3", ym3Song(100), 1, 1, "Unknown", "Unknown", "", "YM 3", "YM-Chip driver."},
        {"tracker", tracker.build(), 1, 1, "name", "tracker author", "comment", "YM-T1", "Universal Tracker"},
        {"Digi-Mix", mix.build(), 0, 1, "mix title", "author", "comment", "MIX1", "Digi-Mix driver."},
        {"empty (a failed load)", Bytes{'Y', 'M', '9', '!'}, 0, 0, "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongHandle handle = songCreate();
        // The result is not asserted, because the last row is meant to fail; the queries below
        // tell whether the others loaded.
        songLoadMemory(handle, c.file.data(), static_cast<int32_t>(c.file.size()));
        EXPECT_EQ(c.canSeek, songCanSeek(handle));
        EXPECT_EQ(c.tracks, songGetTrackCount(handle));
        EXPECT_STREQ(c.title, songGetMetadata(handle, "title"));
        EXPECT_STREQ(c.author, songGetMetadata(handle, "author"));
        EXPECT_STREQ(c.comment, songGetMetadata(handle, "comment"));
        EXPECT_STREQ(c.type, songGetMetadata(handle, "type"));
        EXPECT_STREQ(c.player, songGetMetadata(handle, "player"));
        // Keys are matched exactly, case included, so "Title" finds nothing. An unknown key gives
        // an empty text, never null.
        for (const char* none : {"year", "ripper", "converter", "Title", "", "no such key"})
            EXPECT_STREQ("", songGetMetadata(handle, none)) << none;
        EXPECT_STREQ("", songGetMetadata(handle, nullptr));
        SongInfo info;
        songGetInfo(handle, &info);
        // EXPECT_EQ on character pointers compares addresses, not contents, so this fails if
        // either call hands out a copy.
        EXPECT_EQ(info.name, songGetMetadata(handle, "title")) << "the same text the object owns";
        // The number just past the count is tested too: 2 for a loaded song, 1 for the empty
        // object. Tracks count from 1, so 0 is wrong for both.
        for (int32_t track : {0, -1, c.tracks + 1, 0x7FFFFFFF})
            EXPECT_EQ(0, songSelectTrack(handle, track)) << track;
        EXPECT_EQ(c.tracks >= 1 ? 1 : 0, songSelectTrack(handle, 1));
        songDestroy(handle);
    }
    EXPECT_EQ(0, songCanSeek(nullptr));
    EXPECT_EQ(0, songGetTrackCount(nullptr));
    EXPECT_EQ(0, songSelectTrack(nullptr, 1));
    EXPECT_STREQ("", songGetMetadata(nullptr, "title"));
}

// Choosing a track plays it from its start; a wrong number changes nothing.
TEST(SongHandle, SelectingTheTrackRestartsIt) {
    LoadedSong loaded(ym3Song(150));
    SongPlayer& song = loaded.song;
    std::vector<ymsample> buffer(4096);
    song.render(buffer.data(), 4096);
    ASSERT_EQ(4, framePlayerOf(song).currentFrame);
    EXPECT_FALSE(song.selectTrack(2));
    EXPECT_EQ(4, framePlayerOf(song).currentFrame);
    EXPECT_TRUE(song.selectTrack(1));
    EXPECT_EQ(0, framePlayerOf(song).currentFrame);

    // 150 frames are 132300 samples, a little over 32 blocks, so 40 calls are sure to run past the
    // end.
    for (int i = 0; i < 40; i++) song.render(buffer.data(), 4096);
    ASSERT_EQ(0, song.render(buffer.data(), 4096)) << "ended";
    EXPECT_FALSE(song.selectTrack(0));
    EXPECT_EQ(0, song.render(buffer.data(), 4096)) << "a wrong number leaves it ended";
    EXPECT_TRUE(song.selectTrack(1));
    EXPECT_EQ(1, song.render(buffer.data(), 4096)) << "the track plays again";
    // Five frames need 5 * 882 = 4410 samples, 314 more than the block holds, so selecting a
    // track, like stop, keeps what was already in the frame slot.
    EXPECT_EQ(5, framePlayerOf(song).currentFrame);
}

// Every kind but SNDH: stereo is the mono sample on both sides, whatever
// machine is chosen, and no machine is named.
TEST(SongHandle, StereoOfEveryOtherKindIsItsMonoSampleOnBothSides) {
    samplefiles::MixFile mix;
    mix.samples = {10, 236, 30, 216, 50, 60, 186};
    mix.blocks = {{0, 7, 1, 22050}};
    samplefiles::TrackerFile tracker;
    tracker.samples = {{{10, 20, 226, 40}, 0}};
    tracker.frames = {{{0, 63, 44100}}, {{0, 63, 22050}}};
    LongDump dump;
    dump.frames = quietFrames<16>(60);
    for (auto& frame : dump.frames) {
        frame[0] = 0x40;  // a tone on channel A at volume 15
        // A clear bit in the mixer register switches a source on; 0x3E clears bit 0 alone, the
        // tone of channel A.
        frame[7] = 0x3E;
        frame[8] = 0x0F;
    }
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"YM6", makeLongDump(dump)}, {"YM3", ym3Song(60)}, {"tracker", tracker.build()}, {"Digi-Mix", mix.build()},
    };
    for (const auto& c : cases) {
        for (const char* machine : {"auto", "st"}) {
            SCOPED_TRACE(std::string(c.what) + " " + machine);
            // Two objects are needed because rendering advances the song; both start from the same
            // file and must stay in step block by block.
            SongHandle mono = songCreate();
            SongHandle stereo = songCreate();
            EXPECT_EQ(1, songSetMachine(stereo, machine));
            ASSERT_EQ(1, songLoadMemory(mono, c.file.data(), int32_t(c.file.size())));
            ASSERT_EQ(1, songLoadMemory(stereo, c.file.data(), int32_t(c.file.size())));
            std::vector<int16_t> monoBlock(4096);
            std::vector<int16_t> stereoBlock(2 * 4096);
            bool sounded = false;
            for (int block = 0; block < 12; ++block) {
                const int32_t monoResult = songRender(mono, monoBlock.data(), 4096);
                // Short songs can end within the 12 blocks, so the two results are compared with
                // each other, not with 1. This also checks that both ways of rendering end on the
                // same block.
                ASSERT_EQ(monoResult, songRenderStereo(stereo, stereoBlock.data(), 4096)) << "block " << block;
                for (size_t i = 0; i < 4096; ++i) {
                    ASSERT_EQ(stereoBlock[2 * i], monoBlock[i]) << "block " << block << " sample " << i;
                    ASSERT_EQ(stereoBlock[2 * i + 1], monoBlock[i]) << "block " << block << " sample " << i;
                    sounded = sounded || monoBlock[i] != 0;
                }
            }
            // Guards against a pass in which both sides matched only because both were silent.
            EXPECT_TRUE(sounded);
            EXPECT_STREQ("", songGetMetadata(stereo, "machine"));
            EXPECT_STREQ("", songGetMetadata(stereo, "stesound"));
            songDestroy(mono);
            songDestroy(stereo);
        }
    }
}

TEST(SongHandle, StereoRenderGivesSilenceOnBothSidesWhenThereIsNoSound) {
    // The count passed to the stereo render is in frames of two samples, so 4 frames must clear
    // all 8 values.
    int16_t frames[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(1, songRenderStereo(nullptr, frames, 4)) << "a null handle";
    for (int16_t s : frames) EXPECT_EQ(0, s);
    // A null buffer and a count of 0 must both be accepted without a write, and still return 1.
    EXPECT_EQ(1, songRenderStereo(nullptr, nullptr, 4));
    int16_t untouched[2] = {9, 9};
    EXPECT_EQ(1, songRenderStereo(nullptr, untouched, 0));
    EXPECT_EQ(9, untouched[0]);

    SongHandle handle = songCreate();
    int16_t empty[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_EQ(1, songRenderStereo(handle, empty, 3)) << "an empty object";
    for (int16_t s : empty) EXPECT_EQ(0, s);

    LongDump dump;
    dump.frames = quietFrames<16>(10);
    for (auto& frame : dump.frames) frame[8] = 0x0F;  // a constant level: not silence
    const Bytes file = makeLongDump(dump);
    ASSERT_EQ(1, songLoadMemory(handle, file.data(), int32_t(file.size())));
    std::vector<int16_t> block(2 * 4096, 1);
    // The rows run in order on one handle, so stop is applied to a song that is already paused.
    // Both states return 1: silent, but not ended.
    const struct {
        const char* what;
        void (*before)(SongHandle);
        int32_t result;
    } cases[] = {
        {"paused", songPause, 1},
        {"stopped", songStop, 1},
    };
    for (const auto& c : cases) {
        c.before(handle);
        std::fill(block.begin(), block.end(), int16_t(1));
        EXPECT_EQ(c.result, songRenderStereo(handle, block.data(), 4096)) << c.what;
        for (int16_t s : block) ASSERT_EQ(0, s) << c.what;
    }
    songPlay(handle);
    EXPECT_EQ(1, songRenderStereo(handle, block.data(), 4096));
    // Index 200 is the left sample of frame 100.
    EXPECT_NE(0, block[2 * 100]) << "playing again";
    // Runs until the first 0, which comes because loop mode was not set: 10 frames are 8820
    // samples, used up in the third block.
    while (songRenderStereo(handle, block.data(), 4096) == 1) {
    }
    // Refilled after the loop, so the zeros checked next come from a further call on the ended
    // song.
    std::fill(block.begin(), block.end(), int16_t(1));
    EXPECT_EQ(0, songRenderStereo(handle, block.data(), 4096)) << "ended";
    for (int16_t s : block) ASSERT_EQ(0, s) << "ended";
    songDestroy(handle);
}
