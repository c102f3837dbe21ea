// Golden digests: what the library produces today, recorded through the
// handle interface only, so that any change of structure underneath can be
// shown to keep every sample, message and handle answer.
//
// Each entry of tests/song/golden-digests.txt is a name and a 64-bit FNV-1a
// digest over everything the handle reported while the entry ran (samples,
// return values, positions, messages, info texts, registers).
//
// To record the table again after an intended change of output, run the
// test program directly (not through ctest, whose test processes run in
// parallel and would write the file at the same time):
//   CHIPTOON_GOLDEN_UPDATE=1 build-test/song_tests --gtest_filter='GoldenDigest.*'
// and commit the new table with a message that says which entries changed
// and why.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSongs.h"
#include "songHandle.h"

namespace {

const std::string SOURCE_DIR = CHIPTOON_SOURCE_DIR;
const std::string TABLE_PATH = SOURCE_DIR + "/tests/song/golden-digests.txt";
const int32_t OUTPUT_RATE = 44100;
// Odd on purpose, so that render calls end inside frames and mix chunks.
const int32_t BLOCK = 4093;
const int32_t REGISTER_COUNT = 14;

struct Digest {
    uint64_t value = 1469598103934665603ull;

    void bytes(const void* data, size_t size) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; i++) {
            value ^= p[i];
            value *= 1099511628211ull;
        }
    }
    void number(int64_t n) {
        // Fixed byte order, so the table does not depend on the host.
        unsigned char b[8];
        for (int i = 0; i < 8; i++) b[i] = static_cast<unsigned char>(static_cast<uint64_t>(n) >> (8 * i));
        bytes(b, sizeof b);
    }
    void text(const char* t) {
        if (!t) t = "(null)";
        bytes(t, strlen(t) + 1);
    }
    void samples(const std::vector<int16_t>& buffer, int32_t count) {
        for (int32_t i = 0; i < count; i++) number(buffer[static_cast<size_t>(i)]);
    }
};

void digestInfo(Digest& d, SongHandle song) {
    SongInfo info;
    songGetInfo(song, &info);
    for (const char* t : {info.name, info.author, info.comment, info.type, info.player}) d.text(t);
    d.number(info.durationSec);
    d.number(info.durationMs);
    d.number(songIsSeekable(song));
}

void digestLoad(Digest& d, SongHandle song, int32_t loaded) {
    d.number(loaded);
    d.text(songGetLastError(song));
    digestInfo(d, song);
}

void digestRegisters(Digest& d, SongHandle song) {
    for (int32_t reg = 0; reg < REGISTER_COUNT; reg++) d.number(songReadRegister(song, reg));
}

// Renders count samples in BLOCK-sized calls, stopping after the first call
// that reports the end.
void digestRender(Digest& d, SongHandle song, int64_t count) {
    std::vector<int16_t> buffer(BLOCK);
    while (count > 0) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, BLOCK));
        const int32_t more = songRender(song, buffer.data(), n);
        d.number(more);
        d.samples(buffer, n);
        d.number(songGetPosition(song));
        count -= n;
        if (!more) break;
    }
    digestRegisters(d, song);
}

