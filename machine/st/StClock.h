// The PAL Atari ST's CPU clock, and exact conversions between CPU cycles and
// edges of the MFP's timer clock. The two crystals are unrelated, so every
// conversion works from the exact ratio in integers, without drift.
#ifndef CHIPTOON_STCLOCK_H
#define CHIPTOON_STCLOCK_H

#include "mfpTimerClock.h"
#include "ymTypes.h"

// The 68000 of a PAL ST or STE: the 32,084,988 Hz master clock divided by 4.
constexpr ymu32 ST_CPU_CLOCK = 8021247;
// A PAL 50 Hz frame: 313 lines of 512 CPU cycles.
constexpr ymu32 ST_VBL_PERIOD = 160256;

// Timer-clock edges are numbered from 0 at CPU cycle 0. Each conversion
// splits its argument into whole seconds and a remainder, so that the
// products stay far inside 64 bits however long the machine runs.

// The number of the last timer-clock edge at or before a CPU cycle.
constexpr ymu64 timerEdgeAtOrBefore(ymu64 cycle) {
    return cycle / ST_CPU_CLOCK * MFP_CLOCK + cycle % ST_CPU_CLOCK * MFP_CLOCK / ST_CPU_CLOCK;
}

// The number of the first timer-clock edge at or after a CPU cycle.
constexpr ymu64 timerEdgeAtOrAfter(ymu64 cycle) {
    return cycle / ST_CPU_CLOCK * MFP_CLOCK +
           (cycle % ST_CPU_CLOCK * MFP_CLOCK + ST_CPU_CLOCK - 1) / ST_CPU_CLOCK;
}

// The first CPU cycle at or after a timer-clock edge: from that cycle on,
// what the edge did is visible to the CPU.
constexpr ymu64 cycleOfTimerEdge(ymu64 edge) {
    return edge / MFP_CLOCK * ST_CPU_CLOCK + (edge % MFP_CLOCK * ST_CPU_CLOCK + MFP_CLOCK - 1) / MFP_CLOCK;
}

#endif
