// The steps of the chip's per-sample procedure and its constant tables,
// shared by nextSample (one sample) and the block renderer (runs of samples).
// Internal to chip/.
#ifndef CHIPTOON_CHIPSTEPS_H
#define CHIPTOON_CHIPSTEPS_H

#include "ChipEmulator.h"

namespace chipsteps {

enum : int {
    CHANNELS = ChipEmulator::CHANNEL_COUNT,
    NOISE_REGISTER = 6,
    MIXER_REGISTER = 7,
    FIRST_AMPLITUDE_REGISTER = 8,
    ENVELOPE_FINE_REGISTER = 11,
    ENVELOPE_COARSE_REGISTER = 12,
    SHAPE_REGISTER = 13,
    NOISE_DISABLE_SHIFT = 3,  // mixer bits 3..5 disable noise, bits 0..2 tone

    TONE_STEP_SHIFT = 28,      // a square-wave cycle is 2^32 = 16 chip periods
    NOISE_STEP_SHIFT = 12,     // a noise shift is due per 0x10000
    ENVELOPE_STEP_SHIFT = 23,  // a phase of 32 steps is 2^32
    ENVELOPE_INDEX_SHIFT = 27,
    TONE_OUTPUT_BIT = 31,
    NOISE_FEEDBACK_BIT = 16,
    DRUM_FRACTION_BITS = 15,

    ENVELOPE_SHAPES = ChipLevels::ENVELOPE_SHAPES,
    ENVELOPE_PAIRS = 4,
    ENVELOPE_HALF_STEPS = 16,
    ENVELOPE_STEPS = ChipLevels::ENVELOPE_STEPS,
    MAX_VOLUME = 15,

    DRUM_LEVEL_SCALE = 255,
    DRUM_LEVEL_DIVISOR = 6,
};

constexpr ymu32 MIN_TONE_PERIOD = 6;  // periods up to 5 hold the tone high
constexpr ymu32 MIN_NOISE_PERIOD = 3;
constexpr ymu32 MIN_ENVELOPE_PERIOD = 3;  // the YM model holds shorter ones; the AY runs them
constexpr ymu32 COARSE_TONE_MASK = 0x0F;
constexpr ymu32 NOISE_PERIOD_MASK = 0x1F;
constexpr ymu32 AMPLITUDE_MASK = 0x1F;
constexpr ymu32 VOLUME_MASK = 0x0F;
constexpr ymu32 ENVELOPE_SELECT = 0x10;
constexpr ymu8 ALL_DISABLED = 0xFF;
constexpr ymu32 GATE_OPEN = 0xFFFF;  // tone/noise mask of a disabled generator, noise output high
constexpr ymu32 NOISE_POSITION_MASK = 0xFFFF;
constexpr ymu32 TONE_HELD_POSITION = 0x80000000u;
constexpr yms32 SYNC_BUZZER_POSITION_MASK = 0x7FFFFFFF;

// Two's-complement addition without signed overflow.
inline yms32 wrappingAdd(yms32 a, yms32 b) {
    return static_cast<yms32>(static_cast<ymu32>(a) + static_cast<ymu32>(b));
}

// Levels of digidrum bytes: 0 silent, 255 a bit under one channel at full volume.
struct DrumLevelTable {
    yms32 level[256];
};

constexpr DrumLevelTable makeDrumLevels() {
    DrumLevelTable table{};
    for (yms32 byte = 0; byte < 256; ++byte) table.level[byte] = byte * DRUM_LEVEL_SCALE / DRUM_LEVEL_DIVISOR;
    return table;
}

inline constexpr DrumLevelTable drumLevels = makeDrumLevels();

// Per envelope shape: four (start, end) pairs, phase 0 first half, second
// half, then phase 1 first half, second half. 1 stands for volume 15, 0 for 0.
inline constexpr ymu8 envelopeShapes[ENVELOPE_SHAPES][2 * ENVELOPE_PAIRS] = {
    {1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0},
    {0, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0},
    {1, 0, 1, 0, 1, 0, 1, 0}, {1, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 1, 1, 0, 0, 1}, {1, 0, 1, 1, 1, 1, 1, 1},
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 1, 1, 1, 1, 1, 1},
    {0, 1, 1, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 0, 0, 0},
};

