// The SNDH engine's speed over the SNDH sample (../shared/sndh-sample, or
// the folder CHIPTOON_SNDH_SAMPLE_DIR names; read by path, never copied):
// every file renders 60 s of its default track in loop mode, in the
// player's 4096-sample blocks, one file after the other on one core. The
// counters are the real-time multiples (seconds of output per second of
// rendering): the median file's and the slowest file's. The load (the ICE
// unpacking and the header) is not timed; INIT is, as it runs in the render.
// The tunes that sounded through the STE's DMA sound or microwire get a
// median of their own. CHIPTOON_SNDH_SPEEDS=PATH also writes each file's
// multiple there.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "SampleFolder.h"
#include "SongPlayer.h"

namespace {

const yms32 BLOCK_SAMPLES = 4096;
const yms32 SECONDS = 60;
const yms32 OUTPUT_RATE = 44100;

struct FileSpeed {
    std::string name;
    double multiple;
    bool ended;  // faulted before 60 s
    bool steSound;  // used the STE's DMA sound or microwire
};

void sndhSampleRealTime(benchmark::State& state) {
    const SampleFolder folder = SampleFolder::sndh();
    const std::vector<std::string> names = folder.files(".sndh");
    if (names.empty()) {
        state.SkipWithError(("no SNDH sample at " + folder.path).c_str());
        return;
    }
    std::vector<FileSpeed> speeds;
    std::vector<ymsample> block(BLOCK_SAMPLES);
    for (auto _ : state) {
        speeds.clear();
        for (const std::string& name : names) {
            SongPlayer* song = new SongPlayer();
            song->setLoopMode(true);
            if (!song->loadFile((folder.path + "/" + name).c_str())) {
                fprintf(stderr, "%s: %s\n", name.c_str(), song->getLastError());
                delete song;
                continue;
            }
            const auto start = std::chrono::steady_clock::now();
            yms64 rendered = 0;
            for (; rendered < yms64(SECONDS) * OUTPUT_RATE && !song->ended; rendered += BLOCK_SAMPLES)
                song->render(block.data(), BLOCK_SAMPLES);
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            speeds.push_back({name, double(rendered) / OUTPUT_RATE / elapsed, song->ended, *song->metadata("stesound") != '\0'});
            benchmark::DoNotOptimize(block.data());
            delete song;
        }
    }
    if (speeds.empty()) {
        state.SkipWithError(("no SNDH file of " + folder.path + " loaded").c_str());
        return;
    }
    std::vector<double> multiples;
    for (const FileSpeed& s : speeds) multiples.push_back(s.multiple);
    std::sort(multiples.begin(), multiples.end());
    std::vector<double> steMultiples;
    for (const FileSpeed& s : speeds)
        if (s.steSound) steMultiples.push_back(s.multiple);
    std::sort(steMultiples.begin(), steMultiples.end());
    const auto slowest = std::min_element(speeds.begin(), speeds.end(),
                                          [](const FileSpeed& a, const FileSpeed& b) { return a.multiple < b.multiple; });
    state.counters["files"] = double(speeds.size());
    state.counters["median_multiple"] = multiples[multiples.size() / 2];
    state.counters["slowest_multiple"] = slowest->multiple;
    state.counters["fastest_multiple"] = multiples.back();
    state.counters["ste_files"] = double(steMultiples.size());
    state.counters["ste_median_multiple"] = steMultiples.empty() ? 0.0 : steMultiples[steMultiples.size() / 2];
    state.SetLabel("slowest " + slowest->name);
    if (const char* path = getenv("CHIPTOON_SNDH_SPEEDS")) {
        if (FILE* out = fopen(path, "w")) {
            for (const FileSpeed& s : speeds) fprintf(out, "%.1f\t%s%s%s\n", s.multiple, s.name.c_str(), s.ended ? "\tended" : "", s.steSound ? "\tste" : "");
            fclose(out);
        }
    }
}
BENCHMARK(sndhSampleRealTime)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
