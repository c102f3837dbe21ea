// renderSamples (by runs, with vector output conditioning) against
// nextSample (the per-sample reference) over random register scripts: the
// same samples and the same state after every block, at every block size
// from 1 to 300, across the renderer's internal chunk boundaries.
#include <gtest/gtest.h>

#include <vector>

#include "ChipTestKit.h"

using namespace chiptest;

namespace {

void expectSameState(const ChipEmulator& fast, const ChipEmulator& plain) {
    for (ymu32 r = 0; r < 14; ++r) ASSERT_EQ(fast.readRegister(r), plain.readRegister(r)) << "register " << r;
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        ASSERT_EQ(fast.toneStep[c], plain.toneStep[c]);
        ASSERT_EQ(fast.tonePosition[c], plain.tonePosition[c]);
        ASSERT_EQ(fast.fixedLevel[c], plain.fixedLevel[c]);
        ASSERT_EQ(fast.toneMask[c], plain.toneMask[c]);
        ASSERT_EQ(fast.noiseMask[c], plain.noiseMask[c]);
        ASSERT_EQ(fast.followsEnvelope[c], plain.followsEnvelope[c]);
        const SpecialVoice &f = fast.specialVoices[c], &p = plain.specialVoices[c];
        ASSERT_EQ(f.drumOn, p.drumOn);
        ASSERT_EQ(f.drumPosition, p.drumPosition);
        ASSERT_EQ(f.sidOn, p.sidOn);
        ASSERT_EQ(f.sidPosition, p.sidPosition);
    }
    ASSERT_EQ(fast.envelopeLevel, plain.envelopeLevel);
    ASSERT_EQ(fast.noisePosition, plain.noisePosition);
    ASSERT_EQ(fast.noiseShift, plain.noiseShift);
    ASSERT_EQ(fast.noiseOutput, plain.noiseOutput);
    ASSERT_EQ(fast.envelopePosition, plain.envelopePosition);
    ASSERT_EQ(fast.envelopePhase, plain.envelopePhase);
    ASSERT_EQ(fast.syncBuzzerPosition, plain.syncBuzzerPosition);
    ASSERT_EQ(fast.dcFilter.writeIndex, plain.dcFilter.writeIndex);
    ASSERT_EQ(fast.dcFilter.runningSum, plain.dcFilter.runningSum);
    for (int slot = 0; slot < 512; ++slot) ASSERT_EQ(fast.dcFilter.history[slot], plain.dcFilter.history[slot]) << "slot " << slot;
    ASSERT_EQ(fast.lowPassHistory[0], plain.lowPassHistory[0]);
    ASSERT_EQ(fast.lowPassHistory[1], plain.lowPassHistory[1]);
}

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

