// The one main of chiptoon_bench: every bench/*.cpp only registers cases.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