std::string hex(uint64_t v) {
    char text[17];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

using Table = std::map<std::string, std::string>;

Table readTable() {
    Table table;
    std::ifstream in(TABLE_PATH);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        table[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return table;
}

bool updating() {
    const char* flag = getenv("CHIPTOON_GOLDEN_UPDATE");
    return flag && *flag && strcmp(flag, "0") != 0;
}

// Replaces the entries of one group (names starting with prefix) in the
// table file with the computed ones.
void writeGroup(const std::string& prefix, const Table& computed) {
    Table table = readTable();
    for (auto it = table.begin(); it != table.end();) {
        it = it->first.compare(0, prefix.size(), prefix) == 0 ? table.erase(it) : std::next(it);
    }
    for (const auto& entry : computed) table[entry.first] = entry.second;
    std::ofstream out(TABLE_PATH, std::ios::trunc);
    out << "# name\tFNV-1a 64 digest; written by GoldenDigestTest.cpp (see there how)\n";
    for (const auto& entry : table) out << entry.first << '\t' << entry.second << '\n';
}

// Compares a group with the table, or records it when updating.
void checkGroup(const std::string& prefix, const Table& computed) {
    ASSERT_FALSE(computed.empty());
    if (updating()) {
        writeGroup(prefix, computed);
        return;
    }
    const Table table = readTable();
    size_t recorded = 0;
    for (const auto& entry : table) {
        if (entry.first.compare(0, prefix.size(), prefix) != 0) continue;
        recorded++;
        EXPECT_TRUE(computed.count(entry.first)) << entry.first << " is recorded but was not computed";
    }
    for (const auto& entry : computed) {
        const auto found = table.find(entry.first);
        if (found == table.end()) {
            ADD_FAILURE() << entry.first << " has no recorded digest";
            continue;
        }
        EXPECT_EQ(found->second, entry.second) << entry.first;
    }
    EXPECT_EQ(recorded, computed.size());
}

std::vector<std::string> filesIn(const std::string& folder, const std::vector<std::string>& endings) {
    std::vector<std::string> files;
    DIR* dir = opendir((SOURCE_DIR + "/" + folder).c_str());
    if (!dir) return files;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name[0] == '.') continue;
        for (const std::string& ending : endings) {
            if (ending.empty() || (name.size() > ending.size() &&
                                   name.compare(name.size() - ending.size(), ending.size(), ending) == 0)) {
                files.push_back(folder + "/" + name);
                break;
            }
        }
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

struct Handle {
    SongHandle song = songCreate();
    ~Handle() { songDestroy(song); }
};

// A whole render of one file, in or out of loop mode.
std::string renderDigest(const std::string& file, bool loop, int32_t seconds) {
    Handle h;
    Digest d;
    songSetLoopMode(h.song, loop ? 1 : 0);
    digestLoad(d, h.song, songLoadFile(h.song, (SOURCE_DIR + "/" + file).c_str()));
    digestRender(d, h.song, int64_t(seconds) * OUTPUT_RATE);
    return hex(d.value);
}

TEST(GoldenDigest, RendersOfBundledSongsAndFuzzSeeds) {
    struct Group {
        std::vector<std::string> files;
        int32_t seconds;
    };
    const Group groups[] = {
        {filesIn("songs", {".ym", ".lha"}), 60},
        {filesIn("songs/samples", {""}), 60},
        // Small songs: their loop points come within seconds.
        {filesIn("tests/fuzz/corpus/SongLoadFuzzer", {""}), 20},
        {filesIn("tests/fuzz/corpus/FormatDecoderFuzzer", {""}), 20},
        {filesIn("tests/fuzz/corpus/Lh5DepackFuzzer", {""}), 2},
    };
    Table computed;
    for (const Group& group : groups) {
        ASSERT_FALSE(group.files.empty());
        for (const std::string& file : group.files) {
            for (bool loop : {false, true}) {
                computed["render " + file + (loop ? " loop" : " once")] = renderDigest(file, loop, group.seconds);
            }
        }
    }
    checkGroup("render ", computed);
}

// One step of a session on a single song object: L/M load a file (by path
// or from memory), R renders samples, S stops, P plays, U pauses, K seeks
// to ms, O sets loop mode.
struct Step {
    char what;
    std::string file;
    int64_t value;
};

std::string sessionDigest(const std::vector<Step>& steps) {
    Handle h;
    Digest d;
    for (const Step& step : steps) {
        d.number(step.what);
        switch (step.what) {
            case 'L':
                digestLoad(d, h.song, songLoadFile(h.song, (SOURCE_DIR + "/" + step.file).c_str()));
                break;
            case 'M': {
                const testsongs::Bytes bytes = testsongs::readFile(SOURCE_DIR + "/" + step.file);
                digestLoad(d, h.song,
                           songLoadMemory(h.song, bytes.data(), static_cast<int32_t>(bytes.size())));
                break;
            }
            case 'R':
                digestRender(d, h.song, step.value);
                break;
            case 'S':
                songStop(h.song);
                break;
            case 'P':
                songPlay(h.song);
                break;
            case 'U':
                songPause(h.song);
                break;
            case 'K':
                songSeek(h.song, static_cast<uint32_t>(step.value));
                d.number(songGetPosition(h.song));
                break;
            case 'O':
                songSetLoopMode(h.song, static_cast<int32_t>(step.value));
                break;
        }
    }
    return hex(d.value);
}

// Parses "L file", "R 1000", "S" ... separated by ';'.
std::vector<Step> parseSession(const std::string& text) {
    std::vector<Step> steps;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ';')) {
        std::istringstream fields(item);
        Step step{0, "", 0};
        fields >> step.what;
        if (step.what == 'L' || step.what == 'M') {
            fields >> step.file;
        } else {
            fields >> step.value;
        }
        if (step.what) steps.push_back(step);
    }
    return steps;
}