// For each shape and phase, the 32 volumes the phase steps through: a pair
// (start, end) expands to start x 15 + k x (end - start), k = 0..15.
struct EnvelopeVolumeTable {
    ymu8 volume[ENVELOPE_SHAPES][2][ENVELOPE_STEPS];
};

constexpr EnvelopeVolumeTable makeEnvelopeVolumes() {
    EnvelopeVolumeTable table{};
    for (int shape = 0; shape < ENVELOPE_SHAPES; ++shape)
        for (int pair = 0; pair < ENVELOPE_PAIRS; ++pair) {
            int start = envelopeShapes[shape][2 * pair], end = envelopeShapes[shape][2 * pair + 1];
            for (int k = 0; k < ENVELOPE_HALF_STEPS; ++k)
                table.volume[shape][pair / 2][(pair % 2) * ENVELOPE_HALF_STEPS + k] =
                    static_cast<ymu8>(start * MAX_VOLUME + k * (end - start));
        }
    return table;
}

inline constexpr EnvelopeVolumeTable envelopeVolumes = makeEnvelopeVolumes();

}  // namespace chipsteps

inline void ChipEmulator::writeAmplitude(int channel, ymu32 value) {
    registers[chipsteps::FIRST_AMPLITUDE_REGISTER + channel] = static_cast<ymu8>(value & chipsteps::AMPLITUDE_MASK);
    fixedLevel[channel] = levels->channel[value & chipsteps::VOLUME_MASK];
    followsEnvelope[channel] = (value & chipsteps::ENVELOPE_SELECT) != 0;
}

