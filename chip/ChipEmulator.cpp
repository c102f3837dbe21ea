// The YM2149 core: register writes turn periods into fixed-point steps, and
// the per-sample procedure (ChipRun::produceSample) only adds, masks, shifts
// and looks up tables.
#include "ChipEmulator.h"

yms32 levelTable[16] = {62,   161,  265,  377,  580,   774,   1155,  1575,
                        2260, 3088, 4570, 6233, 9330, 13187, 21220, 32767};

// Four (start, end) pairs per shape: phase 0 first half, second half, then
// phase 1 first half, second half. 1 stands for volume 15, 0 for volume 0.
const yms32 envelopeShapes[16][8] = {
    {1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0},
    {0, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0},
    {1, 0, 1, 0, 1, 0, 1, 0}, {1, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 1, 1, 0, 0, 1}, {1, 0, 1, 1, 1, 1, 1, 1},
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 1, 1, 1, 1, 1, 1},
    {0, 1, 1, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 0, 0, 0},
};

namespace {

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

    ENVELOPE_SHAPES = 16,
    ENVELOPE_PAIRS = 4,
    ENVELOPE_HALF_STEPS = 16,
    ENVELOPE_STEPS = 32,
    MAX_VOLUME = 15,

    DEFAULT_OUTPUT_RATE = 44100,
    UNSCALED_TOP_LEVEL = 32767,
    LEVEL_TABLE_DIVISOR = 3,  // three channels at full volume fit 16 bits
    DRUM_LEVEL_SCALE = 255,
    DRUM_LEVEL_DIVISOR = 6,
};

const ymu32 MIN_TONE_PERIOD = 6;  // periods up to 5 hold the tone high
const ymu32 MIN_NOISE_PERIOD = 3;
const ymu32 MIN_ENVELOPE_PERIOD = 3;
const ymu32 COARSE_TONE_MASK = 0x0F;
const ymu32 NOISE_PERIOD_MASK = 0x1F;
const ymu32 AMPLITUDE_MASK = 0x1F;
const ymu32 VOLUME_MASK = 0x0F;
const ymu32 ENVELOPE_SELECT = 0x10;
const ymu8 ALL_DISABLED = 0xFF;
const ymu32 GATE_OPEN = 0xFFFF;  // tone/noise mask of a disabled generator, noise output high
const ymu32 NOISE_POSITION_MASK = 0xFFFF;
const ymu32 TONE_HELD_POSITION = 0x80000000u;
const yms32 SYNC_BUZZER_POSITION_MASK = 0x7FFFFFFF;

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

constexpr DrumLevelTable drumLevels = makeDrumLevels();

// The generator state copied into locals for a run of samples, so that the
// compiler keeps it in registers instead of going through the emulator's
// self-pointing fields at every sample. store() writes back exactly what
// the emulator would hold after the same samples one by one.
struct ChipRun {
    ymu32 tonePosition[CHANNELS];
    ymu32 toneStep[CHANNELS];
    ymu32 toneMask[CHANNELS];
    ymu32 noiseMask[CHANNELS];
    yms32 fixedLevel[CHANNELS];
    bool followsEnvelope[CHANNELS];
    ymu8 amplitude[CHANNELS];  // shadows of registers 8..10, set by SID voices
    ymu32 noiseStep;
    ymu32 noisePosition;
    ymu32 noiseShift;
    ymu32 noiseOutput;
    ymu32 envelopeStep;
    ymu32 envelopePosition;
    yms32 envelopePhase;
    yms32 envelopeLevel;
    const ymu8 (*envelopeRows)[ENVELOPE_STEPS];  // both phases of the current shape
    SpecialVoice voices[CHANNELS];
    yms32 sidOpenLevel[CHANNELS];
    yms32 silentLevel;
    yms32 syncBuzzerStep;
    yms32 syncBuzzerPosition;
    DcOffsetFilter* dcFilter;
    yms32 lowPassHistory[2];