// A few actions of one kind or another before the next block.
void scriptActions(Script& script, ChipEmulator& fast, ChipEmulator& plain, const std::vector<ymu8>& drumBytes) {
    // 705600 = 16 x 44100: periods that are powers of two give steps that
    // reach their transitions exactly, with no remainder.
    const ymu32 clocks[] = {2000000, 1000000, 4000000, 0, 0xFFFFFFFFu, 8000000, 705600, 705600};
    const yms32 drumRates[] = {44100, 11025, 8000, 22050, 100, 0, 70000, -3000, 2000000000};
    const ymu32 drumSizes[] = {0, 1, 4, 60, 1000, 70000};
    const ymu32 voiceRates[] = {0, 1, 50, 220, 1000, 4410, 44100, 50000, 0x80000000u};
    auto both = [&](auto action) {
        action(fast);
        action(plain);
    };
    int actions = static_cast<int>(script.below(5));
    for (int a = 0; a < actions; ++a) {
        int voice = static_cast<int>(script.below(3));
        switch (script.below(12)) {
        case 0: case 1: case 2: case 3: {
            ymu32 reg = script.below(15), value = registerValue(script, reg);
            both([&](ChipEmulator& chip) { chip.writeRegister(reg, value); });
            break;
        }
        case 4: {  // a new clock, used from the next period writes on
            ymu32 clock = script.pick(clocks), reg = script.below(14);
            both([&](ChipEmulator& chip) { chip.setClock(clock); chip.writeRegister(reg, chip.readRegister(reg)); });
            break;
        }
        case 5: {
            ymu32 size = script.pick(drumSizes);
            yms32 rate = script.pick(drumRates);
            both([&](ChipEmulator& chip) { chip.startDigidrum(voice, drumBytes.data(), size, rate); });
            break;
        }
        case 6: {
            ymu32 rate = script.pick(voiceRates), volume = script.next();
            both([&](ChipEmulator& chip) { chip.startSid(voice, rate, volume); });
            break;
        }
        case 7: both([&](ChipEmulator& chip) { chip.stopSid(voice); }); break;
        case 8: {
            ymu32 rate = script.pick(voiceRates);
            both([&](ChipEmulator& chip) { chip.startSyncBuzzer(rate); });
            break;
        }
        case 9: both([](ChipEmulator& chip) { chip.stopSyncBuzzer(); }); break;
        case 10: both([&](ChipEmulator& chip) { chip.stopDigidrum(voice); }); break;
        default: both([&](ChipEmulator& chip) { chip.startSinusSid(voice, 100, 15); }); break;
        }
    }
}

TEST(BlockRenderer, MatchesNextSampleOverRandomScriptsAtEveryBlockSize) {
    // Each script ends with a long block, from 301 to 2300 samples, that
    // spans the renderer's chunks and the DC ring's wraps within them.
    const int SCRIPTS = 2000, BLOCKS_PER_SCRIPT = 9, LARGEST_BLOCK = 300, LONG_BLOCKS = 2000;
    const yms32 rates[] = {44100, 44100, 44100, 22050, 48000, 8000, 1};
    Script script{0xC0FFEE1234567ull};
    std::vector<ymu8> drumBytes(70000);
    for (ymu8& b : drumBytes) b = static_cast<ymu8>(script.next());
    std::vector<ymsample> fastSamples, plainSamples;
    int blockNumber = 0;
    for (int s = 0; s < SCRIPTS; ++s) {
        yms32 rate = script.pick(rates);
        ChipEmulator fast(2000000, 1, rate), plain(2000000, 1, rate);
        for (int b = 0; b <= BLOCKS_PER_SCRIPT; ++b) {
            SCOPED_TRACE(testing::Message() << "script " << s << " block " << b << " rate " << rate);
            scriptActions(script, fast, plain, drumBytes);
            // Every size from 1 to 300 in turn, so each meets every kind of state.
            yms32 count = b < BLOCKS_PER_SCRIPT ? blockNumber++ % LARGEST_BLOCK + 1
                                                : LARGEST_BLOCK + 1 + static_cast<yms32>(script.below(LONG_BLOCKS));
            fastSamples.assign(count, 0);
            fast.renderSamples(fastSamples.data(), count);
            plainSamples.clear();
            for (yms32 i = 0; i < count; ++i) plainSamples.push_back(plain.nextSample());
            ASSERT_EQ(fastSamples, plainSamples);
            expectSameState(fast, plain);
            if (HasFatalFailure()) return;
        }
    }
}

// Blocks of 0 or fewer samples write nothing and change nothing.
TEST(BlockRenderer, EmptyBlocksLeaveBufferAndStateAlone) {
    ChipEmulator chip(2000000, 1, 44100), untouched(2000000, 1, 44100);
    for (ChipEmulator* c : {&chip, &untouched}) {
        c->writeRegister(0, 100);
        c->writeRegister(7, 0x38);
    }
    ymsample buffer[4] = {7, 7, 7, 7};
    for (yms32 count : {0, -1, -300}) chip.renderSamples(buffer, count);
    EXPECT_EQ(std::vector<ymsample>(buffer, buffer + 4), std::vector<ymsample>(4, 7));
    expectSameState(chip, untouched);
}

}  // namespace
