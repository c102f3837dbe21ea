// The AY-3-8910 chip type against AY.md section 4: its 16 measured DAC
// levels, what a tone and the envelope sound at them, the envelope's 16
// levels per ramp at 16 periods each, and its envelope running at every
// period. The YM2149 beside it keeps its own levels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "ChipTestKit.h"
#include "ymConstants.h"

using namespace chiptest;

namespace {

const yms32 FULL_LEVEL = 32767;  // the YM's level 15, which the AY's full level matches

// AY.md section 4, the "AY, Westcott 2001" column: level v as a fraction of
// level 15, with the level the chip sounds for it (a third of the 16-bit
// value, as for the YM).
const struct {
    ymu32 volume;
    double measured;
    yms32 level;
} AY_LEVELS[] = {
    {0, 0.0, 0},          {1, 0.0105, 114},    {2, 0.0154, 168},    {3, 0.0216, 236},
    {4, 0.0314, 343},     {5, 0.0461, 503},    {6, 0.0635, 693},    {7, 0.1061, 1159},
    {8, 0.1319, 1440},    {9, 0.2163, 2362},   {10, 0.2973, 3247},  {11, 0.3908, 4268},
    {12, 0.5129, 5602},   {13, 0.6371, 6958},  {14, 0.8186, 8941},  {15, 1.0, 10922},
};

TEST(AyChip, SixteenLevelsFollowTheMeasuredTable) {
    ChipEmulator ay(SPECTRUM_128_AY_CLOCK, 1, RATE, ChipType::AY38910);
    ChipEmulator ym(ATARI_CLOCK, 1, RATE);
    for (const auto& tc : AY_LEVELS) {
        SCOPED_TRACE(testing::Message() << "volume " << tc.volume);
        // Within the rounding to 16 bits and the division by three.
        EXPECT_NEAR(ayLevelTable[tc.volume] * 3.0 / FULL_LEVEL, tc.measured, 1.5 / FULL_LEVEL * 3);
        EXPECT_EQ(ayLevelTable[tc.volume], tc.level);
        ay.writeRegister(8, tc.volume);
        ym.writeRegister(8, tc.volume);
        EXPECT_EQ(ay.fixedLevel[0], tc.level);
        EXPECT_EQ(ym.fixedLevel[0], SCALED_LEVELS[tc.volume]);  // the YM keeps its own
        if (tc.volume > 0) {
            EXPECT_GT(ayLevelTable[tc.volume], ayLevelTable[tc.volume - 1]);
        }
    }
}

// The AY's level 0 is no output at all, so a fresh AY is silent from its
// first sample, where the YM's three channels at level 0 rise to 60.
TEST(AyChip, PowerOnIsSilentFromTheFirstSample) {
    ChipEmulator chip(AMSTRAD_CPC_AY_CLOCK, 1, RATE, ChipType::AY38910);
    std::vector<ymsample> out = render(chip, 1000);
    EXPECT_EQ(out, std::vector<ymsample>(1000, 0));
    chip.reset();
    EXPECT_EQ(chip.envelopeLevel, 0);
    EXPECT_EQ(chip.fixedLevel[2], 0);
}

// The largest rise over three samples: a rising edge of channel A's square
// wave passes the three-tap low-pass whole within them, so that rise is the
// channel's level, give or take the DC mean's drift (at most 3/512 of it)
// and the filter's roundings.
yms32 edgeHeight(const std::vector<ymsample>& out) {
    yms32 highest = 0;
    for (size_t i = 3; i < out.size(); ++i)
        if (out[i] - out[i - 3] > highest) highest = out[i] - out[i - 3];
    return highest;
}

TEST(AyChip, ToneSoundsTheAyLevelOfItsVolume) {
    const struct {
        ymu32 volume;
        bool viaEnvelope;  // shape 13: a rise of 2.56 ms, then 15 held
    } cases[] = {{15, false}, {12, false}, {8, false}, {4, false}, {1, false}, {15, true}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << tc.volume << (tc.viaEnvelope ? " from the envelope" : ""));
        ChipEmulator chip(AMSTRAD_CPC_AY_CLOCK, 1, RATE, ChipType::AY38910);
        chip.writeRegister(0, 1000 & 0xFF);  // 62.5 Hz at 1 MHz: 353 samples a half wave
        chip.writeRegister(1, 1000 >> 8);
        chip.writeRegister(7, toneOnlyOn(0));
        chip.writeRegister(11, 10);
        chip.writeRegister(13, 13);
        chip.writeRegister(8, tc.viaEnvelope ? 0x10 : tc.volume);
        const yms32 level = AY_LEVELS[tc.volume].level;
        const yms32 height = edgeHeight(render(chip, 4000));
        EXPECT_NEAR(height, level, level * 3 / 512 + 3);
    }
}

// The level each sample's envelope step sounds, as runs: (level, samples).
struct LevelRun {
    yms32 level;
    yms32 samples;
};

std::vector<LevelRun> envelopeRuns(ChipEmulator& chip, int samples) {
    std::vector<LevelRun> runs;
    for (int i = 0; i < samples; ++i) {
        chip.nextSample();
        if (runs.empty() || runs.back().level != chip.envelopeLevel)
            runs.push_back({chip.envelopeLevel, 1});
        else
            ++runs.back().samples;
    }
    return runs;
}

