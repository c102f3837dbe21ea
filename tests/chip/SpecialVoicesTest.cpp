/*
 * Tests of the voices that take over from the registers: digidrums play sample bytes as levels,
 * the SID voice switches a channel's amplitude between a volume and 0, and the sync buzzer
 * restarts the envelope. A typical test starts a voice, steps the chip one sample at a time and
 * reads the levels, masks and positions that each step left in the chip's state. A drum and a SID
 * may be on for the same channel, and the SID then wins. Stopping either restores nothing, so the
 * channel keeps what the last step set.
 */
#include <gtest/gtest.h>

#include <string>

#include "ChipTestKit.h"

using namespace chiptest;

namespace {

// A byte sounds at 42.5 times its value, rounded down: 1 gives 42, 2 gives 85, and 255 gives 10837
// from 10837.5.
TEST(Digidrum, ByteLevels) {
    const struct {
        ymu8 byte;
        yms32 level;
    } cases[] = {{0, 0}, {1, 42}, {2, 85}, {128, 5440}, {255, 10837}};
    for (const auto& tc : cases) {
        ChipEmulator chip(ATARI_CLOCK, 1, RATE);
        chip.writeRegister(7, 0);  // tone and noise enabled: the drum overrides both
        chip.startDigidrum(1, &tc.byte, 1, RATE);
        chip.nextSample();
        EXPECT_EQ(chip.fixedLevel[1], tc.level) << "byte " << int(tc.byte);
        EXPECT_EQ(chip.toneMask[1], 0xFFFFu);
        EXPECT_EQ(chip.noiseMask[1], 0xFFFFu);
        EXPECT_EQ(chip.specialVoices[1].drumOn, 0);  // a one-byte drum is over after one sample
    }
}

// The step is frequency * 32768 / 44100, rounded toward zero, so 32768 means one byte per sample:
// 8000 gives 5944. A negative result is stored modulo 2^32, which is why -8000 gives 4294967296 -
// 5944 = 4294961352.
TEST(Digidrum, StepsFromFrequency) {
    const struct {
        yms32 frequency;
        ymu32 step;
    } cases[] = {
        {44100, 32768}, {11025, 8192}, {8000, 5944}, {0, 0},
        {70000, 4294921918u},  // product wrapped past 2^31, then divided as a signed value
        {-8000, 4294961352u},
    };
    for (const auto& tc : cases) {
        ChipEmulator chip(ATARI_CLOCK, 1, RATE);
        const ymu8 bytes[2] = {1, 2};
        chip.startDigidrum(2, bytes, 2, tc.frequency);
        EXPECT_EQ(chip.specialVoices[2].drumStep, tc.step) << "frequency " << tc.frequency;
    }
}

// The drum goes off in the very sample that sounds its last byte, so drumOn already reads 0 at
// sample 3. Nothing then puts the channel back: the level and the open masks stay until registers
// are written.
TEST(Digidrum, FourBytesSoundInFourSamplesThenTheLastLevelHolds) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    chip.writeRegister(7, 0);
    chip.writeRegister(9, 15);
    const ymu8 bytes[4] = {10, 200, 30, 255};
    const yms32 levels[4] = {425, 8500, 1275, 10837};
    chip.startDigidrum(1, bytes, 4, RATE);
    for (int i = 0; i < 4; ++i) {
        chip.nextSample();
        EXPECT_EQ(chip.fixedLevel[1], levels[i]) << "sample " << i;
        EXPECT_EQ(chip.specialVoices[1].drumOn, i < 3 ? 1 : 0) << "sample " << i;
    }
    render(chip, 100);
    EXPECT_EQ(chip.fixedLevel[1], 10837);
    EXPECT_FALSE(chip.followsEnvelope[1]);
    EXPECT_EQ(chip.toneMask[1], 0xFFFFu);
    EXPECT_EQ(chip.noiseMask[1], 0xFFFFu);
    EXPECT_EQ(chip.readRegister(9), 15);  // the shadow was never touched
    // These registers already hold the same values, yet the writes must still take effect: they
    // are what returns the masks and the level to the channel after a drum.
    chip.writeRegister(7, 0);
    chip.writeRegister(9, 15);
    EXPECT_EQ(chip.toneMask[1], 0u);
    EXPECT_EQ(chip.fixedLevel[1], 10922);
}