TEST(GoldenDigest, SessionsAcrossKindsAndFrameRates) {
    const char* const sessions[] = {
        // Stop, seek and replay within one song of each kind.
        "L songs/chiptoon-demo.ym; R 100001; S; K 7000; P; R 50000; K 999999; R 3000; S; R 500; P; R 9000",
        "L songs/samples/tracker8.ymt; R 70001; S; K 2500; P; R 40000; U; R 100; P; K 0; R 20000",
        "L songs/samples/digimix.mix; R 60001; S; K 2000; P; R 40000; S; P; R 30000",
        "O 1; L tests/fuzz/corpus/SongLoadFuzzer/ym2.ym; R 90001; K 100; R 30000; S; P; R 20000",
        "O 1; L tests/fuzz/corpus/SongLoadFuzzer/ym3b.ym; R 60001; S; P; R 60000",
        "O 1; L tests/fuzz/corpus/SongLoadFuzzer/ym5-effects.ym; R 50001; K 300; R 40000",
        "O 1; L tests/fuzz/corpus/SongLoadFuzzer/ym6-effects.ym; R 50001; K 300; R 40000",
        // Reloads keep the frame slot position, the Digi-Mix fraction and
        // loop mode: across kinds and frame rates, and onto the same song.
        "L songs/chiptoon-demo.ym; R 1234; L tests/corpus/ym5-rate-1.bin; R 80000; L songs/chiptoon-demo.ym; R 50000",
        "O 1; L tests/corpus/ym6-rate-44100.bin; R 777; L songs/chiptoon-demo.lha; R 40000; "
        "L tests/corpus/ym6-rate-1.bin; R 50000",
        "O 1; L songs/samples/digimix.mix; R 33333; L songs/samples/digimix.mix; R 40000; "
        "M tests/corpus/mix-freq-65535.bin; R 20000; L tests/corpus/mix-signed.bin; R 20000",
        "L songs/samples/digimix.mix; R 12345; L songs/chiptoon-demo.ym; R 20000; "
        "L songs/samples/digimix.mix; R 20000",
        "O 1; L songs/samples/tracker4.ymt; R 5000; L songs/samples/tracker8.ymt; R 30000; "
        "L tests/fuzz/corpus/SongLoadFuzzer/ym3.ym; R 30000; L songs/samples/tracker4.ymt; R 30000",
        "L tests/fuzz/corpus/SongLoadFuzzer/ymt2.ymt; R 4000; O 1; L tests/corpus/ymt1-rate-65535.bin; R 20000; "
        "L tests/fuzz/corpus/SongLoadFuzzer/mix.mix.lha; R 20000",
        // A failing load between two songs, and loads from memory.
        "O 1; L songs/chiptoon-demo.ym; R 4321; L tests/corpus/ym5-rate-0.bin; R 1000; "
        "L songs/chiptoon-demo.ym; R 30000",
        "M songs/chiptoon-demo.lha; R 3001; M tests/corpus/tag-unknown.bin; R 100; "
        "M songs/samples/tracker8.ymt; R 20000",
        "L songs/samples/tracker4.ymt; R 1000; L /nonexistent/song.ym; R 1000; "
        "L songs/samples/digimix.mix; R 10000",
        // A failed load keeps the facts it reached: seeking and the
        // position still answer from them.
        "L songs/samples/tracker8.ymt; R 1000; L tests/corpus/ymt1-voices-9.bin; K 1500; R 100; S; K 700; "
        "L songs/chiptoon-demo.ym; R 5000",
        "L songs/chiptoon-demo.ym; R 1000; L tests/corpus/ym2-4-bytes.bin; K 2000; P; R 100; "
        "L tests/corpus/mix-blocks-0.bin; K 2000; L songs/samples/digimix.mix; R 5000",
        // Seeks before anything played, and past the end.
        "L songs/chiptoon-demo.ym; K 5000; R 20000; K 4000000000; R 10000",
        "L songs/samples/tracker8.ymt; K 3000; R 20000; O 1; K 4000000000; R 10000",
        "R 1000; K 1000; S; P; R 1000",
        // .ay songs: a seek forward and back, a stop, then a register dump (the chip a YM again); a stopping tune in loop mode, then a CPC tune sought into.
        "L tests/fuzz/corpus/SongLoadFuzzer/ay-interrupt.ay; R 30001; K 2500; R 20000; K 500; R 9000; S; P; "
        "R 5000; L songs/chiptoon-demo.ym; R 20000",
        "O 1; L tests/fuzz/corpus/SongLoadFuzzer/ay-stops.ay; R 500000; L tests/fuzz/corpus/SongLoadFuzzer/ay-cpc.ay; "
        "K 1000; R 40000",
    };
    Table computed;
    for (const char* session : sessions) {
        computed[std::string("session ") + session] = sessionDigest(parseSession(session));
    }
    checkGroup("session ", computed);
}

TEST(GoldenDigest, MessagesAndInfoOfTheMalformedCorpus) {
    std::ifstream manifest(SOURCE_DIR + "/tests/corpus/manifest.txt");
    ASSERT_TRUE(manifest.good());
    Table computed;
    std::string line;
    while (std::getline(manifest, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::string file = "tests/corpus/" + line.substr(0, line.find('\t'));
        for (bool fromMemory : {false, true}) {
            Handle h;
            Digest d;
            songSetLoopMode(h.song, 1);
            if (fromMemory) {
                const testsongs::Bytes bytes = testsongs::readFile(SOURCE_DIR + "/" + file);
                digestLoad(d, h.song, songLoadMemory(h.song, bytes.data(), static_cast<int32_t>(bytes.size())));
            } else {
                digestLoad(d, h.song, songLoadFile(h.song, (SOURCE_DIR + "/" + file).c_str()));
            }
            digestRender(d, h.song, OUTPUT_RATE / 2);
            computed["corpus " + file + (fromMemory ? " memory" : " file")] = hex(d.value);
        }
    }
    checkGroup("corpus ", computed);
}

}  // namespace
