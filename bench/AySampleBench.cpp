// The .ay engine's speed over the .ay sample (../shared/ay-sample, or the
// folder CHIPTOON_AY_SAMPLE_DIR names; read by path, never copied): every
// file renders 60 s of its default song in loop mode, in the player's
// 4096-sample blocks, one file after the other on one core. The counters
// are the real-time multiples (seconds of output per second of rendering):
// the median file's and the slowest file's. The load is timed too, as it
// runs the machine's first second (which machine's ports come first).
// CHIPTOON_AY_SPEEDS=PATH also writes each file's multiple there.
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
    bool ended;  // stopped or faulted before 60 s
};

void aySampleRealTime(benchmark::State& state) {
    const SampleFolder folder = SampleFolder::ay();
    const std::vector<std::string> names = folder.files(".ay");
    if (names.empty()) {
        state.SkipWithError(("no .ay sample at " + folder.path).c_str());
        return;
    }
    std::vector<FileSpeed> speeds;
    std::vector<ymsample> block(BLOCK_SAMPLES);
    for (auto _ : state) {
        speeds.clear();
        for (const std::string& name : names) {
            SongPlayer* song = new SongPlayer();
            song->setLoopMode(true);
            const auto start = std::chrono::steady_clock::now();
            if (!song->loadFile((folder.path + "/" + name).c_str())) {
                fprintf(stderr, "%s: %s\n", name.c_str(), song->getLastError());
                delete song;
                continue;
            }
            yms64 rendered = 0;
            for (; rendered < yms64(SECONDS) * OUTPUT_RATE && !song->ended; rendered += BLOCK_SAMPLES)
                song->render(block.data(), BLOCK_SAMPLES);
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            speeds.push_back({name, double(rendered) / OUTPUT_RATE / elapsed, song->ended});
            benchmark::DoNotOptimize(block.data());
            delete song;
        }
    }
    if (speeds.empty()) {
        state.SkipWithError("no .ay file of the sample loaded");
        return;
    }
    std::vector<double> multiples;
    for (const FileSpeed& s : speeds) multiples.push_back(s.multiple);
    std::sort(multiples.begin(), multiples.end());
    const auto slowest = std::min_element(speeds.begin(), speeds.end(),
                                          [](const FileSpeed& a, const FileSpeed& b) { return a.multiple < b.multiple; });
    state.counters["files"] = double(speeds.size());
    state.counters["median_multiple"] = multiples[multiples.size() / 2];
    state.counters["slowest_multiple"] = slowest->multiple;
    state.counters["fastest_multiple"] = multiples.back();
    state.SetLabel("slowest " + slowest->name);
    if (const char* path = getenv("CHIPTOON_AY_SPEEDS")) {
        if (FILE* out = fopen(path, "w")) {
            for (const FileSpeed& s : speeds) fprintf(out, "%.1f\t%s%s\n", s.multiple, s.name.c_str(), s.ended ? "\tended" : "");
            fclose(out);
        }
    }
}

BENCHMARK(aySampleRealTime)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
