// renderSamples (by runs, with vector output conditioning, with register
// writes timed within the block) against nextSample (the per-sample
// reference, with writeRegister called before the sample of each write's
// offset) over random register scripts: the same samples and the same
// state after every block, at every block size from 1 to 300, across the
// renderer's internal chunk boundaries, under every pass set this machine
// runs, for both chip types.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ChipTestKit.h"
#include "ymConstants.h"

using namespace chiptest;

namespace {

// Register values that reach the held and the shortest periods often.
ymu32 registerValue(Script& script, ymu32 reg) {
    const ymu32 shortPeriods[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 16};
    const ymu32 amplitudes[] = {0, 1, 8, 15, 0x10, 0x1F};
    if (reg >= 8 && reg <= 10) return script.pick(amplitudes);
    if (reg == 7) return script.next();
    if (reg == 13) return script.below(16);
    switch (script.below(4)) {
    case 0: return script.pick(shortPeriods);
    case 1: return script.below(32);
    default: return script.next() & 0xFF;
    }
}

// The two emulators every action goes to: one renders blocks, the other
// steps nextSample.
struct Pair {
    ChipEmulator fast, plain;
    const std::vector<ymu8>& drumBytes;

    template <typename Action>
    void both(Action action) {
        action(fast);
        action(plain);
    }
};

int voiceOf(Script& script) { return static_cast<int>(script.below(3)); }

// 705600 = 16 x 44100: periods that are powers of two give steps that
// reach their transitions exactly, with no remainder.
const ymu32 CLOCKS[] = {2000000, 1000000, 4000000, 0, 0xFFFFFFFFu, 8000000, 705600, 705600};
const yms32 DRUM_RATES[] = {44100, 11025, 8000, 22050, 100, 0, 70000, -3000, 2000000000};
const ymu32 DRUM_SIZES[] = {0, 1, 4, 60, 1000, 70000};
const ymu32 VOICE_RATES[] = {0, 1, 50, 220, 1000, 4410, 44100, 50000, 0x80000000u};

const WeightedAction<Pair> ACTIONS_BETWEEN_BLOCKS[] = {
    {4, [](Script& script, Pair& pair) {
         ymu32 reg = script.below(15), value = registerValue(script, reg);
         pair.both([&](ChipEmulator& chip) { chip.writeRegister(reg, value); });
     }},
    {1, [](Script& script, Pair& pair) {  // a new clock, used from the next period writes on
         ymu32 clock = script.pick(CLOCKS), reg = script.below(14);
         pair.both([&](ChipEmulator& chip) {
             chip.setClock(clock);
             chip.writeRegister(reg, chip.readRegister(reg));
         });
     }},
    {1, [](Script& script, Pair& pair) {
         int voice = voiceOf(script);
         ymu32 size = script.pick(DRUM_SIZES);
         yms32 rate = script.pick(DRUM_RATES);
         pair.both([&](ChipEmulator& chip) { chip.startDigidrum(voice, pair.drumBytes.data(), size, rate); });
     }},
    {1, [](Script& script, Pair& pair) {
         int voice = voiceOf(script);
         ymu32 rate = script.pick(VOICE_RATES), volume = script.next();
         pair.both([&](ChipEmulator& chip) { chip.startSid(voice, rate, volume); });
     }},
    {1, [](Script& script, Pair& pair) {
         int voice = voiceOf(script);
         pair.both([&](ChipEmulator& chip) { chip.stopSid(voice); });
     }},
    {1, [](Script& script, Pair& pair) {
         ymu32 rate = script.pick(VOICE_RATES);
         pair.both([&](ChipEmulator& chip) { chip.startSyncBuzzer(rate); });
     }},
    {1, [](Script&, Pair& pair) { pair.both([](ChipEmulator& chip) { chip.stopSyncBuzzer(); }); }},
    {1, [](Script& script, Pair& pair) {
         int voice = voiceOf(script);
         pair.both([&](ChipEmulator& chip) { chip.stopDigidrum(voice); });
     }},
    {1, [](Script& script, Pair& pair) {
         int voice = voiceOf(script);
         pair.both([&](ChipEmulator& chip) { chip.startSinusSid(voice, 100, 15); });
     }},
};

// Writes timed within a block of count samples, in order: none, a few, or
// so many that most segments are a sample or two long; several may share
// an offset, and some fall on the block's end. Mostly volume registers, as
// replay code that drives the chip from a timer writes them.
std::vector<RegisterWrite> timedWrites(Script& script, yms32 count) {
    // Up to one and a half a sample, more than a chunk takes at once.
    const ymu32 writesPerHundred[] = {0, 0, 1, 3, 10, 40, 150};
    ymu32 writeCount = script.pick(writesPerHundred) * static_cast<ymu32>(count) / 100 + script.below(3);
    std::vector<RegisterWrite> writes;
    for (ymu32 w = 0; w < writeCount; ++w) {
        ymu32 reg = script.below(3) ? 8 + script.below(3) : script.below(15);
        yms32 offset = static_cast<yms32>(script.below(static_cast<ymu32>(count) + 1));
        writes.push_back({offset, static_cast<ymu8>(reg), static_cast<ymu8>(registerValue(script, reg))});
    }
    std::stable_sort(writes.begin(), writes.end(),
                     [](const RegisterWrite& a, const RegisterWrite& b) { return a.sampleOffset < b.sampleOffset; });
    return writes;
}

// nextSample's block: each write just before the sample of its offset.
std::vector<ymsample> stepWithWrites(ChipEmulator& chip, yms32 count, const std::vector<RegisterWrite>& writes) {
    std::vector<ymsample> samples;
    size_t next = 0;
    for (yms32 i = 0; i <= count; ++i) {
        for (; next < writes.size() && writes[next].sampleOffset <= i; ++next)
            chip.writeRegister(writes[next].reg, writes[next].value);
        if (i < count) samples.push_back(chip.nextSample());
    }
    return samples;
}

// The chip types, each from the clock of a machine that carries it; a
// script may change the clock later.
const struct {
    ChipType type;
    ymu32 clock;
    const char* name;
} CHIP_TYPES[] = {
    {ChipType::YM2149, 2000000, "YM2149"},
    {ChipType::AY38910, SPECTRUM_128_AY_CLOCK, "AY-3-8910"},
};

TEST(BlockRenderer, MatchesNextSampleOverRandomScriptsWithTimedWritesAtEveryBlockSize) {
    // Each script ends with a long block, from 301 to 2300 samples, that
    // spans the renderer's chunks and the DC ring's wraps within them.
    const int SCRIPTS = 2000, BLOCKS_PER_SCRIPT = 9, LARGEST_BLOCK = 300, LONG_BLOCKS = 2000;
    const yms32 rates[] = {44100, 44100, 44100, 22050, 48000, 8000, 1};
    const std::vector<PassSet> passSets = passSetsOfThisMachine();
    for (const auto& chipType : CHIP_TYPES) {
        Script script{0xC0FFEE1234567ull};
        std::vector<ymu8> drumBytes(70000);
        for (ymu8& b : drumBytes) b = static_cast<ymu8>(script.next());
        std::vector<ymsample> fastSamples;
        int blockNumber = 0, writesTested = 0;
        for (int s = 0; s < SCRIPTS; ++s) {
            yms32 rate = script.pick(rates);
            Pair pair{ChipEmulator(chipType.clock, 1, rate, chipType.type), ChipEmulator(chipType.clock, 1, rate, chipType.type),
                      drumBytes};
            pair.fast.passes = passSets[static_cast<size_t>(s) % passSets.size()];
            for (int b = 0; b <= BLOCKS_PER_SCRIPT; ++b) {
                SCOPED_TRACE(testing::Message() << chipType.name << " script " << s << " block " << b << " rate " << rate
                                                << " passes " << passSetName(pair.fast.passes));
                int actions = static_cast<int>(script.below(5));
                for (int a = 0; a < actions; ++a) takeWeightedAction(script, ACTIONS_BETWEEN_BLOCKS, pair);
                // Every size from 1 to 300 in turn, so each meets every kind of state.
                yms32 count = b < BLOCKS_PER_SCRIPT ? blockNumber++ % LARGEST_BLOCK + 1
                                                    : LARGEST_BLOCK + 1 + static_cast<yms32>(script.below(LONG_BLOCKS));
                std::vector<RegisterWrite> writes = timedWrites(script, count);
                writesTested += static_cast<int>(writes.size());
                fastSamples.assign(count, 0);
                pair.fast.renderSamples(fastSamples.data(), count, writes.data(), static_cast<yms32>(writes.size()));
                ASSERT_EQ(fastSamples, stepWithWrites(pair.plain, count, writes)) << writes.size() << " writes";
                expectSameState(pair.fast, pair.plain);
                if (HasFatalFailure()) return;
            }
        }
        EXPECT_GT(writesTested, 100000) << chipType.name;
    }
}

// Writes out of order, before the block or past its end land where the
// header says: at the previous write's offset, at 0, after the last sample.
TEST(BlockRenderer, WritesOutOfOrderOrOutsideTheBlockTakeEffectWhereTheyAreDue) {
    const struct {
        const char* what;
        std::vector<RegisterWrite> given;
        std::vector<RegisterWrite> asApplied;
    } cases[] = {
        {"before the block", {{-7, 8, 15}, {3, 9, 12}}, {{0, 8, 15}, {3, 9, 12}}},
        {"below the previous", {{20, 8, 15}, {5, 8, 3}, {30, 9, 9}}, {{20, 8, 15}, {20, 8, 3}, {30, 9, 9}}},
        {"past the end", {{10, 8, 15}, {64, 13, 10}, {900, 9, 15}}, {{10, 8, 15}, {64, 13, 10}, {64, 9, 15}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        ChipEmulator given(ATARI_CLOCK, 1, RATE), stepped(ATARI_CLOCK, 1, RATE);
        for (ChipEmulator* chip : {&given, &stepped}) {
            chip->writeRegister(0, 200);
            chip->writeRegister(2, 77);
            chip->writeRegister(7, 0x3C);
            chip->writeRegister(11, 40);
        }
        std::vector<ymsample> samples(64);
        given.renderSamples(samples.data(), 64, tc.given.data(), static_cast<yms32>(tc.given.size()));
        EXPECT_EQ(samples, stepWithWrites(stepped, 64, tc.asApplied));
        expectSameState(given, stepped);
    }
}

// Blocks of 0 or fewer samples write nothing and change nothing but what
// their writes set.
TEST(BlockRenderer, EmptyBlocksLeaveBufferAndStateAlone) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE), untouched(ATARI_CLOCK, 1, RATE);
    for (ChipEmulator* c : {&chip, &untouched}) {
        c->writeRegister(0, 100);
        c->writeRegister(7, 0x38);
    }
    ymsample buffer[4] = {7, 7, 7, 7};
    for (yms32 count : {0, -1, -300}) chip.renderSamples(buffer, count);
    EXPECT_EQ(std::vector<ymsample>(buffer, buffer + 4), std::vector<ymsample>(4, 7));
    expectSameState(chip, untouched);

    const RegisterWrite writes[] = {{0, 8, 13}, {5, 13, 9}};
    chip.renderSamples(buffer, 0, writes, 2);
    untouched.writeRegister(8, 13);
    untouched.writeRegister(13, 9);
    EXPECT_EQ(std::vector<ymsample>(buffer, buffer + 4), std::vector<ymsample>(4, 7));
    expectSameState(chip, untouched);
}

}  // namespace
