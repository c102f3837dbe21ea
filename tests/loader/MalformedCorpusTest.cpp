// The malformed-file corpus (tests/corpus/, written by
// tools/make_malformed_corpus.py): every file gives the message its
// manifest line names, by file and from memory alike, or loads and then
// renders without end in sight, in and out of loop mode, through seeks,
// stops and plays. Each render call must come back with its samples.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSongs.h"
#include "songHandle.h"

namespace {

const std::string CORPUS = std::string(CHIPTOON_SOURCE_DIR) + "/tests/corpus/";
const char LOADS[] = "LOADS";
// A song the corpus test loads after every case, to see that nothing of
// the case is left behind.
const char* const REFERENCE_SONG = CHIPTOON_SOURCE_DIR "/songs/samples/tracker4.ymt";

const int32_t BLOCK = 4096;
const int NON_LOOP_CALLS = 40;  // 3.7 s of output
const int LOOP_CALLS = 8;
const int32_t REGISTER_COUNT = 14;

struct Case {
    std::string file;
    std::string expected;
    std::string why;
};

std::vector<Case> readManifest() {
    std::vector<Case> cases;
    std::ifstream manifest(CORPUS + "manifest.txt");
    std::string line;
    while (std::getline(manifest, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Case c;
        std::getline(fields, c.file, '\t');
        std::getline(fields, c.expected, '\t');
        std::getline(fields, c.why);
        cases.push_back(c);
    }
    return cases;
}

using testsongs::readFile;

struct Handle {
    SongHandle song = songCreate();
    ~Handle() { songDestroy(song); }
};

// Renders one call into a buffer of exactly count samples; true when all
// of them are 0.
bool renderIsSilent(SongHandle song, int32_t count, int32_t* result) {
    std::vector<int16_t> buffer(static_cast<size_t>(count), int16_t(0x5A5A));
    *result = songRender(song, buffer.data(), count);
    for (int16_t sample : buffer)
        if (sample != 0) return false;
    return true;
}

void expectSaneRegistersAndInfo(SongHandle song) {
    for (int32_t reg = 0; reg < REGISTER_COUNT; reg++) {
        const int32_t value = songReadRegister(song, reg);
        EXPECT_TRUE(value >= 0 && value <= 255) << "register " << reg << " reads " << value;
    }
    SongInfo info;
    songGetInfo(song, &info);
    for (const char* text : {info.name, info.author, info.comment, info.type, info.player})
        EXPECT_NE(text, nullptr);
}

}  // namespace

TEST(MalformedCorpus, ManifestNamesEveryFileOnce) {
    const std::vector<Case> cases = readManifest();
    ASSERT_FALSE(cases.empty()) << "no manifest in " << CORPUS;
    std::set<std::string> listed;
    for (const Case& c : cases) {
        EXPECT_TRUE(listed.insert(c.file).second) << c.file << " is listed twice";
        EXPECT_FALSE(c.expected.empty()) << c.file << " has no expectation";
        FILE* file = fopen((CORPUS + c.file).c_str(), "rb");
        EXPECT_NE(file, nullptr) << c.file << " is missing";
        if (file) fclose(file);
    }
    DIR* folder = opendir(CORPUS.c_str());
    ASSERT_NE(folder, nullptr);
    while (dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0) {
            EXPECT_EQ(listed.count(name), 1u) << name << " is not in the manifest";
        }
    }
    closedir(folder);
}

TEST(MalformedCorpus, EveryFileGivesItsMessageByPathAndFromMemory) {
    SongInfo reference;
    Handle referenceSong;
    ASSERT_EQ(songLoadFile(referenceSong.song, REFERENCE_SONG), 1);
    songGetInfo(referenceSong.song, &reference);

    Handle shared;  // one object through every case, as a player reloading would
    for (const Case& c : readManifest()) {
        SCOPED_TRACE(c.file + ": " + c.why);
        const std::string path = CORPUS + c.file;
        const int32_t loaded = songLoadFile(shared.song, path.c_str());
        const std::string fileError = songGetLastError(shared.song);
        if (c.expected == LOADS) {
            EXPECT_EQ(loaded, 1) << "refused with \"" << fileError << "\"";
            EXPECT_EQ(fileError, "");
        } else {
            EXPECT_EQ(loaded, 0);
            EXPECT_EQ(fileError, c.expected);
            int32_t result = -1;
            EXPECT_TRUE(renderIsSilent(shared.song, BLOCK, &result)) << "a refused song makes sound";
            EXPECT_EQ(result, 1);
        }

        const std::vector<uint8_t> bytes = readFile(path);
        Handle fromMemory;
        EXPECT_EQ(songLoadMemory(fromMemory.song, bytes.data(), static_cast<int32_t>(bytes.size())), loaded);
        EXPECT_EQ(std::string(songGetLastError(fromMemory.song)), fileError);

        // Whatever the case left, the next load starts clean.
        ASSERT_EQ(songLoadFile(shared.song, REFERENCE_SONG), 1);
        SongInfo after;
        songGetInfo(shared.song, &after);
        EXPECT_STREQ(after.name, reference.name);
        EXPECT_STREQ(after.comment, reference.comment);
        EXPECT_EQ(after.durationMs, reference.durationMs);
    }
}

TEST(MalformedCorpus, EverySongThatLoadsRendersAndReturns) {
    for (const Case& c : readManifest()) {
        if (c.expected != LOADS) continue;
        SCOPED_TRACE(c.file + ": " + c.why);
        Handle h;
        ASSERT_EQ(songLoadFile(h.song, (CORPUS + c.file).c_str()), 1) << songGetLastError(h.song);
        expectSaneRegistersAndInfo(h.song);

        // Without loop mode, a song either plays on or ends, and an ended
        // song stays silent, even when played again.
        std::vector<int16_t> buffer(BLOCK);
        int32_t result = 1;
        for (int call = 0; call < NON_LOOP_CALLS && result == 1; call++) {
            result = songRender(h.song, buffer.data(), BLOCK);
            ASSERT_TRUE(result == 0 || result == 1);
        }
        if (result == 0) {
            songPlay(h.song);
            EXPECT_TRUE(renderIsSilent(h.song, BLOCK, &result));
            EXPECT_EQ(result, 0);
            ASSERT_EQ(songLoadFile(h.song, (CORPUS + c.file).c_str()), 1);
        }

        // In loop mode it never ends, wherever a seek puts it.
        songSetLoopMode(h.song, 1);
        SongInfo info;
        songGetInfo(h.song, &info);
        for (uint32_t target : {0u, static_cast<uint32_t>(info.durationMs) / 2, 0xFFFFFFFFu}) {
            songSeek(h.song, target);
            for (int call = 0; call < LOOP_CALLS; call++) EXPECT_EQ(songRender(h.song, buffer.data(), BLOCK), 1);
        }
        // Odd call sizes around the 882-sample frame slot.
        for (int32_t count : {0, 1, 881, 882, 883})
            EXPECT_EQ(songRender(h.song, buffer.data(), count), 1);
        expectSaneRegistersAndInfo(h.song);

        songStop(h.song);
        EXPECT_EQ(songGetPosition(h.song), 0u);
        EXPECT_TRUE(renderIsSilent(h.song, BLOCK, &result)) << "a stopped song makes sound";
        songPlay(h.song);
        for (int call = 0; call < LOOP_CALLS; call++) EXPECT_EQ(songRender(h.song, buffer.data(), BLOCK), 1);
        songPause(h.song);
        EXPECT_TRUE(renderIsSilent(h.song, BLOCK, &result)) << "a paused song makes sound";
    }
}