    void load(ChipEmulator& chip) {
        for (int c = 0; c < CHANNELS; ++c) {
            tonePosition[c] = chip.tonePosition[c];
            toneStep[c] = chip.toneStep[c];
            toneMask[c] = chip.toneMask[c];
            noiseMask[c] = chip.noiseMask[c];
            fixedLevel[c] = chip.fixedLevel[c];
            followsEnvelope[c] = chip.levelSource[c] == &chip.envelopeLevel;
            amplitude[c] = chip.registers[FIRST_AMPLITUDE_REGISTER + c];
            voices[c] = chip.specialVoices[c];
            sidOpenLevel[c] = levelTable[voices[c].sidVolume & VOLUME_MASK];
        }
        silentLevel = levelTable[0];
        noiseStep = chip.noiseStep;
        noisePosition = chip.noisePosition;
        noiseShift = chip.noiseShift;
        noiseOutput = chip.noiseOutput;
        envelopeStep = chip.envelopeStep;
        envelopePosition = chip.envelopePosition;
        envelopePhase = chip.envelopePhase;
        envelopeLevel = chip.envelopeLevel;
        envelopeRows = chip.envelopeTable[chip.envelopeShape];
        syncBuzzerStep = chip.syncBuzzerStep;
        syncBuzzerPosition = chip.syncBuzzerPosition;
        dcFilter = &chip.dcFilter;
        lowPassHistory[0] = chip.lowPassHistory[0];
        lowPassHistory[1] = chip.lowPassHistory[1];
    }

    void store(ChipEmulator& chip) const {
        for (int c = 0; c < CHANNELS; ++c) {
            chip.tonePosition[c] = tonePosition[c];
            chip.toneMask[c] = toneMask[c];
            chip.noiseMask[c] = noiseMask[c];
            chip.fixedLevel[c] = fixedLevel[c];
            chip.levelSource[c] = followsEnvelope[c] ? &chip.envelopeLevel : &chip.fixedLevel[c];
            chip.registers[FIRST_AMPLITUDE_REGISTER + c] = amplitude[c];
            chip.specialVoices[c] = voices[c];
        }
        chip.noisePosition = noisePosition;
        chip.noiseShift = noiseShift;
        chip.noiseOutput = noiseOutput;
        chip.envelopePosition = envelopePosition;
        chip.envelopePhase = envelopePhase;
        chip.envelopeLevel = envelopeLevel;
        chip.syncBuzzerPosition = syncBuzzerPosition;
        chip.lowPassHistory[0] = lowPassHistory[0];
        chip.lowPassHistory[1] = lowPassHistory[1];
    }

    // True while some special voice can change the output or the envelope;
    // otherwise the voice steps and the sync buzzer may be skipped.
    bool specialVoicesActive() const {
        for (int c = 0; c < CHANNELS; ++c)
            if (voices[c].sidOn || voices[c].drumOn) return true;
        return syncBuzzerStep != 0;
    }

    // A SID voice overrides the channel's amplitude; a digidrum plays its
    // sample byte as the level, free of tone and noise.
    void channelStep(int c) {
        SpecialVoice& voice = voices[c];
        if (voice.sidOn) {
            bool gateOpen = voice.sidPosition < 0;
            amplitude[c] = gateOpen ? static_cast<ymu8>(voice.sidVolume) : 0;
            fixedLevel[c] = gateOpen ? sidOpenLevel[c] : silentLevel;
            followsEnvelope[c] = false;
        } else if (voice.drumOn) {
            fixedLevel[c] = drumLevels.level[voice.drumData[voice.drumPosition >> DRUM_FRACTION_BITS]];
            followsEnvelope[c] = false;
            toneMask[c] = GATE_OPEN;
            noiseMask[c] = GATE_OPEN;
            voice.drumPosition += voice.drumStep;
            if ((voice.drumPosition >> DRUM_FRACTION_BITS) >= voice.drumSize) voice.drumOn = 0;
        }
    }

