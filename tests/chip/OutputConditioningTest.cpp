#include <gtest/gtest.h>

#include "ChipTestKit.h"
#include "DcOffsetFilter.h"

using namespace chiptest;

namespace {

TEST(DcOffsetFilter, MeanTruncatesTheRunningSumOver512) {
    const struct {
        yms32 input;
        yms32 mean;
    } cases[] = {{511, 0}, {512, 1}, {1023, 1}, {-511, 0}, {-512, -1}, {-1023, -1}, {32766 * 3, 191}};
    for (const auto& tc : cases) {
        DcOffsetFilter filter;
        filter.reset();
        filter.addSample(tc.input);
        EXPECT_EQ(filter.mean(), tc.mean) << "sum " << tc.input;
    }
}

TEST(DcOffsetFilter, RingReplacesTheOldestInput) {
    DcOffsetFilter filter;
    filter.reset();
    filter.addSample(1000);
    for (int i = 1; i < 512; ++i) filter.addSample(1);
    EXPECT_EQ(filter.writeIndex, 0);
    EXPECT_EQ(filter.runningSum, 1511);
    filter.addSample(1);  // the 513th replaces the 1000
    EXPECT_EQ(filter.writeIndex, 1);
    EXPECT_EQ(filter.runningSum, 512);
    EXPECT_EQ(filter.history[0], 1);
}

TEST(DcOffsetFilter, ResetClearsEverything) {
    DcOffsetFilter filter;
    filter.reset();
    for (int i = 0; i < 700; ++i) filter.addSample(i);
    filter.reset();
    EXPECT_EQ(filter.writeIndex, 0);
    EXPECT_EQ(filter.runningSum, 0);
    for (int slot = 0; slot < 512; ++slot) ASSERT_EQ(filter.history[slot], 0) << "slot " << slot;
}

// Drives the mixer sum through the whole chip: channel A at a fixed volume,
// B and C playing digidrum bytes, which sound their level free of tone and noise.
struct SumDriver {
    ChipEmulator chip{ATARI_CLOCK, 1, RATE};
    std::vector<ymu8> zeros = std::vector<ymu8>(4000, 0);
    std::vector<ymu8> threes = std::vector<ymu8>(4000, 3);  // drum level 127

    void drum(int voice, const std::vector<ymu8>& bytes) {
        chip.startDigidrum(voice, bytes.data(), static_cast<ymu32>(bytes.size()), RATE);
    }
    void silence() {  // A, B and C at 0
        drum(0, zeros);
        drum(1, zeros);
        drum(2, zeros);
    }
    void sum512() {  // 385 + 127 + 0
        chip.stopDigidrum(0);
        chip.writeRegister(8, 6);
        drum(1, threes);
        drum(2, zeros);
    }
};

TEST(OutputConditioning, JumpFromSilenceToAConstant) {
    SumDriver driver;
    driver.silence();
    std::vector<ymsample> before = render(driver.chip, 1000);
    EXPECT_EQ(before.back(), 0);
    driver.sum512();
    std::vector<ymsample> out = render(driver.chip, 5);
    EXPECT_EQ(out, (std::vector<ymsample>{127, 382, 509, 508, 507}));
    EXPECT_EQ(driver.chip.lowPassHistory[0], 508);  // the DC-free values 511, 510, 509, 508, 507
    EXPECT_EQ(driver.chip.lowPassHistory[1], 507);
}

TEST(OutputConditioning, DropFromAConstantToSilence) {
    SumDriver driver;
    driver.sum512();
    render(driver.chip, 1000);
    driver.silence();
    std::vector<ymsample> out = render(driver.chip, 5);
    EXPECT_EQ(out, (std::vector<ymsample>{-128, -384, -511, -510, -509}));
}

}  // namespace
