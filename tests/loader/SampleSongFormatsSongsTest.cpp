// The project's own sample songs (songs/samples, written by
// tools/make_sample_songs.py) load from file, sound, and end on time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DecodedSongAccess.h"
#include "songHandle.h"
#include "SongPlayer.h"

namespace {

struct SongCase {
    const char* file;
    SongKind kind;
    yms32 voices;         // tracker only
    yms32 frames;         // tracker only
    yms32 freqShift;      // tracker only
    yms32 blocks;         // Digi-Mix only
    // With 44100 samples a second, 882 samples are one frame at 50 Hz, so 384 frames give 338688.
    yms32 endsWithin;     // samples until the song has ended, at most
};

TEST(SampleSongFiles, LoadSoundAndEnd) {
    const SongCase cases[] = {
        {"tracker8.ymt", SongKind::Tracker1, 8, 384, 0, 0, 384 * 882},
        {"tracker4.ymt", SongKind::Tracker1, 4, 192, 1, 0, 192 * 882},
        {"digimix.mix", SongKind::Mix1, 0, 0, 0, 9, 4 * 44100},
    };
    const yms32 block = 4096;
    for (const SongCase& c : cases) {
        SCOPED_TRACE(c.file);
        // Each file gets a handle of its own, so nothing from the song before can satisfy the
        // checks.
        SongHandle song = songCreate();
        ASSERT_NE(song, nullptr);
        std::string path = std::string(CHIPTOON_SOURCE_DIR) + "/songs/samples/" + c.file;
        ASSERT_EQ(songLoadFile(song, path.c_str()), 1) << songGetLastError(song);
        EXPECT_EQ(song->song.facts.kind, c.kind);
        if (c.kind == SongKind::Tracker1) {
            EXPECT_EQ(payloadOf<TrackerData>(song->song).voiceCount, c.voices);
            EXPECT_EQ(song->song.facts.frameCount, c.frames);
            EXPECT_EQ(payloadOf<TrackerData>(song->song).frequencyShift, c.freqShift);
            EXPECT_EQ(songIsSeekable(song), 1);
        } else {
            EXPECT_EQ(payloadOf<DigiMixData>(song->song).blockCount, c.blocks);
        }

        std::vector<int16_t> out(block);
        yms32 rendered = 0, loudest = 0;
        // Only blocks for which songRender returns 1 are counted and measured. The second
        // condition bounds the loop even if the song goes on.
        while (songRender(song, out.data(), block) == 1 && rendered <= c.endsWithin) {
            rendered += block;
            // The negation is done in int, so a sample of -32768 gives 32768 and does not
            // overflow.
            for (int16_t s : out) loudest = std::max(loudest, yms32(s < 0 ? -s : s));
        }
        EXPECT_LE(rendered, c.endsWithin + block);
        // A song that stops early fails here: the 192 frames of tracker4.ymt must give more than
        // 84672 samples, which takes 21 full blocks.
        EXPECT_GT(rendered, c.endsWithin / 2);
        EXPECT_GT(loudest, 4096);  // well above silence
        songDestroy(song);
    }
}

}  // namespace
