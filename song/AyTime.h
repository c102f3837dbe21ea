// The .ay engine's time: T-states of the machine's Z80 from the start of
// the stub (the start of init), and the output samples they fall on.
// Exact integer arithmetic, split into whole seconds of output, so nothing
// overflows or drifts however long a song plays; the clock is the
// machine's (the Spectrum 128's 3,546,900 Hz or the CPC's 4,000,000 Hz,
// AY.md 3).
#ifndef CHIPTOON_AYTIME_H
#define CHIPTOON_AYTIME_H

#include "ymConstants.h"
#include "ymTypes.h"

namespace aytime {

const ymu64 RATE = static_cast<ymu64>(SYSTEM_OUTPUT_RATE);

// The T-state at which output sample n starts: floor(n x clock / rate).
inline ymu64 sampleStartTstate(ymu64 clock, ymu64 sample) {
    return sample / RATE * clock + sample % RATE * clock / RATE;
}

// The first sample whose start T-state is above tstate: where a write made
// at tstate takes effect.
inline ymu64 sampleAfterTstate(ymu64 clock, ymu64 tstate) {
    const ymu64 next = tstate + 1;
    return next / clock * RATE + (next % clock * RATE + clock - 1) / clock;
}

// Walks the sample starts one by one from sample n without a division per
// step: start is floor(n x clock / rate), remainder (n x clock) mod rate.
struct SampleClock {
    ymu64 start;
    ymu64 remainder;
    ymu64 whole;  // clock / rate
    ymu64 part;   // clock mod rate

    SampleClock(ymu64 clock, ymu64 sample)
        : start(sampleStartTstate(clock, sample)),
          remainder(sample % RATE * (clock % RATE) % RATE),
          whole(clock / RATE),
          part(clock % RATE) {}
    // On to the next sample's start.
    void advance() {
        start += whole;
        remainder += part;
        if (remainder >= RATE) {
            remainder -= RATE;
            ++start;
        }
    }
};

}  // namespace aytime

#endif
