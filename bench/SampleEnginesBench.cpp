// Speed of the two sample engines on the project's own songs: the two 8-voice
// tracker songs (short waveform loops with about 5 voices sounding; tracker-
// size instruments with all 8 sounding) and the Digi-Mix song, all in loop
// mode so they never end. The Portable cases turn the engines' AVX2 passes
// off, as on a processor without them.
// Instruction counts of the same runs: bench/callgrind/SampleEnginesCallgrind.cpp.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <variant>
#include <vector>

#include "SongPlayer.h"

namespace {

const yms32 BLOCK_SAMPLES = 4096;

std::string songPath(const char* name) {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../songs/samples/" + name;
}

enum class Passes { Best, Portable };

struct LoadedSong {
    SongPlayer* song;

    LoadedSong(const char* name, Passes passes) : song(new SongPlayer()) {
        song->setLoopMode(true);
        if (!song->loadFile(songPath(name).c_str())) {
            fprintf(stderr, "%s: %s\n", name, song->getLastError());
            abort();
        }
        if (passes == Passes::Portable) {
            if (TrackerMixer* tracker = std::get_if<TrackerMixer>(&song->engine)) tracker->passes = PassSet{InstructionSet::PORTABLE};
            if (DigiMixPlayer* digiMix = std::get_if<DigiMixPlayer>(&song->engine)) digiMix->passes = PassSet{InstructionSet::PORTABLE};
        }
    }
    ~LoadedSong() { delete song; }
};

void renderBlocks(benchmark::State& state, const char* name, Passes passes = Passes::Best) {
    LoadedSong loaded(name, passes);
    std::vector<ymsample> block(BLOCK_SAMPLES);
    for (auto _ : state) {
        loaded.song->render(block.data(), BLOCK_SAMPLES);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    // Seconds per output sample.
    state.counters["per_sample"] =
        benchmark::Counter(double(state.iterations()) * BLOCK_SAMPLES,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Tracker8Voices(benchmark::State& state) { renderBlocks(state, "tracker8.ymt"); }
void Tracker8VoicesBusy(benchmark::State& state) { renderBlocks(state, "tracker8-bench.ymt"); }
void DigiMix(benchmark::State& state) { renderBlocks(state, "digimix.mix"); }
void Tracker8VoicesPortable(benchmark::State& state) { renderBlocks(state, "tracker8.ymt", Passes::Portable); }
void Tracker8VoicesBusyPortable(benchmark::State& state) {
    renderBlocks(state, "tracker8-bench.ymt", Passes::Portable);
}
void DigiMixPortable(benchmark::State& state) { renderBlocks(state, "digimix.mix", Passes::Portable); }

BENCHMARK(Tracker8Voices)->Name("Samples/Tracker8Voices");
BENCHMARK(Tracker8VoicesBusy)->Name("Samples/Tracker8VoicesBusy");
BENCHMARK(DigiMix)->Name("Samples/DigiMix");
BENCHMARK(Tracker8VoicesPortable)->Name("Samples/Tracker8VoicesPortable");
BENCHMARK(Tracker8VoicesBusyPortable)->Name("Samples/Tracker8VoicesBusyPortable");
BENCHMARK(DigiMixPortable)->Name("Samples/DigiMixPortable");

}  // namespace
