// The stamp after the tag: converters write their own, of one shape. Every
// kind that carries a stamp takes the same ones, from files and memory,
// packed or not, and plays exactly as with "PeLoRiN!".
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "EndToEndSongs.h"
#include "LhaPacking.h"
#include "SampleSongFormatsFiles.h"
#include "SongSignature.h"
#include "TestSongs.h"
#include "songHandle.h"

namespace {

using testsongs::Bytes;

// A song is built with the usual stamp, then its bytes 4 to 11 are overwritten with another and
// the result is loaded again. One table of stamps drives both the direct check of isSongSignature
// and the loads of whole songs, so a difference between the rule and a loader shows up. play
// gathers the load result, the error text and the rendered samples into a value, and the last test
// compares those samples with a reference for unpacked and packed bytes, from memory and from a
// file.
const size_t STAMP_OFFSET = 4;
const size_t STAMP_LENGTH = 8;
const int BLOCK_SAMPLES = 4096;

struct StampCase {
    const char* what;
    const char stamp[STAMP_LENGTH + 1];
    bool accepted;
};

// The accepted shape is seven letters, alternately capital and small from a capital on, then '!'.
// The refused entries each break it in at least one place. 0xD2 is 'R' (0x52) with the top bit
// set, so a check that dropped that bit would let it through.
const StampCase STAMPS[] = {
    {"the usual stamp", "PeLoRiN!", true},
    {"another converter", "QuAcKeR!", true},
    {"letters at the ends of the alphabet", "ZaZzAzA!", true},
    {"one letter's case changed", "PeLoRIN!", false},
    {"all capitals", "PELORIN!", false},
    {"all small letters", "pelorin!", false},
    {"small letter first", "pElOrIn!", false},
    {"a digit", "PeLo4iN!", false},
    {"a space", "PeLo iN!", false},
    {"a byte above 0x7F", "PeLo\xD2iN!", false},
    {"missing '!'", "PeLoRiNx", false},
    {"'!' early", "PeLoRi!N", false},
    {"zero byte for '!'", "PeLoRiN", false},  // the array's closing zero is the 8th byte
    {"'@' just before 'A'", "@eLoRiN!", false},
    {"'[' just after 'Z'", "PeLoRi[!", false},
    {"'`' just before 'a'", "P`LoRiN!", false},
    {"'{' just after 'z'", "PeL{RiN!", false},
};

// Works on its own copy, so the caller's song keeps its stamp. The song must have at least 12
// bytes, as memcpy checks nothing.
Bytes stamped(Bytes song, const char* stamp) {
    memcpy(song.data() + STAMP_OFFSET, stamp, STAMP_LENGTH);
    return song;
}

// One audible song of each kind that carries a stamp, all with "PeLoRiN!".
std::vector<std::pair<std::string, Bytes>> songsOfEveryStampedKind() {
    testsongs::LongDump ym5;
    ym5.ym6 = false;
    ym5.frames = e2e::sweepFrames<16>(120);
    testsongs::LongDump ym6;
    ym6.frames = e2e::sweepFrames<16>(120);
    ym6.drums = {Bytes(200, 200)};

    samplefiles::TrackerFile ymt2;
    ymt2.ymt2 = true;
    samplefiles::Bytes wave(256);
    // A square wave, 88 below and then 88 above 128.
    for (size_t i = 0; i < wave.size(); i++) wave[i] = uint8_t(i < 128 ? 40 : 216);
    ymt2.samples = {{wave, 256}};
    for (size_t f = 0; f < 100; f++) {
        // The frequency runs through 6000, 6700, 7400, 8100 and 8800 and starts over, while sample
        // 0 is named on every tenth frame and the others carry KEEP.
        const uint16_t frequency = uint16_t(6000 + (f % 5) * 700);
        ymt2.frames.push_back({{uint8_t(f % 10 == 0 ? 0 : samplefiles::KEEP),
                                uint8_t(samplefiles::LOOP | 63), frequency}});
    }
    return {
        {"song.ym5", testsongs::makeLongDump(ym5)},
        {"song.ym6", testsongs::makeLongDump(ym6)},
        {"song.mix", e2e::mix1Song(3000, {{0, 3000, 4, 11025}, {500, 1000, 2, 8000}})},
        {"song.ymt1", e2e::ymt1Song(100)},
        {"song.ymt2", ymt2.build()},
    };
}

struct Playback {
    bool loaded = false;
    std::string error;
    std::vector<int16_t> samples;
};

// Loads through the file path when given one, else from memory, and
// renders the whole song without looping.
Playback play(const Bytes& bytes, const std::string& viaFile = "") {
    SongHandle song = songCreate();
    Playback result;
    if (viaFile.empty()) {
        result.loaded = songLoadMemory(song, bytes.data(), int32_t(bytes.size())) == 1;
    } else {
        FILE* out = fopen(viaFile.c_str(), "wb");
        const bool written = out && fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        if (out) fclose(out);
        EXPECT_TRUE(written) << viaFile;
        result.loaded = songLoadFile(song, viaFile.c_str()) == 1;
        unlink(viaFile.c_str());
    }
    result.error = songGetLastError(song);
    if (result.loaded) {
        songSetLoopMode(song, 0);
        int16_t block[BLOCK_SAMPLES];
        const size_t limit = size_t(44100) * 60;
        // A block is kept only when songRender returns 1, so the one that ends the loop is
        // dropped. For a song that never ends, 646 blocks make 2,646,016 samples, just past the
        // limit of 2,646,000, and the check below fails.
        while (result.samples.size() < limit && songRender(song, block, BLOCK_SAMPLES) == 1) {
            result.samples.insert(result.samples.end(), block, block + BLOCK_SAMPLES);
        }
        EXPECT_LT(result.samples.size(), limit) << "the song never ended";
    }
    songDestroy(song);
    return result;
}

// An empty TMPDIR counts as unset, and the process id keeps test runs at the same time from
// sharing a file.
std::string tempPath(const std::string& name) {
    const char* dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/chiptoon-stamp-" + std::to_string(getpid()) +
           "-" + name;
}

TEST(SongSignature, TheShapeOfAStampDecidesAlone) {
    for (const StampCase& c : STAMPS) {
        EXPECT_EQ(isSongSignature(reinterpret_cast<const ymu8*>(c.stamp)), c.accepted) << c.what;
    }
}

TEST(SongSignature, EveryStampedKindRefusesTheSameStamps) {
    for (const auto& song : songsOfEveryStampedKind()) {
        for (const StampCase& c : STAMPS) {
            const Playback result = play(stamped(song.second, c.stamp));
            EXPECT_EQ(result.loaded, c.accepted) << song.first << ": " << c.what;
            EXPECT_EQ(result.error, c.accepted ? "" : "Not a valid YM format !")
                << song.first << ": " << c.what;
        }
        // The size check still comes first: 11 bytes are too few for any stamp.
        Bytes cut = stamped(song.second, "pelorin!");
        // One byte short of the tag and stamp, 4 + 8. Since the stamp is a refused one, the
        // message shows which check ran first.
        cut.resize(11);
        EXPECT_EQ(play(cut).error, "File too small") << song.first;
    }
}

TEST(SongSignature, AnotherConvertersStampPlaysSampleForSampleLikeTheUsualOne) {
    const bool canPack = testsongs::jlhaInstalled();
    for (const auto& song : songsOfEveryStampedKind()) {
        SCOPED_TRACE(song.first);
        const Playback usual = play(song.second);
        ASSERT_TRUE(usual.loaded) << usual.error;
        bool audible = false;
        for (int16_t s : usual.samples) audible = audible || s != 0;
        ASSERT_TRUE(audible) << "a silent song would show no difference";

        for (const char* stamp : {"QuAcKeR!", "ZiGzAgS!"}) {
            SCOPED_TRACE(stamp);
            const Bytes other = stamped(song.second, stamp);
            std::vector<std::pair<std::string, Bytes>> forms = {{"unpacked", other}};
            if (canPack) {
                const Bytes packed = testsongs::packWithJlha("c0o5q", {{song.first, other}});
                ASSERT_FALSE(packed.empty()) << "jlha failed";
                forms.push_back({"packed", packed});
            }
            for (const auto& form : forms) {
                // The empty path makes play load from memory. With packing, each stamp is thus
                // played four ways, two forms by two routes.
                for (const std::string& viaFile : {std::string(), tempPath(song.first)}) {
                    const Playback result = play(form.second, viaFile);
                    ASSERT_TRUE(result.loaded) << form.first << viaFile << ": " << result.error;
                    EXPECT_TRUE(result.samples == usual.samples)
                        << form.first << (viaFile.empty() ? " from memory" : " from a file");
                }
            }
        }
    }
    // Placed after the loops, so the unpacked comparisons have run and their failures count even
    // without jlha.
    if (!canPack) GTEST_SKIP() << "jlha is not installed: only the unpacked songs were compared";
}

}  // namespace