    // The sync buzzer restarts the envelope each time its 31-bit position
    // passes below zero; SID gates run on whether their voice sounds or not.
    void specialVoiceAdvances() {
        syncBuzzerPosition = wrappingAdd(syncBuzzerPosition, syncBuzzerStep);
        if (syncBuzzerPosition < 0) {
            envelopePosition = 0;
            envelopePhase = 0;
            syncBuzzerPosition &= SYNC_BUZZER_POSITION_MASK;
        }
        for (int c = 0; c < CHANNELS; ++c)
            voices[c].sidPosition = wrappingAdd(voices[c].sidPosition, voices[c].sidStep);
    }

    // Catches the SID gates up after samples run without the voice steps.
    void advanceSidGates(yms32 samples) {
        for (int c = 0; c < CHANNELS; ++c) {
            ymu32 distance = static_cast<ymu32>(voices[c].sidStep) * static_cast<ymu32>(samples);
            voices[c].sidPosition = wrappingAdd(voices[c].sidPosition, static_cast<yms32>(distance));
        }
    }

    template <bool WITH_SPECIAL_VOICES>
    ymsample produceSample() {
        // Noise clock: at most one shift of the 17-bit register per sample.
        if (noisePosition > NOISE_POSITION_MASK) {
            ymu32 feedback = (noiseShift ^ (noiseShift >> 2)) & 1u;
            noiseShift = (noiseShift >> 1) | (feedback << NOISE_FEEDBACK_BIT);
            noiseOutput ^= (feedback ^ 1u) * GATE_OPEN;
            noisePosition &= NOISE_POSITION_MASK;
        }

        envelopeLevel = levelTable[envelopeRows[envelopePhase][envelopePosition >> ENVELOPE_INDEX_SHIFT]];

        if (WITH_SPECIAL_VOICES)
            for (int c = 0; c < CHANNELS; ++c) channelStep(c);

        // Mix from the positions before this sample's advance: a channel adds
        // its level when its tone is high or disabled and its noise likewise.
        ymu32 mixerSum = 0;
        for (int c = 0; c < CHANNELS; ++c) {
            ymu32 toneHigh = 0u - (tonePosition[c] >> TONE_OUTPUT_BIT);
            ymu32 level = static_cast<ymu32>(followsEnvelope[c] ? envelopeLevel : fixedLevel[c]);
            mixerSum += (toneHigh | toneMask[c]) & level & (noiseMask[c] | noiseOutput);
        }

        for (int c = 0; c < CHANNELS; ++c) tonePosition[c] += toneStep[c];
        noisePosition += noiseStep;
        ymu32 envelopeBefore = envelopePosition;
        envelopePosition += envelopeStep;
        if (envelopePosition < envelopeBefore) envelopePhase = 1;  // phase 1 repeats

        if (WITH_SPECIAL_VOICES) specialVoiceAdvances();

        return conditionOutput(static_cast<yms32>(mixerSum));
    }

    // DC removal, then the 1/4, 1/2, 1/4 low-pass on the DC-free values.
    ymsample conditionOutput(yms32 mixerSum) {
        dcFilter->addSample(mixerSum);
        yms32 dcFree = mixerSum - dcFilter->mean();
        yms32 filtered = (lowPassHistory[0] >> 2) + (lowPassHistory[1] >> 1) + (dcFree >> 2);
        lowPassHistory[0] = lowPassHistory[1];
        lowPassHistory[1] = dcFree;
        return static_cast<ymsample>(filtered);
    }

    template <bool WITH_SPECIAL_VOICES>
    void produceSamples(ymsample* buffer, yms32 count) {
        for (yms32 i = 0; i < count; ++i) buffer[i] = produceSample<WITH_SPECIAL_VOICES>();
    }
};

ymu32 periodStep(ymu32 clock, int shift, yms32 outputRate, ymu32 period) {
    ymu64 divisor = static_cast<ymu64>(outputRate) * period;
    return static_cast<ymu32>((static_cast<ymu64>(clock) << shift) / divisor);
}

}  // namespace

