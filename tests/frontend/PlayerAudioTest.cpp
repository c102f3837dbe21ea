// What the player writes to the audio device, over both routes, compared
// with what chiptoon-render writes for the same song.
#include <gtest/gtest.h>

#include "EndToEndHarness.h"
#include "EndToEndSongs.h"

namespace {

using e2e::BLOCK_BYTES;
using e2e::Bytes;

// Tests the half-open range from `from` up to but not including `to`; an empty range counts as
// silent.
bool allZero(const Bytes& bytes, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

struct PlayerAudio : ::testing::TestWithParam<e2e::AudioRoute> {};

TEST_P(PlayerAudio, AnUninterruptedPlayWritesTheRenderedSongThenStopsAtItsStart) {
    if (const char* missing = e2e::missingTerminalTools(GetParam())) {
        GTEST_SKIP() << missing;
    }
    e2e::PlayerRun run(16.0, GetParam());
    const std::string song = run.dir.file("song.ym");
    e2e::writeFile(song, e2e::ym3Song(100));

    // The renderer's standard output is the reference, byte for byte, for what the device must
    // receive.
    const e2e::ProcessResult rendered = e2e::runProgram({CHIPTOON_RENDER_PATH, song, "-"});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const Bytes expected(rendered.out.begin(), rendered.out.end());
    ASSERT_GT(expected.size(), 0u);
    // The offsets below take the end of the song as a block boundary, which holds only if the
    // rendering is a whole number of blocks.
    ASSERT_EQ(expected.size() % BLOCK_BYTES, 0u);

    ASSERT_TRUE(run.start({song}, 80, 13));
    // The end of the song: one silent block (the pass whose render said
    // "ended"), one block from the reloaded song's start, then silence.
    const size_t silentBlocksAfter = 4;
    ASSERT_TRUE(run.waitForText(6, 67, "Stop ")) << run.tmux.screenText();
    // Quitting earlier could cut off the part under test: the song, the silent block, the
    // restarted block and four more silent ones must have arrived before "q" is sent.
    ASSERT_TRUE(run.sink.waitForBytes(expected.size() + (2 + silentBlocksAfter) * BLOCK_BYTES));
    run.tmux.sendKeys("q");
    ASSERT_EQ(run.waitForExit(), 0) << run.stderrText();
    // The bytes are read only after the sink has closed, so that the tail checked below is
    // complete.
    ASSERT_TRUE(e2e::waitUntil([&] { return run.sink.closed(); }));
    EXPECT_EQ(run.stderrText(), "") << "every block write succeeded";

    const Bytes played = run.sink.bytes();
    EXPECT_EQ(played.size() % BLOCK_BYTES, 0u) << "the device got a partial block";
    // Must stop the test on a short recording, since std::equal below reads expected.size() bytes
    // from `played` without checking its end.
    ASSERT_GE(played.size(), expected.size() + (2 + silentBlocksAfter) * BLOCK_BYTES);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()))
        << "the played song differs from the rendered one";
    // For a song of N blocks, counted from 0, block N is silent, block N + 1 holds the song's
    // start, and silence runs from block N + 2.
    const size_t endBlock = expected.size();
    const size_t restartBlock = endBlock + BLOCK_BYTES;
    const size_t stoppedFrom = restartBlock + BLOCK_BYTES;
    EXPECT_TRUE(allZero(played, endBlock, restartBlock));
    EXPECT_FALSE(allZero(played, restartBlock, stoppedFrom)) << "no block from the start";
    // Checks up to the real end, as more blocks than the awaited minimum may arrive before the
    // player quits.
    EXPECT_TRUE(allZero(played, stoppedFrom, played.size())) << "sound after the stop";
}

INSTANTIATE_TEST_SUITE_P(AudioRoutes, PlayerAudio,
                         ::testing::Values(e2e::AudioRoute::OssThroughLibaoss, e2e::AudioRoute::Alsa),
                         [](const ::testing::TestParamInfo<e2e::AudioRoute>& info) {
                             return std::string(e2e::routeName(info.param));
                         });

}  // namespace
