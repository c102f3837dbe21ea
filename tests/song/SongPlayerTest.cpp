// The song object: states, render pacing, position, duration and seek,
// and the handle interface's guards.
#include <gtest/gtest.h>

#include <vector>

#include "SongPlayer.h"
#include "SongPlayerAccess.h"
#include "TestSongs.h"
#include "songHandle.h"

using namespace testsongs;

namespace {

struct LoadedSong {
    SongPlayer song;
    explicit LoadedSong(const Bytes& file) {
        EXPECT_TRUE(song.loadMemory(file.data(), static_cast<yms32>(file.size()))) << song.getLastError();
    }
};

Bytes ym3Song(size_t frames) { return makeShortDump("YM3!", quietFrames<14>(frames)); }

bool allZero(const std::vector<ymsample>& samples) {
    for (ymsample s : samples)
        if (s != 0) return false;
    return true;
}

}  // namespace

TEST(SongPlayer, EmptyObjectRendersSilenceAndKeepsGoing) {
    SongPlayer song;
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
    EXPECT_EQ(4, framePlayerOf(song).currentFrame);

    song.pause();
    buffer.assign(4096, 7);
    EXPECT_EQ(1, song.render(buffer.data(), 4096));
    EXPECT_TRUE(allZero(buffer));
    EXPECT_EQ(4, framePlayerOf(song).currentFrame) << "pause keeps the position";

    const yms32 slotPosition = framePlayerOf(song).slotPosition;
    song.stop();
    EXPECT_EQ(0u, song.positionMs());
    EXPECT_EQ(slotPosition, framePlayerOf(song).slotPosition) << "stop leaves the frame slot alone";
    song.play();
    song.render(buffer.data(), 4096);
    EXPECT_EQ(5, framePlayerOf(song).currentFrame) << "play after stop starts at frame 0 again (a call that plays five)";
}

TEST(SongPlayer, EndedSongStaysSilentUntilReloaded) {
    const Bytes file = ym3Song(3);
    LoadedSong loaded(file);
    SongPlayer& song = loaded.song;
    std::vector<ymsample> buffer(4096);
    EXPECT_EQ(1, song.render(buffer.data(), 4096)) << "the call that ends the song still returns 1";
    EXPECT_TRUE(song.ended);
    EXPECT_EQ(0, song.render(buffer.data(), 4096));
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
    for (int i = 0; i < 10; i++) ASSERT_EQ(1, loaded.song.render(buffer.data(), 4096));
    EXPECT_FALSE(loaded.song.ended);
}

TEST(SongPlayer, FramePacingAcrossCalls) {
    LoadedSong loaded(ym3Song(1000));
    SongPlayer& song = loaded.song;
    std::vector<ymsample> buffer(4096);
    EXPECT_EQ(1, song.render(buffer.data(), 0));
    EXPECT_EQ(0, framePlayerOf(song).currentFrame) << "a count of 0 plays no frame";

    const int expected[] = {4, 5, 4, 5, 5, 4, 5, 5, 4, 5};
    for (int framesInCall : expected) {
        const yms32 before = framePlayerOf(song).currentFrame;
        song.render(buffer.data(), 4096);
        EXPECT_EQ(framesInCall, framePlayerOf(song).currentFrame - before);
    }
}

TEST(SongPlayer, ShorterFrameSlotAfterLoadStaysInsideBuffer) {
    LoadedSong loaded(ym3Song(100));
    SongPlayer& song = loaded.song;
    std::vector<ymsample> buffer(4096);
    song.render(buffer.data(), 4096);
    ASSERT_EQ(568, framePlayerOf(song).slotPosition);

    LongDump fast;
    fast.frames = quietFrames<16>(100);
    fast.frameRate = 400;  // 110 samples a frame, shorter than the slot left over
    const Bytes file = makeLongDump(fast);
    ASSERT_TRUE(song.loadMemory(file.data(), static_cast<yms32>(file.size()))) << song.getLastError();
    std::vector<ymsample> exact(50);
    EXPECT_EQ(1, song.render(exact.data(), 50));
    EXPECT_EQ(1, framePlayerOf(song).currentFrame) << "the leftover counts as one completed slot";
    EXPECT_EQ(50, framePlayerOf(song).slotPosition);
}

TEST(SongPlayer, SongWithoutFramesTerminatesInBothModes) {
    LongDump empty;
    empty.extra = {0};
    Bytes file = makeLongDump(empty);
    file.push_back(0);  // a byte after the texts, so the header checks pass
    for (bool loop : {false, true}) {
        SongPlayer song;
        song.setLoopMode(loop);
        ASSERT_TRUE(song.loadMemory(file.data(), static_cast<yms32>(file.size()))) << song.getLastError();
        EXPECT_EQ(0, song.song.facts.frameCount);
        std::vector<ymsample> buffer(4096);
        song.render(buffer.data(), 4096);
        EXPECT_EQ(loop ? 1 : 0, song.render(buffer.data(), 4096));
    }
}

TEST(SongPlayer, PositionDurationAndSeek) {
    LoadedSong loaded(ym3Song(150));
    SongPlayer& song = loaded.song;
    SongInfo info;
    song.getInfo(&info);
    EXPECT_EQ(3000, info.durationMs);
    EXPECT_EQ(3, info.durationSec);
    EXPECT_EQ(3000u, song.durationMs());
    EXPECT_TRUE(song.isSeekable());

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
    framePlayerOf(song).currentFrame = 75;
    EXPECT_EQ(1500u, song.positionMs());

    song.song.facts.seekable = false;
    EXPECT_EQ(0u, song.positionMs());
    EXPECT_EQ(0u, song.seekMs(1000));
    EXPECT_EQ(75, framePlayerOf(song).currentFrame);
    EXPECT_EQ(3000u, song.durationMs()) << "duration does not need the seekable bit";
}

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
    EXPECT_EQ(-1, songReadRegister(handle, 14));
    EXPECT_EQ(-1, songReadRegister(handle, -1));
    EXPECT_EQ(0xFF, songReadRegister(handle, 7)) << "reset leaves the mixer all off";
    songSeek(handle, 2000);
    EXPECT_EQ(2000u, songGetPosition(handle));
    songStop(handle);
    EXPECT_EQ(0u, songGetPosition(handle));
    songDestroy(handle);
}