TEST(AyChip, EnvelopeRampsThroughSixteenLevelsOfSixteenPeriodsEach) {
    const struct {
        ymu32 clock, period, shape;
        bool rising;
        ymu32 ramps;  // that the shape repeats, each a run per level
    } cases[] = {
        {705600, 16, 12, true, 3},                   // 16 x 44100 Hz: 16 samples a level exactly
        {AMSTRAD_CPC_AY_CLOCK, 625, 8, false, 2},    // 10 ms a level
        {SPECTRUM_128_AY_CLOCK, 100, 4, true, 1},    // 39.79 samples a level, then 0 held
        {SPECTRUM_128_AY_CLOCK, 3000, 12, true, 2},  // 1193.6 samples a level
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "clock " << tc.clock << " period " << tc.period << " shape " << tc.shape);
        ChipEmulator chip(tc.clock, 1, RATE, ChipType::AY38910);
        chip.writeRegister(11, tc.period & 0xFF);
        chip.writeRegister(12, tc.period >> 8);
        chip.writeRegister(13, tc.shape);
        // 16 periods of the chip clock per level, in output samples.
        const double samplesPerLevel = 16.0 * tc.period * RATE / tc.clock;
        const int total = static_cast<int>(samplesPerLevel * 16 * tc.ramps) + 100;
        std::vector<LevelRun> runs = envelopeRuns(chip, total);
        ASSERT_GE(runs.size(), 16u * tc.ramps);
        double end = 0;
        for (size_t k = 0; k < 16u * tc.ramps; ++k) {
            const ymu32 step = static_cast<ymu32>(k % 16);
            EXPECT_EQ(runs[k].level, ayLevelTable[tc.rising ? step : 15 - step]) << "step " << k;
            // Each level lasts its time within the sample it starts and the
            // one it ends in; the ends drift by the fixed-point step's
            // rounding, under 1/10000.
            end += runs[k].samples;
            const double expectedEnd = samplesPerLevel * static_cast<double>(k + 1);
            EXPECT_NEAR(runs[k].samples, samplesPerLevel, 1.0) << "step " << k;
            EXPECT_NEAR(end, expectedEnd, 1.0 + expectedEnd / 10000) << "step " << k;
        }
        if (tc.shape == 4) {  // then 0 held
            ASSERT_EQ(runs.size(), 17u);
            EXPECT_EQ(runs[16].level, 0);
        }
    }
}

// Envelope periods below 3, which the YM model holds, run on the AY: period 0
// twice as fast as period 1 (AY.md section 4, after MAME's notes).
TEST(AyChip, EnvelopeRunsAtEveryPeriodAndZeroIsHalfOfOne) {
    const struct {
        ymu32 period;
        ymu32 ayStep;  // (1 MHz << 23) / (44100 x period); period 0 as half of 1
    } cases[] = {{0, 380435736u}, {1, 190217868u}, {2, 95108934u}, {3, 63405956u}};
    for (const auto& tc : cases) {
        ChipEmulator ay(AMSTRAD_CPC_AY_CLOCK, 1, RATE, ChipType::AY38910);
        ChipEmulator ym(AMSTRAD_CPC_AY_CLOCK, 1, RATE);
        for (ChipEmulator* chip : {&ay, &ym}) {
            chip->writeRegister(11, 50);  // from another period, so the write must take
            chip->writeRegister(11, tc.period);
        }
        EXPECT_EQ(ay.envelopeStep, tc.ayStep) << "period " << tc.period;
        EXPECT_EQ(ym.envelopeStep, tc.period < 3 ? 0u : tc.ayStep) << "period " << tc.period;
    }

    // At 16 x 44100 Hz period 1 moves one level a sample, period 0 two.
    const struct {
        ymu32 period;
        const char* volumes;  // one hex digit per sample, shape 12 rising
    } stepping[] = {{1, "0123456789ABCDEF0123"}, {0, "02468ACE02468ACE0246"}};
    for (const auto& tc : stepping) {
        ChipEmulator chip(705600, 1, RATE, ChipType::AY38910);
        chip.writeRegister(11, tc.period);
        chip.writeRegister(13, 12);
        for (const char* digit = tc.volumes; *digit; ++digit) {
            chip.nextSample();
            int volume = *digit <= '9' ? *digit - '0' : *digit - 'A' + 10;
            ASSERT_EQ(chip.envelopeLevel, ayLevelTable[volume]) << "period " << tc.period << " sample " << digit - tc.volumes;
        }
    }
}

// The type is fixed when the chip is made: reset and copies keep it, and
// an unnamed value makes a YM.
TEST(AyChip, TypeStaysThroughResetAndCopies) {
    ChipEmulator ay(SPECTRUM_128_AY_CLOCK, 1, RATE, ChipType::AY38910);
    ay.reset();
    ChipEmulator copy = ay;
    for (const ChipEmulator* chip : {&ay, &copy}) {
        EXPECT_EQ(chip->type, ChipType::AY38910);
        EXPECT_EQ(chip->fixedLevel[0], 0);
    }
    copy.writeRegister(9, 8);
    EXPECT_EQ(copy.fixedLevel[1], 1440);
    ChipEmulator odd(ATARI_CLOCK, 1, RATE, static_cast<ChipType>(7));
    EXPECT_EQ(odd.type, ChipType::YM2149);
    odd.writeRegister(9, 8);
    EXPECT_EQ(odd.fixedLevel[1], SCALED_LEVELS[8]);
}

}  // namespace
