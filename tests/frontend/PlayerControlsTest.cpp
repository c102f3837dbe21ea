// The player's keys in a real terminal: play, pause, stop, repeat, seek,
// the end of a song, and the song kinds without a position.
#include <gtest/gtest.h>

#include <cstdio>

#include "EndToEndHarness.h"
#include "EndToEndSongs.h"
#include "SndhBuilding.h"
#include "songHandle.h"

namespace {

using e2e::PlayerRun;
using e2e::textAt;

// Every control runs over both audio routes: the keys must act the same
// whichever device the player writes to.
struct PlayerControls : ::testing::TestWithParam<e2e::AudioRoute> {};

#define SKIP_WITHOUT_TERMINAL_TOOLS()                                    \
    if (const char* missing = e2e::missingTerminalTools(GetParam())) {   \
        GTEST_SKIP() << missing;                                         \
    }

// The panel of an 80 x 13 terminal sits at (0, 0).
const size_t TIME_ROW = 5;
const size_t STATUS_ROW = 6;
const size_t REPEAT_ROW = 7;
const size_t FIELD_COLUMN = 67;
// A pass per block: this many blocks let every queued key be served.
const size_t SETTLE_BLOCKS = 12;

std::string statusField(const PlayerRun& run) {
    return textAt(run.screen(), STATUS_ROW, FIELD_COLUMN, 5);
}

// Elapsed seconds in the time field, -1 when it shows no time.
int shownSeconds(const PlayerRun& run) {
    int minutes = 0;
    int seconds = 0;
    const std::string field = textAt(run.screen(), TIME_ROW, FIELD_COLUMN, 7);
    if (sscanf(field.c_str(), "%d:%d", &minutes, &seconds) != 2) {
        return -1;
    }
    return minutes * 60 + seconds;
}

bool waitForStatus(const PlayerRun& run, const std::string& status) {
    return e2e::waitUntil([&] { return statusField(run) == status; });
}

bool waitForSeconds(const PlayerRun& run, int seconds) {
    return e2e::waitUntil([&] { return shownSeconds(run) == seconds; });
}

// Lets the player run a number of passes (the sink takes one block each).
void letPassesGo(const PlayerRun& run, size_t blocks = SETTLE_BLOCKS) {
    const size_t seen = run.sink.byteCount();
    ASSERT_TRUE(run.sink.waitForBytes(seen + blocks * e2e::BLOCK_BYTES));
}

bool hasSound(const e2e::Bytes& bytes, size_t from) {
    for (size_t i = from; i < bytes.size(); ++i) {
        if (bytes[i] != 0) {
            return true;
        }
    }
    return false;
}

std::string startSong(PlayerRun& run, const e2e::Bytes& song) {
    const std::string path = run.dir.file("song.bin");
    e2e::writeFile(path, song);
    EXPECT_TRUE(run.start({path}, 80, 13));
    EXPECT_TRUE(waitForStatus(run, "Play ")) << run.tmux.screenText();
    return path;
}

TEST_P(PlayerControls, PauseStopPlayAndSeekFollowTheStatusTable) {
    SKIP_WITHOUT_TERMINAL_TOOLS();
    PlayerRun run(4.0, GetParam());
    startSong(run, e2e::ym6Song(500, "ten seconds", "", ""));
    EXPECT_EQ(textAt(run.screen(), REPEAT_ROW, FIELD_COLUMN, 3), "No ");
    ASSERT_TRUE(e2e::waitUntil([&] { return shownSeconds(run) >= 2; }));

    // x pauses; the position holds while blocks of silence go out.
    run.tmux.sendKeys("x");
    ASSERT_TRUE(waitForStatus(run, "Pause"));
    const int pausedAt = shownSeconds(run);
    letPassesGo(run);
    EXPECT_EQ(shownSeconds(run), pausedAt);

    // c while paused changes nothing.
    run.tmux.sendKeys("c");
    letPassesGo(run);
    EXPECT_EQ(statusField(run), "Pause");
    EXPECT_EQ(shownSeconds(run), pausedAt);

    // z resumes where it paused, not at the start.
    run.tmux.sendKeys("z");
    ASSERT_TRUE(waitForStatus(run, "Play "));
    const int resumedAt = shownSeconds(run);
    EXPECT_GE(resumedAt, pausedAt);
    EXPECT_LE(resumedAt, pausedAt + 1);

    // c stops and rewinds.
    run.tmux.sendKeys("c");
    ASSERT_TRUE(waitForStatus(run, "Stop "));
    ASSERT_TRUE(waitForSeconds(run, 0));

    // Seeking while stopped moves the position from which z starts; back
    // from below one second and forward from the last second go to 0.
    struct Seek {
        const char* key;
        int seconds;
    };
    const Seek seeks[] = {{"m", 1}, {"m", 2}, {"n", 1}, {"n", 0}, {"n", 0}, {"m", 1}, {"m", 2},
                          {"m", 3}, {"m", 4}, {"m", 5}, {"m", 6}, {"m", 7}, {"m", 8}, {"m", 9},
                          {"m", 0}, {"m", 1}};
    for (const Seek& seek : seeks) {
        run.tmux.sendKeys(seek.key);
        letPassesGo(run, 2);
        EXPECT_TRUE(waitForSeconds(run, seek.seconds)) << seek.key << " to " << seek.seconds;
        EXPECT_EQ(statusField(run), "Stop ");
    }

    // x while stopped only notes the wish; z clears it and keeps playing.
    run.tmux.sendKeys("x");
    letPassesGo(run);
    EXPECT_EQ(statusField(run), "Stop ");
    run.tmux.sendKeys("z");
    ASSERT_TRUE(waitForStatus(run, "Play "));
    EXPECT_GE(shownSeconds(run), 1);
    letPassesGo(run);
    EXPECT_EQ(statusField(run), "Play ");

    run.tmux.sendKeys("q");
    EXPECT_EQ(run.waitForExit(), 0) << run.stderrText();
}

TEST_P(PlayerControls, RepeatTogglesTheLoopModeOfTheSong) {
    SKIP_WITHOUT_TERMINAL_TOOLS();
    PlayerRun run(1.0, GetParam());
    startSong(run, e2e::ym3Song(250));  // 5 seconds

    run.tmux.sendKeys("r");
    ASSERT_TRUE(run.waitForText(REPEAT_ROW, FIELD_COLUMN, "Yes"));
    // Looping, the song plays on through three times its length.
    run.sink.setSpeed(16.0);
    ASSERT_TRUE(run.sink.waitForBytes(15 * e2e::SAMPLE_RATE * e2e::BYTES_PER_SAMPLE));
    EXPECT_EQ(statusField(run), "Play ");
    EXPECT_TRUE(hasSound(run.sink.bytes(), run.sink.byteCount() - e2e::BLOCK_BYTES));

    // The next r turns the loop off again, and the song ends.
    run.tmux.sendKeys("r");
    ASSERT_TRUE(run.waitForText(REPEAT_ROW, FIELD_COLUMN, "No "));
    EXPECT_TRUE(waitForStatus(run, "Stop "));
    run.tmux.sendKeys("q");
    EXPECT_EQ(run.waitForExit(), 0) << run.stderrText();
}

TEST_P(PlayerControls, AnEndedSongIsStoppedAtItsStartAndPlaysAgainWithZ) {
    SKIP_WITHOUT_TERMINAL_TOOLS();
    PlayerRun run(1.0, GetParam());
    startSong(run, e2e::ym3Song(150));  // 3 seconds
    run.sink.setSpeed(8.0);
    ASSERT_TRUE(waitForStatus(run, "Stop "));
    EXPECT_TRUE(waitForSeconds(run, 0));
    letPassesGo(run);
    EXPECT_EQ(statusField(run), "Stop ");
    // The device lags the screen by what its buffers hold; once they have
    // drained, only silence arrives.
    const size_t quietStretch = 4 * e2e::BLOCK_BYTES;
    ASSERT_TRUE(e2e::waitUntil([&] {
        const e2e::Bytes bytes = run.sink.bytes();
        return !hasSound(bytes, bytes.size() - quietStretch);
    }));
    const size_t stoppedBytes = run.sink.byteCount();

    run.sink.setSpeed(1.0);
    run.tmux.sendKeys("z");
    ASSERT_TRUE(waitForStatus(run, "Play "));
    run.sink.setSpeed(8.0);
    ASSERT_TRUE(waitForStatus(run, "Stop "));
    EXPECT_TRUE(e2e::waitUntil([&] { return hasSound(run.sink.bytes(), stoppedBytes); }));
    run.tmux.sendKeys("q");
    EXPECT_EQ(run.waitForExit(), 0) << run.stderrText();
}

TEST_P(PlayerControls, ADigiMixSongShowsNoTimeAndIgnoresSeeking) {
    SKIP_WITHOUT_TERMINAL_TOOLS();
    PlayerRun run(4.0, GetParam());
    // 100000 bytes at 11025 Hz: about 9 seconds.
    startSong(run, e2e::mix1Song(100000, {{0, 100000, 1, 11025}}));
    const std::vector<std::string> screen = run.screen();
    EXPECT_EQ(textAt(screen, 5, 5, 15), "Type.....: MIX1");
    EXPECT_EQ(textAt(screen, 6, 5, 27), "Player...: Digi-Mix driver.");
    EXPECT_EQ(textAt(screen, 5, 40, 39), std::string(39, ' ')) << "no time field";
    EXPECT_EQ(textAt(screen, 7, 5, 20), std::string(20, ' ')) << "no duration";
    EXPECT_EQ(textAt(screen, 10, 1, 78), std::string(78, ' ')) << "no seek help";
    EXPECT_EQ(textAt(screen, 6, 58, 13), "Status.: Play");

    run.tmux.sendKeys("x");
    ASSERT_TRUE(waitForStatus(run, "Pause"));
    run.tmux.sendKeys("nmnm", true);
    letPassesGo(run);
    EXPECT_EQ(statusField(run), "Pause");
    EXPECT_EQ(textAt(run.screen(), 5, 40, 39), std::string(39, ' '));
    run.tmux.sendKeys("z");
    ASSERT_TRUE(waitForStatus(run, "Play "));
    EXPECT_TRUE(hasSound(run.sink.bytes(), 0));
    run.tmux.sendKeys("q");
    EXPECT_EQ(run.waitForExit(), 0) << run.stderrText();
}

TEST_P(PlayerControls, ATrackerSongPlaysWithTimeAndSeeking) {
    SKIP_WITHOUT_TERMINAL_TOOLS();
    PlayerRun run(4.0, GetParam());
    startSong(run, e2e::ymt1Song(400));  // 8 seconds
    const std::vector<std::string> screen = run.screen();
    EXPECT_EQ(textAt(screen, 2, 5, 23), "Name.....: tracker name");
    EXPECT_EQ(textAt(screen, 5, 5, 16), "Type.....: YM-T1");
    EXPECT_EQ(textAt(screen, 6, 5, 28), "Player...: Universal Tracker");
    EXPECT_EQ(textAt(screen, 7, 5, 16), "Duration.:  0:08");

    run.tmux.sendKeys("c");
    ASSERT_TRUE(waitForStatus(run, "Stop "));
    ASSERT_TRUE(waitForSeconds(run, 0));
    run.tmux.sendKeys("m");
    EXPECT_TRUE(waitForSeconds(run, 1));
    run.tmux.sendKeys("z");
    ASSERT_TRUE(waitForStatus(run, "Play "));
    EXPECT_TRUE(e2e::waitUntil([&] { return shownSeconds(run) >= 2; }));
    EXPECT_TRUE(hasSound(run.sink.bytes(), 0));
    run.tmux.sendKeys("q");
    EXPECT_EQ(run.waitForExit(), 0) << run.stderrText();
}

TEST_P(PlayerControls, TrackKeysDoNothingInASongOfOneTrack) {
    SKIP_WITHOUT_TERMINAL_TOOLS();
    PlayerRun run(4.0, GetParam());
    startSong(run, e2e::ym6Song(500, "ten seconds", "", ""));
    ASSERT_TRUE(e2e::waitUntil([&] { return shownSeconds(run) >= 2; }));
    const int before = shownSeconds(run);
    // 1 would restart track 1 from 0:00 if the keys acted.
    run.tmux.sendKeys("1<>29", true);
    letPassesGo(run);
    EXPECT_GE(shownSeconds(run), before) << "the song did not start again";
    EXPECT_EQ(statusField(run), "Play ");
    const std::vector<std::string> screen = run.screen();
    EXPECT_EQ(textAt(screen, 5, 5, 53), "Type.....: YM 6" + std::string(38, ' '));
    EXPECT_EQ(textAt(screen, 10, 1, 78),
              std::string(26, ' ') + "|   n - <<   |   m - >>   | " + std::string(24, ' '));
    EXPECT_EQ(textAt(screen, 11, 1, 78), std::string(78, ' '));
    run.tmux.sendKeys("q");
    EXPECT_EQ(run.waitForExit(), 0) << run.stderrText();
}

// An SNDH song of three tracks of 10 s, unknown and 65 s, starting on
// track 2; init and play return at once. The composer is Atari ST text.
e2e::Bytes threeTrackSndh() {
    sndhbuilding::SndhBuilder builder;
    builder.text("TITL", "Three").text("COMM", "H\x81lsbeck").text("YEAR", "1989").tracks(3);
    builder.number("!#", 2).number("TC", 50).time({10, 0, 65});
    return builder.end().build();
}

bool sndhLoads(const e2e::Bytes& file) {
    SongHandle song = songCreate();
    const bool loaded = songLoadMemory(song, file.data(), int32_t(file.size())) != 0;
    songDestroy(song);
    return loaded;
}

TEST_P(PlayerControls, TrackKeysChooseTheTrackOfAnSndhSong) {
    SKIP_WITHOUT_TERMINAL_TOOLS();
    const e2e::Bytes sndh = threeTrackSndh();
    if (!sndhLoads(sndh)) {
        GTEST_SKIP() << "the song library does not load SNDH songs in this build";
    }
    PlayerRun run(1.0, GetParam());
    startSong(run, sndh);
    const auto field = [&](size_t row, size_t length) { return e2e::columnsAt(run.screen(), row, 16, length); };
    EXPECT_EQ(field(3, 9), "H\u00FClsbeck ");
    EXPECT_EQ(field(4, 5), "1989 ") << "the year stands in for the missing comment";
    EXPECT_EQ(field(5, 18), "SNDH  track 2/3   ");
    EXPECT_EQ(field(7, 6), "--:-- ") << "track 2 has no known duration";
    const std::string trackHelp = "|   n - <<   |   m - >>   | 1-3 - track | < - previous | > - next |";
    EXPECT_EQ(textAt(run.screen(), 10, 6, trackHelp.size()), trackHelp);

    struct Step {
        const char* key;
        const char* kind;
        const char* duration;
    };
    const Step steps[] = {
        {"1", "SNDH  track 1/3   ", " 0:10 "}, {">", "SNDH  track 2/3   ", "--:-- "},
        {">", "SNDH  track 3/3   ", " 1:05 "}, {">", "SNDH  track 3/3   ", " 1:05 "},
        {"9", "SNDH  track 3/3   ", " 1:05 "}, {"<", "SNDH  track 2/3   ", "--:-- "},
        {"1", "SNDH  track 1/3   ", " 0:10 "},
    };
    for (const Step& step : steps) {
        run.tmux.sendKeys(step.key, true);
        letPassesGo(run);
        EXPECT_EQ(field(5, 18), step.kind) << "after " << step.key;
        EXPECT_EQ(field(7, 6), step.duration) << "after " << step.key;
        EXPECT_EQ(statusField(run), "Play ") << "after " << step.key;
    }
    // Track 1 ends after 10 s and is stopped at its start; z plays it, not
    // the default track 2 (which would never end), so it ends again.
    run.sink.setSpeed(8.0);
    ASSERT_TRUE(waitForStatus(run, "Stop "));
    run.tmux.sendKeys("z");
    ASSERT_TRUE(waitForStatus(run, "Play "));
    EXPECT_TRUE(waitForStatus(run, "Stop ")) << "the reloaded song kept track 1";
    EXPECT_EQ(field(5, 18), "SNDH  track 1/3   ");
    run.tmux.sendKeys("q");
    EXPECT_EQ(run.waitForExit(), 0) << run.stderrText();
}

INSTANTIATE_TEST_SUITE_P(AudioRoutes, PlayerControls,
                         ::testing::Values(e2e::AudioRoute::OssThroughLibaoss, e2e::AudioRoute::Alsa),
                         [](const ::testing::TestParamInfo<e2e::AudioRoute>& info) {
                             return std::string(e2e::routeName(info.param));
                         });

}  // namespace