ChipEmulator::ChipEmulator(ymu32 masterClock, ymu32 clockDivider, yms32 outputRate) {
    dcFilter.reset();
    if (levelTable[MAX_VOLUME] == UNSCALED_TOP_LEVEL)
        for (yms32& level : levelTable) level /= LEVEL_TABLE_DIVISOR;

    for (int shape = 0; shape < ENVELOPE_SHAPES; ++shape) {
        const yms32* pairs = envelopeShapes[shape];
        for (int pair = 0; pair < ENVELOPE_PAIRS; ++pair) {
            yms32 start = pairs[2 * pair];
            yms32 end = pairs[2 * pair + 1];
            for (int k = 0; k < ENVELOPE_HALF_STEPS; ++k)
                envelopeTable[shape][pair / 2][(pair % 2) * ENVELOPE_HALF_STEPS + k] =
                    static_cast<ymu8>(start * MAX_VOLUME + k * (end - start));
        }
    }

    // A divider of 0 would divide by zero; it means no division.
    chipClock = masterClock / (clockDivider ? clockDivider : 1u);
    // A rate of 0 or less would divide by zero in every step; fall back to CD rate.
    this->outputRate = outputRate > 0 ? outputRate : DEFAULT_OUTPUT_RATE;
    for (int c = 0; c < CHANNELS; ++c) levelSource[c] = &fixedLevel[c];
    reset();
}

void ChipEmulator::reset() {
    for (ymu32 reg = 0; reg < REGISTER_COUNT; ++reg) writeRegister(reg, 0);
    registers[MIXER_REGISTER] = ALL_DISABLED;
    for (int c = 0; c < CHANNELS; ++c) {
        toneMask[c] = GATE_OPEN;
        noiseMask[c] = GATE_OPEN;
    }
    noiseShift = 1;
    noiseOutput = GATE_OPEN;
    envelopeShape = 0;
    envelopePosition = 0;
    envelopePhase = 0;
    envelopeLevel = levelTable[0];
    dcFilter.reset();
    lowPassHistory[0] = 0;
    lowPassHistory[1] = 0;
    for (SpecialVoice& voice : specialVoices) voice = SpecialVoice();
    syncBuzzerOn = 0;
    syncBuzzerStep = 0;
    syncBuzzerPosition = 0;
}

void ChipEmulator::setClock(ymu32 clock) { chipClock = clock; }

void ChipEmulator::writeRegister(ymu32 reg, ymu32 value) {
    if (reg >= REGISTER_COUNT) return;
    ymu8 v = static_cast<ymu8>(value);
    switch (reg) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
        int c = static_cast<int>(reg / 2);
        registers[reg] = (reg & 1u) ? static_cast<ymu8>(v & COARSE_TONE_MASK) : v;
        ymu32 period = (static_cast<ymu32>(registers[2 * c + 1]) << 8) | registers[2 * c];
        toneStep[c] = period < MIN_TONE_PERIOD ? 0u : periodStep(chipClock, TONE_STEP_SHIFT, outputRate, period);
        if (toneStep[c] == 0) tonePosition[c] = TONE_HELD_POSITION;
        break;
    }
    case NOISE_REGISTER: {
        registers[reg] = static_cast<ymu8>(v & NOISE_PERIOD_MASK);
        ymu32 period = registers[reg];
        noiseStep = period < MIN_NOISE_PERIOD ? 0u : periodStep(chipClock, NOISE_STEP_SHIFT, outputRate, period);
        if (noiseStep == 0) {
            noisePosition = 0;
            noiseOutput = GATE_OPEN;
        }
        break;
    }
    case MIXER_REGISTER:
        registers[reg] = v;
        for (int c = 0; c < CHANNELS; ++c) {
            toneMask[c] = (v >> c) & 1u ? GATE_OPEN : 0u;
            noiseMask[c] = (v >> (NOISE_DISABLE_SHIFT + c)) & 1u ? GATE_OPEN : 0u;
        }
        break;
    case FIRST_AMPLITUDE_REGISTER: case FIRST_AMPLITUDE_REGISTER + 1: case FIRST_AMPLITUDE_REGISTER + 2: {
        int c = static_cast<int>(reg - FIRST_AMPLITUDE_REGISTER);
        registers[reg] = static_cast<ymu8>(v & AMPLITUDE_MASK);
        fixedLevel[c] = levelTable[v & VOLUME_MASK];
        levelSource[c] = (v & ENVELOPE_SELECT) ? &envelopeLevel : &fixedLevel[c];
        break;
    }
    case ENVELOPE_FINE_REGISTER: case ENVELOPE_COARSE_REGISTER: {
        registers[reg] = v;
        ymu32 period = (static_cast<ymu32>(registers[ENVELOPE_COARSE_REGISTER]) << 8) | registers[ENVELOPE_FINE_REGISTER];
        envelopeStep = period < MIN_ENVELOPE_PERIOD ? 0u : periodStep(chipClock, ENVELOPE_STEP_SHIFT, outputRate, period);
        break;
    }
    case SHAPE_REGISTER:
        registers[reg] = static_cast<ymu8>(v & VOLUME_MASK);
        envelopeShape = registers[reg];
        envelopePosition = 0;
        envelopePhase = 0;
        break;
    }
}

