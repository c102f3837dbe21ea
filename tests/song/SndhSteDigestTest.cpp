// Real DMA tunes of the SNDH sample (read by path, skipped when the folder
// is missing), pinned by a digest of their first seconds on the STE: the
// stereo and mono samples and the YM writes with their cycles. The
// expectations were taken before the DMA sound path was made cheaper, so
// that any later speed work is shown to keep every sample and write time.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "SampleFolder.h"
#include "SongPlayer.h"

namespace {

const yms32 BLOCK = 4096;
const ymu64 SECONDS = 5;
const ymu64 OUTPUT_RATE = 44100;

struct Fnv64 {
    ymu64 value = 1469598103934665603ull;
    void byte(ymu8 b) {
        value ^= b;
        value *= 1099511628211ull;
    }
    void number(ymu64 n) {
        for (int i = 0; i < 8; i++) byte(ymu8(n >> (8 * i)));
    }
};

struct PinnedTune {
    const char* file;     // in the SNDH sample
    ymu64 stereoDigest;   // samples and write trace of a stereo render
    ymu64 monoDigest;     // samples of a mono render
};

// 1b8b2343: a 2-byte looping frame at 50 kHz, rewritten from an 8 kHz Timer A;
// 5428381d, 52870d50, 26abfd89, 7ff1d883: longer frames, repeat on.
const PinnedTune TUNES[] = {
    {"1b8b2343a2f113d16d073bfbec67a04fa1020fd8.sndh", 0xe340dde1e0cc1617ull, 0x9f8da40255c15012ull},
    {"5428381df23972f077868f739e7e5ad4373d3d02.sndh", 0x17ac1d83692dc972ull, 0xd359ea644c2eda14ull},
    {"52870d506b56d4eac64114c47a8cb8627f806650.sndh", 0x4be6e08cd83a3655ull, 0x32e3e3f9cdb63babull},
    {"26abfd890095c59d1e06cd2b6294036158875d65.sndh", 0x14bf3e54daa3d067ull, 0xa7ca3eaf7e7d224eull},
    {"7ff1d883c390a7a4a18785f05e4ec60f6e6bf0b2.sndh", 0x2907a220f920c215ull, 0x6b12f903ae88f01full},
};

bool readable(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    fclose(f);
    return true;
}

// The digest of SECONDS of the default track in `channels` channels, with
// the YM write trace (cycle, register, value) folded in.
ymu64 digestOf(const std::string& path, yms32 channels, std::string& error) {
    SongPlayer song;
    if (!song.loadFile(path.c_str())) {
        error = song.getLastError();
        return 0;
    }
    song.traceWrites(true);
    std::vector<ymsample> buffer(size_t(BLOCK) * size_t(channels));
    std::vector<SongRegisterWrite> writes(BLOCK);
    Fnv64 digest;
    for (ymu64 done = 0; done < SECONDS * OUTPUT_RATE; done += BLOCK) {
        if (channels == 2) song.renderStereo(buffer.data(), BLOCK);
        else song.render(buffer.data(), BLOCK);
        for (ymsample s : buffer) {
            digest.byte(ymu8(ymu16(s)));
            digest.byte(ymu8(ymu16(s) >> 8));
        }
        while (yms32 got = song.takeWrites(writes.data(), BLOCK)) {
            for (yms32 i = 0; i < got; i++) {
                digest.number(writes[size_t(i)].cycle);
                digest.byte(writes[size_t(i)].reg);
                digest.byte(writes[size_t(i)].value);
            }
        }
    }
    if (std::string(song.metadata("machine")) != "STE") error = "not played on an STE";
    else if (std::string(song.metadata("stesound")).empty()) error = "no STE sound used";
    return digest.value;
}

TEST(SndhSteDigest, DmaTunesKeepTheirSamplesAndWriteTimes) {
    int played = 0;
    for (const PinnedTune& tune : TUNES) {
        const std::string path = SampleFolder::sndh().path + "/" + tune.file;
        if (!readable(path)) continue;
        played++;
        std::string error;
        const ymu64 stereo = digestOf(path, 2, error);
        EXPECT_EQ(error, "") << tune.file;
        const ymu64 mono = digestOf(path, 1, error);
        EXPECT_EQ(stereo, tune.stereoDigest) << tune.file << std::hex << ": stereo 0x" << stereo;
        EXPECT_EQ(mono, tune.monoDigest) << tune.file << std::hex << ": mono 0x" << mono;
    }
    if (played == 0) GTEST_SKIP() << "no SNDH sample at " << SampleFolder::sndh().path;
}

}  // namespace
