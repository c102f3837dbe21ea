// Chip emulator speed: nanoseconds per output sample, rendered frame by frame.
#include <benchmark/benchmark.h>

#include "ChipScenes.h"

namespace {

void Chip(benchmark::State& state, chipbench::Scene scene) {
    ChipEmulator chip(2000000, 1, chipbench::OUTPUT_RATE);
    chipbench::setUp(chip, scene);
    ymsample frame[chipbench::FRAME_SAMPLES];
    for (auto _ : state) {
        chipbench::renderFrame(chip, scene, frame);
        benchmark::DoNotOptimize(frame);
        benchmark::ClobberMemory();
    }
    // Seconds per output sample; bench.sh prints it in nanoseconds.
    state.counters["per_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * chipbench::FRAME_SAMPLES,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(Chip, ThreeTones, chipbench::THREE_TONES);
BENCHMARK_CAPTURE(Chip, SpecialVoices, chipbench::SPECIAL_VOICES);
// ThreeTones with 200 writes in each frame of 882 samples.
BENCHMARK_CAPTURE(Chip, TimedWrites, chipbench::TIMED_WRITES_SCENE);

}  // namespace
