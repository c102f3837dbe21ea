// Every file of the SNDH sample (../shared/sndh-sample, read by path) plays
// its default track on the default machine, an STE: it loads, is not
// silent, and writes the YM2149 within its first second unless it sounds
// through the STE's DMA sound; no tune touches STE hardware that is not
// played. Prints the counts: played, faulted (with the reasons), silent,
// STE tunes (those that used the STE's sound), and the hardware not
// emulated that the tunes touched.
//
// CHIPTOON_SNDH_SAMPLE_SECONDS sets the seconds played (20 by default, the
// span in which every tune must sound, under the sanitizers too;
// tools/sndh-sample-run.sh plays 60).
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SndhPlayer.h"
#include "SampleFolder.h"
#include "SongPlayer.h"

namespace {

const yms32 BLOCK = 4096;
// Below this peak-to-peak the output is taken as silence (the chip's DC
// filter settles, a single click, ...).
const int SILENCE_SPAN = 256;

struct FileResult {
    std::string name;
    std::string loadError;
    std::string fault;
    std::string unemulated;
    std::string flags;
    std::string steSound;
    bool wroteInFirstSecond = false;
    bool silent = true;
    ymu64 writes = 0;
};

long sampleSeconds() {
    const char* text = getenv("CHIPTOON_SNDH_SAMPLE_SECONDS");
    const long seconds = text ? atol(text) : 0;
    return seconds > 0 ? seconds : 20;
}

FileResult playFile(const std::string& path, long seconds) {
    FileResult result;
    result.name = path.substr(path.find_last_of('/') + 1);
    SongPlayer song;
    if (!song.loadFile(path.c_str())) {
        result.loadError = song.getLastError();
        return result;
    }
    result.flags = song.metadata("flags");
    song.setLoopMode(true);
    song.traceWrites(true);
    std::vector<ymsample> buffer(BLOCK);
    std::vector<SongRegisterWrite> writes(BLOCK);
    const ymu64 total = ymu64(seconds) * 44100;
    int low = 32767, high = -32768;
    for (ymu64 done = 0; done < total; done += BLOCK) {
        song.render(buffer.data(), BLOCK);
        for (ymsample s : buffer) {
            low = std::min<int>(low, s);
            high = std::max<int>(high, s);
        }
        while (yms32 got = song.takeWrites(writes.data(), BLOCK)) {
            if (result.writes == 0 && writes[0].cycle < SNDH_CPU_CLOCK) result.wroteInFirstSecond = true;
            result.writes += ymu64(got);
        }
        if (song.ended) break;
    }
    result.silent = high - low < SILENCE_SPAN;
    if (song.ended) result.fault = song.getLastError();
    result.unemulated = song.metadata("unemulated");
    result.steSound = song.metadata("stesound");
    return result;
}

// A tune that made its sound with the STE's DMA sound or set its mixer.
bool steDmaTune(const FileResult& result) { return !result.steSound.empty(); }

TEST(SndhSample, EveryFilePlaysItsDefaultTrack) {
    const std::vector<std::string> paths = SampleFolder::sndh().paths(".sndh");
    if (paths.empty()) GTEST_SKIP() << "no SNDH sample at " << SampleFolder::sndh().path;
    const long seconds = sampleSeconds();

    std::vector<FileResult> results(paths.size());
    std::atomic<size_t> next(0);
    const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; t++)
        workers.emplace_back([&] {
            for (size_t i = next++; i < paths.size(); i = next++) results[i] = playFile(paths[i], seconds);
        });
    for (std::thread& worker : workers) worker.join();

    size_t played = 0, faulted = 0, silent = 0, steTunes = 0, steSilent = 0, loadFailed = 0;
    std::map<std::string, size_t> faultReasons, touched;
    for (const FileResult& r : results) {
        if (!r.loadError.empty()) {
            loadFailed++;
            ADD_FAILURE() << r.name << " does not load: " << r.loadError;
            continue;
        }
        if (!r.unemulated.empty()) touched[r.unemulated]++;
        if (!r.fault.empty()) {
            faulted++;
            faultReasons[r.fault.substr(0, r.fault.find(" ("))]++;
            printf("fault: %s [%s]: %s\n", r.name.c_str(), r.flags.c_str(), r.fault.c_str());
        }
        if (r.silent) silent++;
        EXPECT_EQ(std::string::npos, r.unemulated.find("STE")) << r.name << " touches " << r.unemulated;
        EXPECT_FALSE(r.silent) << r.name << " [" << r.flags << "] is silent";
        if (steDmaTune(r)) {
            steTunes++;
            if (r.silent) steSilent++;
            if (r.fault.empty() && !r.silent) played++;
            continue;
        }
        EXPECT_TRUE(r.wroteInFirstSecond) << r.name << " [" << r.flags << "] writes the chip first after its first second"
                                          << (r.writes ? "" : " (never)");
        if (r.fault.empty() && !r.silent && r.wroteInFirstSecond) played++;
    }
    printf("SNDH sample, %ld s of the default track: %zu files, %zu played, %zu faulted, %zu silent "
           "(%zu of them STE tunes), %zu STE tunes (sounding through the DMA or the microwire), %zu failed to load\n",
           seconds, results.size(), played, faulted, silent, steSilent, steTunes, loadFailed);
    for (const auto& reason : faultReasons) printf("  faulted: %zu x %s\n", reason.second, reason.first.c_str());
    for (const auto& area : touched) printf("  unemulated: %zu x %s\n", area.second, area.first.c_str());
}

}  // namespace
