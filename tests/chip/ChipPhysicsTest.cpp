// Measured pitch and envelope timing over a second of output, so that a
// wrong step formula shows up even where the exact step tables agree.
#include <gtest/gtest.h>

#include "ChipTestKit.h"

using namespace chiptest;

namespace {

// A rising edge of a square or sawtooth passes the low-pass over three
// samples, each adding a quarter or more of the jump; a held level drifts
// by under 1/512 of it per sample as the DC mean follows.
const int EDGE_THRESHOLD = 1000;

// Cycles per second from the first and last rising edge and the count between.
double measuredFrequency(const std::vector<ymsample>& out) {
    int first = -1, last = -1, edges = 0;
    bool rising = false;
    for (size_t i = 1; i < out.size(); ++i) {
        bool jump = out[i] - out[i - 1] > EDGE_THRESHOLD;
        if (jump && !rising) {
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
            ++edges;
        }
        rising = jump;
    }
    if (edges < 3) return 0;
    return (edges - 1) * static_cast<double>(RATE) / (last - first);
}

const ymu32 CLOCKS[] = {2000000, 1000000};

TEST(ChipPhysics, TonePeriodGivesClockOverSixteenPeriods) {
    for (ymu32 clock : CLOCKS) {
        for (ymu32 period : {28u, 142u, 284u, 1000u, 4000u}) {
            ChipEmulator chip(clock, 1, RATE);
            chip.writeRegister(0, period & 0xFF);
            chip.writeRegister(1, period >> 8);
            chip.writeRegister(7, toneOnlyOn(0));
            chip.writeRegister(8, 15);
            double expected = static_cast<double>(clock) / (16.0 * period);
            EXPECT_NEAR(measuredFrequency(render(chip, RATE)), expected, expected * 0.005)
                << "clock " << clock << " period " << period;
        }
    }
}

TEST(ChipPhysics, EnvelopePhaseLastsFiveHundredTwelvePeriods) {
    for (ymu32 clock : CLOCKS) {
        for (ymu32 period : {10u, 100u, 1000u}) {
            ChipEmulator chip(clock, 1, RATE);
            chip.writeRegister(11, period & 0xFF);
            chip.writeRegister(12, period >> 8);
            chip.writeRegister(13, 8);  // falls twice per phase, a rising edge at each restart of the fall
            chip.writeRegister(8, 0x10);
            double expectedPhaseSeconds = 512.0 * period / clock;
            double phaseSeconds = 2.0 / measuredFrequency(render(chip, RATE));
            EXPECT_NEAR(phaseSeconds, expectedPhaseSeconds, expectedPhaseSeconds * 0.005)
                << "clock " << clock << " period " << period;
        }
    }
}

}  // namespace