// 11025 Hz gives a step of 8192, a quarter of 32768, so four samples pass before the position
// reaches the next byte.
TEST(Digidrum, SlowerRateRepeatsEachByte) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    const ymu8 bytes[2] = {1, 2};
    chip.startDigidrum(0, bytes, 2, 11025);
    std::vector<yms32> levels;
    for (int i = 0; i < 8; ++i) {
        chip.nextSample();
        levels.push_back(chip.fixedLevel[0]);
    }
    EXPECT_EQ(levels, (std::vector<yms32>{42, 42, 42, 42, 85, 85, 85, 85}));
    EXPECT_EQ(chip.specialVoices[0].drumOn, 0);
}

// The new drum starts at its own first byte. Had the position carried over from the first drum,
// the first level would be 10837 instead of 5440.
TEST(Digidrum, StartReplacesAPlayingDrum) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    const ymu8 first[3] = {1, 1, 1};
    const ymu8 second[2] = {128, 255};
    chip.startDigidrum(0, first, 3, RATE);
    chip.nextSample();
    chip.startDigidrum(0, second, 2, RATE);
    chip.nextSample();
    EXPECT_EQ(chip.fixedLevel[0], 5440);
    chip.nextSample();
    EXPECT_EQ(chip.fixedLevel[0], 10837);
    EXPECT_EQ(chip.specialVoices[0].drumOn, 0);
}

TEST(Digidrum, EmptySampleStartsNothingAndReadsNoByte) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    chip.startDigidrum(0, nullptr, 0, RATE);  // a read would crash
    EXPECT_EQ(chip.specialVoices[0].drumOn, 0);
    chip.nextSample();
    EXPECT_EQ(chip.fixedLevel[0], 20);

    // Over a playing drum it leaves the channel where the drum stood.
    const ymu8 bytes[4] = {128, 128, 1, 1};
    // The last bytes differ from the first so that a drum still running would show: it would end
    // at level 42, not stay at 5440.
    chip.startDigidrum(0, bytes, 4, RATE);
    chip.nextSample();
    chip.startDigidrum(0, nullptr, 0, RATE);
    render(chip, 10);
    EXPECT_EQ(chip.specialVoices[0].drumOn, 0);
    EXPECT_EQ(chip.fixedLevel[0], 5440);
}

// Gate of channel c as a string: 'O' when the amplitude register reads the
// SID volume, 'C' when it reads 0.
std::string gates(ChipEmulator& chip, int c, int samples, yms32 volume) {
    std::string pattern;
    for (int i = 0; i < samples; ++i) {
        chip.nextSample();
        yms32 amplitude = chip.readRegister(8 + c);
        yms32 level = chip.fixedLevel[c];
        // The register and the level must agree, since a SID step sets both. Any mismatch gives
        // '?', which no expected pattern contains, so the comparison fails and shows the sample
        // where it happened.
        pattern += amplitude == volume && level == SCALED_LEVELS[volume] ? 'O'
                   : amplitude == 0 && level == SCALED_LEVELS[0]          ? 'C'
                                                                           : '?';
    }
    return pattern;
}

TEST(SidVoice, GateAtOneThousandHertz) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    chip.writeRegister(9, 0x10);  // enveloped: the SID replaces that with fixed levels
    chip.startSid(1, 1000, 0xFC);  // volume 12 after masking
    // The step is 2^31 / 44100, rounded down to 48695, times the frequency, and negative.
    EXPECT_EQ(chip.specialVoices[1].sidStep, -48695000);
    EXPECT_EQ(chip.specialVoices[1].sidVolume, 12);
    // The gate is open while the position is negative. The first sample sees position 0, hence the
    // single 'C'. After that 44 steps fit below 2^31 (44 * 48695000 = 2142580000) and the 45th
    // wraps to a positive value, so the gate flips every 44 samples here.
    std::string expected = "C" + std::string(44, 'O') + std::string(44, 'C') + std::string(44, 'O');
    EXPECT_EQ(gates(chip, 1, static_cast<int>(expected.size()), 12), expected);
    EXPECT_FALSE(chip.followsEnvelope[1]);
}

