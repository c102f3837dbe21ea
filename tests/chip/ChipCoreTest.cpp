/*
 * Drives a ChipEmulator through register writes and checks the samples and internal state that
 * follow. The cases set period, mixer, level or shape registers, then read the step and position
 * fields directly, or render samples and compare them with fixed numbers or with a second chip set
 * up another way. Some set the fields by hand to reach a state without rendering up to it.
 * Expected steps rest on a chip clock of 2000000 and an output rate of 44100, unless a case passes
 * its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "ChipTestKit.h"

using namespace chiptest;

namespace {

// Clock at which an envelope period of 3 advances exactly one of the 32
// envelope steps per output sample: (clock << 23) / (44100 * 3) == 1 << 27.
const ymu32 ONE_ENVELOPE_STEP_PER_SAMPLE_CLOCK = 16u * 44100u * 3u;

// The power-on mixer holds the three channels high at level 20, so the sum is 60 from the first
// sample. The low-pass weighs the last three inputs by 1/4, 1/2 and 1/4, which gives 15, 15 + 30
// and 15 + 30 + 15. The DC mean, a running sum over 512 slots divided by 512, reaches 1 at the
// ninth sample (9 * 60 = 540) and starts the fall.
TEST(ChipCore, FirstSamplesAfterConstructionSettleFromSixtyToZero) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    std::vector<ymsample> out = render(chip, 3000);
    const ymsample start[] = {15, 45, 60, 60, 60, 60, 60, 60, 59, 58, 57};
    for (size_t i = 0; i < sizeof start / sizeof start[0]; ++i) EXPECT_EQ(out[i], start[i]) << "sample " << i;
    size_t firstZero = 0;
    while (firstZero < out.size() && out[firstZero] != 0) ++firstZero;
    // After 504 samples the mean is 504 * 60 / 512 = 59, and the remaining 1 is lost in the
    // filter's shifts, so silence comes just before the ring is full.
    EXPECT_LT(firstZero, 511u);
    for (size_t i = 9; i < firstZero; ++i) EXPECT_LE(out[i], out[i - 1]) << "sample " << i;
    for (size_t i = firstZero; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "sample " << i;
}

TEST(ChipCore, LevelTableIsAThirdOfTheChipLevels) {
    for (int v = 0; v < 16; ++v) EXPECT_EQ(levelTable[v], SCALED_LEVELS[v]) << "volume " << v;
}

// A copy carries on exactly as the original: no state points into the object.
TEST(ChipCore, ACopyRendersWhatTheOriginalRenders) {
    ChipEmulator original(ATARI_CLOCK, 1, RATE);
    const ymu32 registers[14] = {0x1C, 0x01, 0x8E, 0, 0xE8, 3, 12, 0x18, 15, 0x10, 11, 200, 0, 14};
    for (ymu32 reg = 0; reg < 14; ++reg) original.writeRegister(reg, registers[reg]);
    render(original, 300);
    ChipEmulator copy = original;
    original.writeRegister(9, 0);  // the copy must not follow the original's channel B
    copy.writeRegister(9, 0);
    EXPECT_EQ(render(copy, 2000), render(original, 2000));
    // Built with another clock, divider and rate, so it matches only if the assignment brings over
    // the steps, positions and filter history.
    ChipEmulator assigned(1000000, 2, 22050);
    assigned = original;
    EXPECT_EQ(render(assigned, 2000), render(original, 2000));
}

// Register 7 reads 0xFF after a reset because a set mixer bit switches a source off. Each tone is
// parked in the high half of its cycle (top bit set), and level 20 is what volume 0 gives, not
// silence.
TEST(ChipCore, ResetGivesPowerOnState) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    for (ymu32 reg = 0; reg < 14; ++reg) chip.writeRegister(reg, 0x5A + reg);
    render(chip, 700);
    chip.reset();
    for (ymu32 reg = 0; reg < 14; ++reg) EXPECT_EQ(chip.readRegister(reg), reg == 7 ? 0xFF : 0) << "register " << reg;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(chip.toneStep[c], 0u);
        EXPECT_EQ(chip.tonePosition[c], 0x80000000u);
        EXPECT_EQ(chip.toneMask[c], 0xFFFFu);
        EXPECT_EQ(chip.noiseMask[c], 0xFFFFu);
        EXPECT_FALSE(chip.followsEnvelope[c]);
        EXPECT_EQ(chip.fixedLevel[c], 20);
    }
    EXPECT_EQ(chip.noiseShift, 1u);
    EXPECT_EQ(chip.noiseOutput, 0xFFFFu);
    EXPECT_EQ(chip.envelopePosition, 0u);
    EXPECT_EQ(chip.envelopePhase, 0);
    // Filters cleared too: the same start as a fresh emulator.
    std::vector<ymsample> out = render(chip, 3);
    EXPECT_EQ(out, (std::vector<ymsample>{15, 45, 60}));
}

TEST(ChipCore, ReadBackKeepsOnlyTheRegisterBits) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    const yms32 afterFF[14] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F};
    for (ymu32 reg = 0; reg < 14; ++reg) {
        chip.writeRegister(reg, 0x1FF);  // bits above the low 8 don't count
        EXPECT_EQ(chip.readRegister(reg), afterFF[reg]) << "register " << reg;
    }
    for (ymu32 reg : {14u, 15u, 255u, 0xFFFFFFFFu}) EXPECT_EQ(chip.readRegister(reg), -1) << "register " << reg;
}

TEST(ChipCore, RegisterAboveThirteenChangesNothing) {
    ChipEmulator touched(ATARI_CLOCK, 1, RATE);
    ChipEmulator untouched(ATARI_CLOCK, 1, RATE);
    for (ChipEmulator* chip : {&touched, &untouched}) {
        chip->writeRegister(0, 100);
        chip->writeRegister(7, 0x3E);
        chip->writeRegister(8, 15);
    }
    for (ymu32 reg : {14u, 15u, 100u}) touched.writeRegister(reg, 0xFF);
    EXPECT_EQ(render(touched, 2000), render(untouched, 2000));
    for (ymu32 reg = 0; reg < 14; ++reg) EXPECT_EQ(touched.readRegister(reg), untouched.readRegister(reg));
}

TEST(ChipCore, RenderWithNoSamplesWritesNothing) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    ymsample buffer[2] = {-7, -7};
    for (yms32 count : {0, -1, -4096}) chip.renderSamples(buffer, count);
    EXPECT_EQ(buffer[0], -7);
    EXPECT_EQ(buffer[1], -7);
    EXPECT_EQ(chip.nextSample(), 15);  // and nothing was produced either
}

// The period is the low four bits of coarse times 256 plus fine. A step is (clock << 28) / (rate *
// period), the share of a 32-bit cycle covered per sample, so period 6 gives (2000000 << 28) /
// 264600 = 2028990597.
struct ToneStepCase {
    ymu32 fine, coarse;
    ymu32 expectedStep;
};

// Periods 0 to 5 give step 0 and park the tone at 0x80000000; longer ones leave the position
// alone. The step is worked out at each write, so the sounding cases have a fine byte above 5: a
// smaller one would hold the tone until the coarse write and lose the 0x1234.
TEST(ChipCore, ToneStepsAndTheShortPeriodHold) {
    const ToneStepCase cases[] = {
        {0, 0, 0},          {5, 0, 0},     {6, 0, 2028990597u}, {0xFF, 0xFF, 2972879u},  // 4095: coarse masked
        {0x10, 0x01, 44757145u},
    };
    for (const ToneStepCase& tc : cases) {
        for (int c = 0; c < 3; ++c) {
            ChipEmulator chip(ATARI_CLOCK, 1, RATE);
            chip.tonePosition[c] = 0x1234;
            chip.writeRegister(2 * c, tc.fine);
            chip.writeRegister(2 * c + 1, tc.coarse);
            EXPECT_EQ(chip.toneStep[c], tc.expectedStep) << "period " << tc.fine << "/" << tc.coarse << " channel " << c;
            EXPECT_EQ(chip.tonePosition[c], tc.expectedStep ? 0x1234u : 0x80000000u);
        }
    }
}

TEST(ChipCore, HeldToneSoundsLikeADisabledOne) {
    // Period 5 is held high: enabling the tone changes no sample.
    ChipEmulator held(ATARI_CLOCK, 1, RATE);
    // Keeps the power-on mixer, whose set bits force the tone input high. A held tone is high by
    // itself, so opening the mixer for it must make no difference.
    ChipEmulator disabled(ATARI_CLOCK, 1, RATE);
    for (ChipEmulator* chip : {&held, &disabled}) {
        chip->writeRegister(0, 5);
        chip->writeRegister(8, 15);
    }
    held.writeRegister(7, toneOnlyOn(0));
    EXPECT_EQ(render(held, 1500), render(disabled, 1500));

    // Period 6 sounds: the samples differ.
    ChipEmulator sounding(ATARI_CLOCK, 1, RATE);
    sounding.writeRegister(0, 6);
    sounding.writeRegister(8, 15);
    sounding.writeRegister(7, toneOnlyOn(0));
    EXPECT_NE(render(sounding, 1500), render(disabled, 1500));
}

// A period write resets the position only when the new step is 0, so moving between two sounding
// periods changes the pitch without a jump in the wave.
TEST(ChipCore, PeriodChangeKeepsTheWaveRunning) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    chip.writeRegister(0, 100);
    render(chip, 37);
    ymu32 position = chip.tonePosition[0];
    chip.writeRegister(0, 200);
    EXPECT_EQ(chip.tonePosition[0], position);
}

// The step is (clock << 12) / (rate * period), and a shift is due for each 65536 gathered. Period
// 3 gives 8192000000 / 132300 = 61919, less than one shift per sample. 0x23 keeps its low five
// bits and acts as 3. Below 3 the noise is held with position 0 and output high.
TEST(ChipCore, NoiseStepsAndTheShortPeriodHold) {
    const struct {
        ymu32 value;
        ymu32 expectedStep;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 61919u}, {0x23, 61919u}, {31, 5992u}};
    for (const auto& tc : cases) {
        ChipEmulator chip(ATARI_CLOCK, 1, RATE);
        chip.writeRegister(6, 17);
        render(chip, 100);  // noise running, position and output moved
        chip.writeRegister(6, tc.value);
        EXPECT_EQ(chip.noiseStep, tc.expectedStep) << "period " << tc.value;
        if (tc.expectedStep == 0) {
            EXPECT_EQ(chip.noisePosition, 0u);
            EXPECT_EQ(chip.noiseOutput, 0xFFFFu);
        }
    }
}

TEST(ChipCore, HeldNoiseSoundsLikeADisabledOne) {
    for (ymu32 period : {0u, 1u, 2u}) {
        ChipEmulator noisy(ATARI_CLOCK, 1, RATE);
        ChipEmulator quiet(ATARI_CLOCK, 1, RATE);
        for (ChipEmulator* chip : {&noisy, &quiet}) {
            chip->writeRegister(6, 20);
            // At period 20 the step is 9287, so six shifts have happened after 50 samples and the
            // noise output stands low. The hold has to raise it again, or channel A would stay
            // gated to 0 in noisy but not in quiet.
            render(*chip, 50);
            chip->writeRegister(6, period);
            chip->writeRegister(8, 15);
        }
        noisy.writeRegister(7, 0x37);  // noise on A only
        EXPECT_EQ(render(noisy, 1500), render(quiet, 1500)) << "period " << period;
    }
}

TEST(ChipCore, NoiseRegisterFollowsItsFeedback) {
    // One shift per sample from the power-on register 1: the output toggles
    // whenever bits 0 and 2 agree, and the feedback enters at bit 16.
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    // This step makes one shift due per sample. The position is tested before the step is added,
    // so it is preset too; otherwise the first sample would pass without a shift.
    chip.noiseStep = 0x10000;
    chip.noisePosition = 0x10000;
    const std::string expectedOutput = "101010101010101100101010";
    std::string output;
    for (size_t i = 0; i < expectedOutput.size(); ++i) {
        chip.nextSample();
        output += chip.noiseOutput == 0xFFFF ? '1' : chip.noiseOutput == 0 ? '0' : '?';
        if (i == 15) {
            // The single 1 enters at bit 16 with the first shift and reaches bit 2 after fifteen.
            // There it differs from bit 0, so the sixteenth shift feeds back another 1 and skips
            // the toggle: (0x4 >> 1) | 0x10000.
            EXPECT_EQ(chip.noiseShift, 0x10002u);
        } else if (i == 17) {
            EXPECT_EQ(chip.noiseShift, 0x14000u);
        }
    }
    EXPECT_EQ(output, expectedOutput);
    EXPECT_EQ(chip.noisePosition, 0x10000u);
}

// The position keeps its low 16 bits after a shift, then the step is added, so overdue shifts are
// dropped rather than caught up.
TEST(ChipCore, NoiseShiftsAtMostOncePerSample) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    chip.noiseStep = 0x35000;  // more than three shifts due each sample
    chip.noisePosition = 0x35000;
    chip.nextSample();
    EXPECT_EQ(chip.noiseShift, 0x10000u);
    EXPECT_EQ(chip.noisePosition, 0x5000u + 0x35000u);
}

// Envelope volumes through two whole passes, one hex digit per step: phase 0,
// then phase 1 which repeats.
struct ShapeCase {
    ymu32 shape;
    const char* phase0;
    const char* phase1;
};

// Each string has 32 digits, two ramps of 16 steps. Shapes 0 to 3 sound alike, as do 4 to 7, so
// the first and last of each group stand for it.
const ShapeCase SHAPES[] = {
    {0, "FEDCBA98765432100000000000000000", "00000000000000000000000000000000"},
    {3, "FEDCBA98765432100000000000000000", "00000000000000000000000000000000"},
    {4, "0123456789ABCDEF0000000000000000", "00000000000000000000000000000000"},
    {7, "0123456789ABCDEF0000000000000000", "00000000000000000000000000000000"},
    {8, "FEDCBA9876543210FEDCBA9876543210", "FEDCBA9876543210FEDCBA9876543210"},
    {9, "FEDCBA98765432100000000000000000", "00000000000000000000000000000000"},
    {10, "FEDCBA98765432100123456789ABCDEF", "FEDCBA98765432100123456789ABCDEF"},
    {11, "FEDCBA9876543210FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
    {12, "0123456789ABCDEF0123456789ABCDEF", "0123456789ABCDEF0123456789ABCDEF"},
    {13, "0123456789ABCDEFFFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
    {14, "0123456789ABCDEFFEDCBA9876543210", "0123456789ABCDEFFEDCBA9876543210"},
    {15, "0123456789ABCDEF0000000000000000", "00000000000000000000000000000000"},
};

int hexVolume(char digit) { return digit <= '9' ? digit - '0' : digit - 'A' + 10; }

// Each sample moves the 32-bit position by 1 << 27, so its top five bits are the step number and
// the 32nd addition carries out into phase 1. phase1 is appended twice because further carries
// must not lead back to phase 0.
TEST(ChipCore, EnvelopeShapesOverAPhaseAndAfterTheCarry) {
    for (const ShapeCase& tc : SHAPES) {
        ChipEmulator chip(ONE_ENVELOPE_STEP_PER_SAMPLE_CLOCK, 1, RATE);
        chip.writeRegister(11, 3);
        ASSERT_EQ(chip.envelopeStep, 1u << 27);
        chip.writeRegister(13, tc.shape);
        std::string expected = std::string(tc.phase0) + tc.phase1 + tc.phase1;
        for (size_t step = 0; step < expected.size(); ++step) {
            chip.nextSample();
            ASSERT_EQ(chip.envelopeLevel, SCALED_LEVELS[hexVolume(expected[step])]) << "shape " << tc.shape << " step " << step;
            // The level is looked up before the position advances, so the sample that plays step
            // 31 ends with the phase already changed.
            EXPECT_EQ(chip.envelopePhase, step >= 31 ? 1 : 0);
        }
    }
}

TEST(ChipCore, ChannelSoundsTheEnvelopeWhenBitFourIsSet) {
    ChipEmulator chip(ONE_ENVELOPE_STEP_PER_SAMPLE_CLOCK, 1, RATE);
    chip.writeRegister(11, 3);
    chip.writeRegister(13, 8);
    chip.writeRegister(8, 0x13);  // envelope, yet the fixed level follows the low bits
    EXPECT_EQ(chip.fixedLevel[0], SCALED_LEVELS[3]);
    EXPECT_TRUE(chip.followsEnvelope[0]);
    // Falling envelope at 15: the mixer sum 10922 + 20 + 20 less its mean 21, over 4.
    EXPECT_EQ(chip.nextSample(), 2735);
    chip.writeRegister(8, 0x03);
    EXPECT_FALSE(chip.followsEnvelope[0]);
}

// Shape 13 rises once and then holds 15, so a return to level 0 can only come from the restart.
TEST(ChipCore, WritingTheShapeRestartsTheEnvelope) {
    ChipEmulator chip(ONE_ENVELOPE_STEP_PER_SAMPLE_CLOCK, 1, RATE);
    chip.writeRegister(11, 3);
    chip.writeRegister(13, 13);
    render(chip, 40);  // in phase 1, holding 15
    ASSERT_EQ(chip.envelopePhase, 1);
    chip.writeRegister(13, 13);  // the same value still restarts
    EXPECT_EQ(chip.envelopePosition, 0u);
    EXPECT_EQ(chip.envelopePhase, 0);
    chip.nextSample();
    EXPECT_EQ(chip.envelopeLevel, SCALED_LEVELS[0]);
}

// A step of 0 stops the envelope where it is, unlike tone and noise, which go to a fixed position
// when held. Five samples have moved it to 5 << 27, where shape 12 gives volume 5.
TEST(ChipCore, ShortEnvelopePeriodFreezesWithoutRestart) {
    for (ymu32 period : {0u, 1u, 2u}) {
        ChipEmulator chip(ONE_ENVELOPE_STEP_PER_SAMPLE_CLOCK, 1, RATE);
        chip.writeRegister(11, 3);
        chip.writeRegister(13, 12);
        render(chip, 5);  // at volume 5
        chip.writeRegister(11, period);
        EXPECT_EQ(chip.envelopeStep, 0u);
        EXPECT_EQ(chip.envelopePosition, 5u << 27);
        for (int i = 0; i < 100; ++i) {
            chip.nextSample();
            ASSERT_EQ(chip.envelopeLevel, SCALED_LEVELS[5]) << "period " << period;
        }
    }
}

TEST(ChipCore, EnvelopeStepUsesBothPeriodRegisters) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    chip.writeRegister(11, 0x34);
    chip.writeRegister(12, 0x12);
    EXPECT_EQ(chip.envelopeStep, 81638u);
    chip.writeRegister(11, 0);
    chip.writeRegister(12, 0);
    EXPECT_EQ(chip.envelopeStep, 0u);
}

// setClock stores the clock and leaves the steps as they are; each generator picks it up when its
// own period register is written.
TEST(ChipCore, NewClockTakesEffectAtTheNextPeriodWrite) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    chip.writeRegister(0, 6);
    chip.writeRegister(6, 3);
    chip.writeRegister(11, 3);
    ymu32 envelopeStep = chip.envelopeStep;
    chip.setClock(1000000);
    EXPECT_EQ(chip.chipClock, 1000000u);
    EXPECT_EQ(chip.toneStep[0], 2028990597u);
    EXPECT_EQ(chip.noiseStep, 61919u);
    EXPECT_EQ(chip.envelopeStep, envelopeStep);
    // The register already holds 6, so a write of an unchanged value can't be skipped: the step
    // must still halve.
    chip.writeRegister(0, 6);
    EXPECT_EQ(chip.toneStep[0], 1014495298u);
    EXPECT_EQ(chip.noiseStep, 61919u);  // noise not rewritten yet
    chip.writeRegister(6, 3);
    EXPECT_EQ(chip.noiseStep, 30959u);
    // The same envelope period rewritten, and a tone period left and taken
    // again, give the steps of the new clock.
    ChipEmulator atNewClock(1000000, 1, RATE);
    atNewClock.writeRegister(11, 3);
    chip.writeRegister(11, 3);
    EXPECT_EQ(chip.envelopeStep, atNewClock.envelopeStep);
    EXPECT_NE(chip.envelopeStep, envelopeStep);
    chip.writeRegister(0, 7);
    chip.writeRegister(0, 6);
    EXPECT_EQ(chip.toneStep[0], 1014495298u);
}

// With clock 0 each step comes out as 0 even for long periods, so the hold depends on the step and
// not on the period alone.
TEST(ChipCore, ClockOfZeroHoldsEveryGenerator) {
    ChipEmulator chip(0, 1, RATE);
    chip.writeRegister(6, 20);
    chip.writeRegister(11, 100);
    for (int c = 0; c < 3; ++c) {
        chip.tonePosition[c] = 0x1234;
        chip.writeRegister(2 * c, 100);
        EXPECT_EQ(chip.toneStep[c], 0u);
        EXPECT_EQ(chip.tonePosition[c], 0x80000000u);
    }
    EXPECT_EQ(chip.noiseStep, 0u);
    EXPECT_EQ(chip.noiseOutput, 0xFFFFu);
    EXPECT_EQ(chip.envelopeStep, 0u);
    // Everything enabled, yet nothing moves: the output settles to silence.
    chip.writeRegister(7, 0);
    chip.writeRegister(8, 0x10);
    // Shape 12 starts at volume 0 and stays there, so channel A gives the same 20 as B and C. The
    // sum is a constant 60, which the mean cancels once its 512 slots are full.
    chip.writeRegister(13, 12);
    std::vector<ymsample> out = render(chip, 2000);
    for (size_t i = 600; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "sample " << i;
    EXPECT_EQ(chip.envelopePosition, 0u);
}

TEST(ChipCore, LargeStepsKeepTheirLowThirtyTwoBits) {
    // 4,000,000,000 Hz at 8000 Hz output, period 6: the quotient is wider than 32 bits.
    ChipEmulator chip(4000000000u, 1, 8000);
    chip.writeRegister(0, 6);
    EXPECT_EQ(chip.toneStep[0], 1431655765u);  // the full quotient is 5208 * 2^32 + that
}

// A divider of 0 counts as 1, and a rate of 0 or less becomes 44100. The cases all end in the same
// clock and rate, hence the one expected step.
TEST(ChipCore, DividerAndOutputRateFallBacksAvoidDividingByZero) {
    const struct {
        ymu32 clock, divider;
        yms32 rate;
        ymu32 expectedClock;
    } cases[] = {{2000000, 1, 44100, 2000000}, {4000000, 2, 44100, 2000000}, {2000000, 0, 44100, 2000000},
                 {2000000, 1, 0, 2000000},     {2000000, 1, -5, 2000000}};
    for (const auto& tc : cases) {
        ChipEmulator chip(tc.clock, tc.divider, tc.rate);
        EXPECT_EQ(chip.chipClock, tc.expectedClock) << tc.divider << " " << tc.rate;
        EXPECT_EQ(chip.outputRate, 44100) << tc.divider << " " << tc.rate;
        chip.writeRegister(0, 6);
        EXPECT_EQ(chip.toneStep[0], 2028990597u);
    }
}

// Bits 0 to 2 switch off the tones of A, B and C, bits 3 to 5 their noise. A set bit gives mask
// 0xFFFF, which is ORed over the generator, so a channel with both bits set puts out its level
// steadily. 0x22 has bits 1 and 5: tone B and noise C.
TEST(ChipCore, MixerBitsGateEachChannel) {
    const struct {
        ymu32 mixer;
        ymu32 toneMask[3], noiseMask[3];
    } cases[] = {
        {0x00, {0, 0, 0}, {0, 0, 0}},
        {0x3F, {0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0xFFFF, 0xFFFF}},
        {0x09, {0xFFFF, 0, 0}, {0xFFFF, 0, 0}},
        {0x22, {0, 0xFFFF, 0}, {0, 0, 0xFFFF}},
        {0xC4, {0, 0, 0xFFFF}, {0, 0, 0}},  // bits 6 and 7 only stored
    };
    for (const auto& tc : cases) {
        ChipEmulator chip(ATARI_CLOCK, 1, RATE);
        chip.writeRegister(7, tc.mixer);
        EXPECT_EQ(chip.readRegister(7), static_cast<yms32>(tc.mixer));
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(chip.toneMask[c], tc.toneMask[c]) << "mixer " << tc.mixer << " channel " << c;
            EXPECT_EQ(chip.noiseMask[c], tc.noiseMask[c]) << "mixer " << tc.mixer << " channel " << c;
        }
    }
}

}  // namespace