yms32 ChipEmulator::readRegister(ymu32 reg) const {
    return reg < REGISTER_COUNT ? registers[reg] : -1;
}

ymsample ChipEmulator::nextSample() {
    ChipRun run;
    run.load(*this);
    ymsample sample = run.produceSample<true>();
    run.store(*this);
    return sample;
}

void ChipEmulator::renderSamples(ymsample* buffer, yms32 count) {
    if (count <= 0) return;
    ChipRun run;
    run.load(*this);
    if (run.specialVoicesActive()) {
        run.produceSamples<true>(buffer, count);
    } else {
        run.produceSamples<false>(buffer, count);
        run.advanceSidGates(count);
    }
    run.store(*this);
}

// --- special voices ---

namespace {

// Step of one gate flip or envelope restart per second: accumulators count
// down from 0 and act when they pass below zero.
yms32 baseCountdownStep(yms32 outputRate) { return INT32_MIN / outputRate; }

// q x frequency in 32-bit two's complement, wrapping above the output rate.
yms32 countdownStep(yms32 outputRate, ymu32 frequency) {
    return static_cast<yms32>(static_cast<ymu32>(baseCountdownStep(outputRate)) * frequency);
}

}  // namespace

void ChipEmulator::startDigidrum(yms32 voice, const ymu8* data, ymu32 size, yms32 frequency) {
    SpecialVoice& drum = specialVoices[voice];
    // An empty sample replaces the playing one with nothing; no byte is read.
    if (size == 0) {
        drum.drumOn = 0;
        return;
    }
    drum.drumData = data;
    drum.drumPosition = 0;
    drum.drumSize = size;
    yms32 scaledFrequency = static_cast<yms32>(static_cast<ymu32>(frequency) << DRUM_FRACTION_BITS);
    drum.drumStep = static_cast<ymu32>(scaledFrequency / outputRate);
    drum.drumOn = 1;
}

void ChipEmulator::stopDigidrum(yms32 voice) { specialVoices[voice].drumOn = 0; }

void ChipEmulator::startSid(yms32 voice, ymu32 frequency, ymu32 volume) {
    SpecialVoice& sid = specialVoices[voice];
    sid.sidStep = countdownStep(outputRate, frequency);
    sid.sidVolume = static_cast<yms32>(volume & VOLUME_MASK);
    sid.sidOn = 1;
}

void ChipEmulator::stopSid(yms32 voice) { specialVoices[voice].sidOn = 0; }

void ChipEmulator::startSinusSid(yms32, ymu32, ymu32) {}

void ChipEmulator::startSyncBuzzer(ymu32 frequency) {
    syncBuzzerStep = countdownStep(outputRate, frequency);
    syncBuzzerPosition = 0;
    syncBuzzerOn = 1;
}

void ChipEmulator::stopSyncBuzzer() {
    syncBuzzerOn = 0;
    syncBuzzerStep = 0;
    syncBuzzerPosition = 0;
}