// With a step of 0 the position never moves, so its sign alone decides the gate. Starting a SID
// keeps the old position, which is why the same call gives a closed gate at first and an open one
// later.
TEST(SidVoice, FrequencyZeroKeepsTheGateAsItStands) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    chip.startSid(0, 0, 7);
    EXPECT_EQ(gates(chip, 0, 100, 7), std::string(100, 'C'));

    chip.startSid(0, 1000, 7);
    gates(chip, 0, 10, 7);  // position now below zero
    chip.startSid(0, 0, 7);
    EXPECT_EQ(gates(chip, 0, 100, 7), std::string(100, 'O'));
}

// Both chips run 50 samples before the comparison, 30 + 20 for the interrupted one. Neither the
// stop nor the second start may reset the position, or the two patterns would shift apart.
TEST(SidVoice, StopAndStartKeepTheGateRhythm) {
    ChipEmulator steady(ATARI_CLOCK, 1, RATE);
    ChipEmulator interrupted(ATARI_CLOCK, 1, RATE);
    steady.startSid(2, 700, 9);
    interrupted.startSid(2, 700, 9);
    gates(steady, 2, 50, 9);
    gates(interrupted, 2, 30, 9);
    interrupted.stopSid(2);
    render(interrupted, 20);  // the position runs on while stopped
    EXPECT_EQ(interrupted.specialVoices[2].sidPosition, steady.specialVoices[2].sidPosition);
    interrupted.startSid(2, 700, 9);
    EXPECT_EQ(gates(interrupted, 2, 300, 9), gates(steady, 2, 300, 9));
}

// Unlike a drum, the SID overwrites the amplitude register itself, so the 3 written before the
// start is lost and 14 remains after the stop.
TEST(SidVoice, StoppedSidLeavesTheChannelAsItsLastStepSetIt) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    chip.writeRegister(8, 3);
    chip.startSid(0, 1000, 14);
    render(chip, 10);  // gate open
    chip.stopSid(0);
    render(chip, 100);
    EXPECT_EQ(chip.readRegister(8), 14);
    EXPECT_EQ(chip.fixedLevel[0], SCALED_LEVELS[14]);
}

TEST(SidVoice, SidOverDigidrumHoldsTheDrum) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    std::vector<ymu8> bytes(100);
    // Byte i holds 2 * i, so a level tells which byte is sounding.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<ymu8>(2 * i);
    chip.startDigidrum(0, bytes.data(), 100, RATE);
    render(chip, 5);
    chip.startSid(0, 1000, 10);
    EXPECT_EQ(gates(chip, 0, 60, 10), "C" + std::string(44, 'O') + std::string(15, 'C'));
    // Five samples at one byte each moved the position to 5 << 15, and the 60 SID samples left it
    // there. Once the SID stops, the drum goes on from byte 5.
    EXPECT_EQ(chip.specialVoices[0].drumPosition, 5u << 15);
    chip.stopSid(0);
    chip.nextSample();
    EXPECT_EQ(chip.fixedLevel[0], 425);  // byte 5 is 10
    EXPECT_EQ(chip.specialVoices[0].drumPosition, 6u << 15);
}

// Two chips with identical registers must render the same samples, though only one gets the sinus
// SID call.
TEST(SidVoice, SinusSidChangesNothing) {
    ChipEmulator plain(ATARI_CLOCK, 1, RATE);
    ChipEmulator sinus(ATARI_CLOCK, 1, RATE);
    for (ChipEmulator* chip : {&plain, &sinus}) {
        chip->writeRegister(0, 120);
        chip->writeRegister(7, 0x3E);
        chip->writeRegister(8, 13);
    }
    sinus.startSinusSid(0, 1000, 15);
    EXPECT_EQ(render(sinus, 1000), render(plain, 1000));
    EXPECT_EQ(sinus.readRegister(8), 13);
    EXPECT_EQ(sinus.specialVoices[0].sidOn, 0);
}

