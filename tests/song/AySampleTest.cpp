// Every song of every file of the .ay sample (read by path, skipped when
// the folder is missing) through the handle: it loads, or its refusal names
// the fault; each song that starts sounds within its first 20 s unless
// AY.md shows it silent by design.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "SampleFolder.h"
#include "songHandle.h"

namespace {

const int32_t OUTPUT_RATE = 44100;
const int32_t LISTEN_SECONDS = 20;
// "Silent" as AY.md 6.1 counts it: no sample above 64 in magnitude.
const int32_t SILENCE_LIMIT = 64;

// Songs AY.md shows silent on every player, by the file's first 8 hex
// digits and the song (0-based) with the reason.
const std::map<std::string, std::string> SILENT_BY_DESIGN = {
    {"aeefb4f2 0", "DI + HALT before any output (AY.md 6.2)"},
};

TEST(AySample, EverySongLoadsOrNamesItsFaultAndSounds) {
    const std::vector<std::string> files = SampleFolder::ay().paths(".ay");
    if (files.empty()) GTEST_SKIP() << "no AY sample at " << SampleFolder::ay().path;
    std::vector<int16_t> buffer(4096);
    int32_t songs = 0, sounding = 0;
    for (const std::string& path : files) {
        const std::string name = path.substr(path.rfind('/') + 1);
        SongHandle song = songCreate();
        if (!songLoadFile(song, path.c_str())) {
            EXPECT_NE(strstr(songGetLastError(song), "AY"), nullptr) << path << ": " << songGetLastError(song);
            songDestroy(song);
            continue;
        }
        EXPECT_STREQ(songGetMetadata(song, "type"), "ZX AY") << path;
        const int32_t tracks = songGetTrackCount(song);
        for (int32_t track = 1; track <= tracks; track++) {
            ASSERT_EQ(songSelectTrack(song, track), 1) << path;
            ++songs;
            int32_t loudest = 0;
            bool ended = false;
            for (int32_t done = 0; done < LISTEN_SECONDS * OUTPUT_RATE && !ended && loudest <= SILENCE_LIMIT;
                 done += int32_t(buffer.size())) {
                ended = songRender(song, buffer.data(), int32_t(buffer.size())) == 0;
                for (int16_t s : buffer) loudest = std::max(loudest, abs(int32_t(s)));
            }
            const std::string key = name.substr(0, 8) + " " + std::to_string(track - 1);
            const auto silent = SILENT_BY_DESIGN.find(key);
            if (silent != SILENT_BY_DESIGN.end()) {
                EXPECT_LE(loudest, SILENCE_LIMIT) << path << " track " << track << " should be silent: "
                                                  << silent->second;
                continue;
            }
            EXPECT_GT(loudest, SILENCE_LIMIT) << path << " track " << track << " is silent in its first "
                                              << LISTEN_SECONDS << " s (" << songGetLastError(song) << ")";
            if (loudest > SILENCE_LIMIT) ++sounding;
        }
        songDestroy(song);
    }
    EXPECT_GT(songs, 0);
    printf("%zu files, %d songs, %d sounding\n", files.size(), int(songs), int(sounding));
}

}  // namespace
