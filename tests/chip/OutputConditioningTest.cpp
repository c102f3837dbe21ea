#include <gtest/gtest.h>

#include <vector>

#include "ChipTestKit.h"
#include "ChunkConditioning.h"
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

namespace {

// Every instruction-set path of the chunk conditioning against the filter
// applied one sum at a time, for each chunk length from 1 to 256 and ring
// positions that bring the chunk up to the ring's end. Runs of loud and
// quiet sums swing the DC-free values across their whole 16-bit range.
TEST(ChunkConditioning, EveryPathMatchesTheFilterSampleBySample) {
    Script script{0x5EED5EED1234ull};
    for (PassSet passes : passSetsOfThisMachine()) {
        SCOPED_TRACE(testing::Message() << "passes " << passSetName(passes));
        DcOffsetFilter chunked, stepped;
        chunked.reset();
        stepped.reset();
        yms32 chunkedLowPass[2] = {0, 0}, steppedLowPass[2] = {0, 0};
        for (yms32 n = 1; n <= MAX_CONDITIONED_CHUNK; ++n) {
            // Fill up to the ring's end first when the chunk would wrap.
            yms32 room = DcOffsetFilter::HISTORY_SIZE - chunked.writeIndex;
            for (yms32 length : {room < n ? room : 0, n}) {
                if (length == 0) continue;
                std::vector<ymu16> sums(length);
                ymu16 level = static_cast<ymu16>(script.below(2) ? 32766 : script.below(64));
                for (ymu16& sum : sums) sum = script.below(4) ? level : static_cast<ymu16>(script.below(32767));
                std::vector<ymsample> fast(length), plain(length);
                conditionChunk(passes, chunked, chunkedLowPass, sums.data(), fast.data(), length);
                for (yms32 i = 0; i < length; ++i) {
                    stepped.addSample(sums[i]);
                    yms32 dcFree = sums[i] - stepped.mean();
                    plain[i] = static_cast<ymsample>((steppedLowPass[0] >> 2) + (steppedLowPass[1] >> 1) + (dcFree >> 2));
                    steppedLowPass[0] = steppedLowPass[1];
                    steppedLowPass[1] = dcFree;
                }
                ASSERT_EQ(fast, plain) << "chunk of " << length;
                ASSERT_EQ(chunked.runningSum, stepped.runningSum);
                ASSERT_EQ(chunked.writeIndex, stepped.writeIndex);
                ASSERT_EQ(chunkedLowPass[0], steppedLowPass[0]);
                ASSERT_EQ(chunkedLowPass[1], steppedLowPass[1]);
            }
        }
        for (int slot = 0; slot < DcOffsetFilter::HISTORY_SIZE; ++slot) ASSERT_EQ(chunked.history[slot], stepped.history[slot]);
    }
}

}  // namespace