// Samples during which the envelope restarted, counting the first after the start as 1.
std::vector<int> envelopeRestarts(ChipEmulator& chip, int samples) {
    std::vector<int> restarts;
    for (int i = 1; i <= samples; ++i) {
        chip.nextSample();
        // A restart sets both position and phase to 0, so the caller must first run the envelope
        // out of phase 0, or its ordinary start could be counted.
        if (chip.envelopePosition == 0 && chip.envelopePhase == 0) restarts.push_back(i);
    }
    return restarts;
}

TEST(SyncBuzzer, RestartsTheEnvelopeAtItsRate) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    chip.writeRegister(11, 10);
    chip.writeRegister(13, 10);
    render(chip, 5000);  // deep into phase 1
    chip.startSyncBuzzer(100);
    EXPECT_EQ(chip.syncBuzzerStep, -4869500);
    // The step is 100 * 48695, and 2^31 / 4869500 is just over 441, so restarts come 441 samples
    // apart, matching 44100 / 100. The first comes at once because the position starts at 0.
    EXPECT_EQ(envelopeRestarts(chip, 1000), (std::vector<int>{1, 442, 883}));
    EXPECT_EQ(chip.envelopeShape, 10);
    chip.stopSyncBuzzer();
    EXPECT_EQ(chip.syncBuzzerStep, 0);
    EXPECT_EQ(chip.syncBuzzerPosition, 0);
    EXPECT_TRUE(envelopeRestarts(chip, 2000).empty());
}

// The sample that restarts the envelope still carries the old level, the held 15. The restarted
// shape is heard one sample later, at its lowest level.
TEST(SyncBuzzer, RestartedEnvelopeBeginsAnewAtTheSecondSample) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    chip.writeRegister(11, 10);
    chip.writeRegister(13, 13);  // rising, then holding 15
    render(chip, 5000);
    chip.startSyncBuzzer(100);
    chip.nextSample();
    EXPECT_EQ(chip.envelopeLevel, SCALED_LEVELS[15]);
    chip.nextSample();
    EXPECT_EQ(chip.envelopeLevel, SCALED_LEVELS[0]);
}

TEST(SpecialVoices, ResetSilencesEveryVoice) {
    ChipEmulator chip(ATARI_CLOCK, 1, RATE);
    std::vector<ymu8> bytes(1000, 200);
    // Drum and SID run together on each channel, so reset has to clear both even where the SID was
    // holding the drum.
    for (int c = 0; c < 3; ++c) {
        chip.startDigidrum(c, bytes.data(), 1000, 8000);
        chip.startSid(c, 300 + c, 15);
    }
    chip.startSyncBuzzer(50);
    render(chip, 100);
    chip.reset();
    for (const SpecialVoice& voice : chip.specialVoices) {
        EXPECT_EQ(voice.drumOn, 0);
        EXPECT_EQ(voice.drumPosition, 0u);
        EXPECT_EQ(voice.drumStep, 0u);
        EXPECT_EQ(voice.sidOn, 0);
        EXPECT_EQ(voice.sidPosition, 0);
        EXPECT_EQ(voice.sidStep, 0);
    }
    EXPECT_EQ(chip.syncBuzzerStep, 0);
    EXPECT_EQ(chip.syncBuzzerPosition, 0);
    // After reset the three channels sound level 20 each, a sum of 60. With cleared filters the
    // low-pass output climbs 15, 45, 60, since it weighs the sums by 1/4, 1/2 and 1/4. Once 512
    // samples have filled the DC history, the mean is 60 too and the output falls to 0.
    std::vector<ymsample> out = render(chip, 600);
    EXPECT_EQ(out[0], 15);
    EXPECT_EQ(out[2], 60);
    EXPECT_EQ(out.back(), 0);
}

}  // namespace
