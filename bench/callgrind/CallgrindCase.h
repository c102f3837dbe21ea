// Cases of chiptoon_callgrind, which bench.sh runs under
// valgrind --tool=callgrind --collect-atstart=no: only the span between
// beginMeasure() and endMeasure() is counted, so setting up is left out and
// the count divided by the samples is the cost of one output sample.
//
// A case file in bench/callgrind/ defines a run function and registers it:
//     void runMine(yms32 samples) { ...set up...; beginMeasure(); ...produce samples...; endMeasure(); }
//     const CallgrindCase mine("mine", runMine);
#ifndef CHIPTOON_BENCH_CALLGRINDCASE_H
#define CHIPTOON_BENCH_CALLGRINDCASE_H

#include "ymTypes.h"

struct CallgrindCase {
    const char* name;
    void (*run)(yms32 samples);
    const CallgrindCase* next;

    // Links the case into the list that main() searches by name.
    CallgrindCase(const char* name, void (*run)(yms32 samples));
};

void beginMeasure();
void endMeasure();

#endif