namespace chipsteps {

// --- steps of the per-sample procedure, shared by nextSample and the block renderer ---

// At most one shift of the 17-bit noise register per sample; the output
// toggles when the feedback bit is 0.
inline void clockNoise(ymu32& position, ymu32& shift, ymu32& output) {
    if (position > NOISE_POSITION_MASK) {
        ymu32 feedback = (shift ^ (shift >> 2)) & 1u;
        shift = (shift >> 1) | (feedback << NOISE_FEEDBACK_BIT);
        output ^= (feedback ^ 1u) * GATE_OPEN;
        position &= NOISE_POSITION_MASK;
    }
}

inline yms32 envelopeLevelAt(const ChipEmulator& chip, ymu32 position, yms32 phase) {
    return chip.levels->envelope[chip.envelopeShape][phase][position >> ENVELOPE_INDEX_SHIFT];
}

// The first carry ends phase 0; phase 1 repeats.
inline void advanceEnvelope(ymu32& position, ymu32 step, yms32& phase) {
    ymu32 before = position;
    position += step;
    if (position < before) phase = 1;
}

// The sync buzzer restarts the envelope each time its 31-bit position
// passes below zero.
inline void advanceSyncBuzzer(yms32& buzzerPosition, yms32 buzzerStep, ymu32& envelopePosition, yms32& envelopePhase) {
    buzzerPosition = wrappingAdd(buzzerPosition, buzzerStep);
    if (buzzerPosition < 0) {
        envelopePosition = 0;
        envelopePhase = 0;
        buzzerPosition &= SYNC_BUZZER_POSITION_MASK;
    }
}

// All ones while the square wave is high.
inline ymu32 toneHigh(ymu32 position) { return 0u - (position >> TONE_OUTPUT_BIT); }

// A channel adds its level when its tone is high or disabled and its noise
// likewise; every level is below 0x10000, so the masks pass it whole.
inline ymu32 channelOutput(ymu32 tonePosition, ymu32 toneMask, ymu32 level, ymu32 noiseMask, ymu32 noiseOutput) {
    return (toneHigh(tonePosition) | toneMask) & level & (noiseMask | noiseOutput);
}

inline yms32 sidLevel(yms32 sidPosition, yms32 openLevel, yms32 closedLevel) {
    return sidPosition < 0 ? openLevel : closedLevel;
}

inline yms32 drumByteLevel(const SpecialVoice& drum) {
    return drumLevels.level[drum.drumData[drum.drumPosition >> DRUM_FRACTION_BITS]];
}

// Moves the drum on one sample; false once its last byte has sounded.
inline bool advanceDrum(SpecialVoice& drum) {
    drum.drumPosition += drum.drumStep;
    return (drum.drumPosition >> DRUM_FRACTION_BITS) < drum.drumSize;
}

// Steps 1 to 7 of the per-sample procedure: the mixer sum of one sample
// (0 to 32766), and every generator moved on past it.
inline ymu32 stepMixerSum(ChipEmulator& chip) {
    clockNoise(chip.noisePosition, chip.noiseShift, chip.noiseOutput);

    chip.envelopeLevel = envelopeLevelAt(chip, chip.envelopePosition, chip.envelopePhase);

    // Special voices: a SID voice takes the channel's amplitude register; else
    // a digidrum sounds its sample byte, free of tone and noise.
    for (int c = 0; c < CHANNELS; ++c) {
        SpecialVoice& voice = chip.specialVoices[c];
        if (voice.sidOn) {
            chip.registers[FIRST_AMPLITUDE_REGISTER + c] = voice.sidPosition < 0 ? static_cast<ymu8>(voice.sidVolume) : 0;
            chip.fixedLevel[c] = sidLevel(voice.sidPosition, chip.levels->channel[voice.sidVolume & VOLUME_MASK], chip.levels->channel[0]);
            chip.followsEnvelope[c] = false;
        } else if (voice.drumOn) {
            chip.fixedLevel[c] = drumByteLevel(voice);
            chip.followsEnvelope[c] = false;
            chip.toneMask[c] = GATE_OPEN;
            chip.noiseMask[c] = GATE_OPEN;
            if (!advanceDrum(voice)) voice.drumOn = 0;
        }
    }

    // The mixer takes the positions before this sample's advance.
    ymu32 mixerSum = 0;
    for (int c = 0; c < CHANNELS; ++c)
        mixerSum += channelOutput(chip.tonePosition[c], chip.toneMask[c],
                                  static_cast<ymu32>(chip.followsEnvelope[c] ? chip.envelopeLevel : chip.fixedLevel[c]),
                                  chip.noiseMask[c], chip.noiseOutput);

    for (int c = 0; c < CHANNELS; ++c) chip.tonePosition[c] += chip.toneStep[c];
    chip.noisePosition += chip.noiseStep;
    advanceEnvelope(chip.envelopePosition, chip.envelopeStep, chip.envelopePhase);

    advanceSyncBuzzer(chip.syncBuzzerPosition, chip.syncBuzzerStep, chip.envelopePosition, chip.envelopePhase);
    for (SpecialVoice& voice : chip.specialVoices) voice.sidPosition = wrappingAdd(voice.sidPosition, voice.sidStep);
    return mixerSum;
}

// DC removal, then the 1/4, 1/2, 1/4 low-pass over the DC-free values.
inline ymsample conditionOutput(yms32* ring, yms32& ringIndex, yms32& ringSum, yms32 lowPassHistory[2], yms32 mixerSum) {
    DcOffsetFilter::push(ring, ringIndex, ringSum, mixerSum);
    yms32 dcFree = mixerSum - DcOffsetFilter::meanOf(ringSum);
    yms32 filtered = (lowPassHistory[0] >> 2) + (lowPassHistory[1] >> 1) + (dcFree >> 2);
    lowPassHistory[0] = lowPassHistory[1];
    lowPassHistory[1] = dcFree;
    return static_cast<ymsample>(filtered);
}


}  // namespace chipsteps

#endif
