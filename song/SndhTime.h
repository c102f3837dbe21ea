// The SNDH engine's time: CPU cycles of a PAL ST from INIT's start, and
// the output samples they fall on. Exact integer arithmetic, split into
// whole seconds, so nothing overflows or drifts however long a song plays.
#ifndef CHIPTOON_SNDHTIME_H
#define CHIPTOON_SNDHTIME_H

#include "ymConstants.h"
#include "ymTypes.h"

// A PAL ST's CPU clock, and the YM2149's at a quarter of it (rounded).
const ymu64 SNDH_CPU_CLOCK = 8021247;
const ymu32 SNDH_YM_CLOCK = 2005312;

// The cycle at which output sample n starts: floor(n x CPU clock / rate).
inline ymu64 sampleStartCycle(ymu64 sample) {
    const ymu64 rate = static_cast<ymu64>(SYSTEM_OUTPUT_RATE);
    return sample / rate * SNDH_CPU_CLOCK + sample % rate * SNDH_CPU_CLOCK / rate;
}

// The start cycles of output samples one after another, without a
// division: floor(n x clock / rate) steps by the whole cycles of a sample
// and carries the remainder.
struct SampleCycles {
    ymu64 cycle;      // sampleStartCycle(n)
    ymu64 remainder;  // n x CPU clock mod rate

    explicit SampleCycles(ymu64 sample)
        : cycle(sampleStartCycle(sample)),
          remainder(sample % static_cast<ymu64>(SYSTEM_OUTPUT_RATE) * SNDH_CPU_CLOCK %
                    static_cast<ymu64>(SYSTEM_OUTPUT_RATE)) {}
    // To sample n + 1.
    void next() {
        const ymu64 rate = static_cast<ymu64>(SYSTEM_OUTPUT_RATE);
        cycle += SNDH_CPU_CLOCK / rate;
        remainder += SNDH_CPU_CLOCK % rate;
        if (remainder >= rate) {
            remainder -= rate;
            ++cycle;
        }
    }
};

// The first sample whose start cycle is above cycle: where a write made
// at cycle takes effect.
inline ymu64 sampleAfterCycle(ymu64 cycle) {
    const ymu64 rate = static_cast<ymu64>(SYSTEM_OUTPUT_RATE);
    const ymu64 next = cycle + 1;
    return next / SNDH_CPU_CLOCK * rate + (next % SNDH_CPU_CLOCK * rate + SNDH_CPU_CLOCK - 1) / SNDH_CPU_CLOCK;
}

#endif
