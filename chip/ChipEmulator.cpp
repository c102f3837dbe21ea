// The YM2149 / AY-3-8910 core: register writes turn periods into
// fixed-point steps, so that producing a sample only adds, masks, shifts and
// looks up tables.
// nextSample is the reference of one sample; renderSamples
// (ChipBlockRenderer.cpp) gives the same samples by runs.
#include "ChipEmulator.h"

#include "ChipSteps.h"
#include "ymConstants.h"

namespace {

using chipsteps::envelopeVolumes;

// A third of each of a chip's 16 levels, and the same per envelope step.
constexpr ChipLevels makeChipLevels(const ymu16 (&chipLevels)[VOLUME_LEVEL_COUNT]) {
    static_assert(VOLUME_LEVEL_COUNT == sizeof(ChannelLevelTable::level) / sizeof(yms32), "one level per volume");
    ChipLevels levels{};
    for (yms32 v = 0; v < VOLUME_LEVEL_COUNT; ++v) levels.channel.level[v] = chipLevels[v] / 3;
    for (int shape = 0; shape < ChipLevels::ENVELOPE_SHAPES; ++shape)
        for (int phase = 0; phase < ChipLevels::ENVELOPE_PHASES; ++phase)
            for (int step = 0; step < ChipLevels::ENVELOPE_STEPS; ++step)
                levels.envelope[shape][phase][step] = levels.channel.level[envelopeVolumes.volume[shape][phase][step]];
    return levels;
}

// The AY's normalised levels on the YM's scale, so that both chips' full
// volume is the same: rounded to the nearest.
struct AyChipLevels {
    ymu16 level[VOLUME_LEVEL_COUNT];
};

constexpr AyChipLevels makeAyChipLevels() {
    AyChipLevels levels{};
    const ymu32 fullLevel = chipVolumeLevels[VOLUME_LEVEL_COUNT - 1];
    for (yms32 v = 0; v < VOLUME_LEVEL_COUNT; ++v)
        levels.level[v] = static_cast<ymu16>((ayNormalisedVolumeLevels[v] * fullLevel + AY_LEVEL_SCALE / 2) / AY_LEVEL_SCALE);
    return levels;
}

constexpr ChipLevels ymLevels = makeChipLevels(chipVolumeLevels);
constexpr ChipLevels ayLevels = makeChipLevels(makeAyChipLevels().level);

}  // namespace

extern constexpr ChannelLevelTable levelTable = ymLevels.channel;
extern constexpr ChannelLevelTable ayLevelTable = ayLevels.channel;

const ChipLevels& chipLevelsOf(ChipType type) { return type == ChipType::AY38910 ? ayLevels : ymLevels; }

using namespace chipsteps;

namespace {

ymu32 periodStep(ymu32 clock, int shift, yms32 outputRate, ymu32 period) {
    ymu64 divisor = static_cast<ymu64>(outputRate) * period;
    return static_cast<ymu32>((static_cast<ymu64>(clock) << shift) / divisor);
}

// The period of the register pair fine, fine + 1 just after reg, one of
// them, was written with stored: only the other is read back, since a load
// of both at once would wait for the store to complete.
ymu32 periodOf(const ymu8* registers, ymu32 fine, ymu32 reg, ymu8 stored) {
    ymu32 fineByte = reg == fine ? stored : registers[fine];
    ymu32 coarseByte = reg == fine ? registers[fine + 1] : stored;
    return (coarseByte << 8) | fineByte;
}

// periodStep for a period of 3 or more, from the memo when it holds this
// period and clock (the output rate never changes).
ymu32 rememberedStep(PeriodStepMemo& memo, ymu32 clock, int shift, yms32 outputRate, ymu32 period) {
    if (memo.period != period || memo.clock != clock) {
        memo.period = period;
        memo.clock = clock;
        memo.step = periodStep(clock, shift, outputRate, period);
    }
    return memo.step;
}

}  // namespace

ChipEmulator::ChipEmulator(ymu32 masterClock, ymu32 clockDivider, yms32 outputRate, ChipType chipType)
    : type(chipType == ChipType::AY38910 ? ChipType::AY38910 : ChipType::YM2149), passes(PassSet::ofProcessor()) {
    levels = &chipLevelsOf(type);
    dcFilter.reset();
    // A divider of 0 would divide by zero; it means no division.
    chipClock = masterClock / (clockDivider ? clockDivider : 1u);
    // A rate of 0 or less would divide by zero in every step: use the system rate.
    this->outputRate = outputRate > 0 ? outputRate : SYSTEM_OUTPUT_RATE;
    for (bool& envelope : followsEnvelope) envelope = false;
    // reset writes the registers in order, and a period write reads its pair.
    for (ymu8& shadow : registers) shadow = 0;
    for (PeriodStepMemo& memo : toneStepMemo) memo = PeriodStepMemo();
    noiseStepMemo = PeriodStepMemo();
    envelopeStepMemo = PeriodStepMemo();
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
    envelopeLevel = levels->channel[0];
    dcFilter.reset();
    lowPassHistory[0] = 0;
    lowPassHistory[1] = 0;
    for (SpecialVoice& voice : specialVoices) voice = SpecialVoice();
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
        ymu32 period = periodOf(registers, 2 * static_cast<ymu32>(c), reg, registers[reg]);
        toneStep[c] = period < MIN_TONE_PERIOD ? 0u : rememberedStep(toneStepMemo[c], chipClock, TONE_STEP_SHIFT, outputRate, period);
        if (toneStep[c] == 0) tonePosition[c] = TONE_HELD_POSITION;
        break;
    }
    case NOISE_REGISTER: {
        registers[reg] = static_cast<ymu8>(v & NOISE_PERIOD_MASK);
        ymu32 period = registers[reg];
        noiseStep = period < MIN_NOISE_PERIOD ? 0u : rememberedStep(noiseStepMemo, chipClock, NOISE_STEP_SHIFT, outputRate, period);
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
    case FIRST_AMPLITUDE_REGISTER: case FIRST_AMPLITUDE_REGISTER + 1: case FIRST_AMPLITUDE_REGISTER + 2:
        writeAmplitude(static_cast<int>(reg - FIRST_AMPLITUDE_REGISTER), v);
        break;
    case ENVELOPE_FINE_REGISTER: case ENVELOPE_COARSE_REGISTER: {
        registers[reg] = v;
        ymu32 period = periodOf(registers, ENVELOPE_FINE_REGISTER, reg, v);
        if (period >= MIN_ENVELOPE_PERIOD)
            envelopeStep = rememberedStep(envelopeStepMemo, chipClock, ENVELOPE_STEP_SHIFT, outputRate, period);
        else if (type != ChipType::AY38910)
            envelopeStep = 0;  // the YM model holds the envelope where it is
        else if (period == 0)
            // The AY's envelope runs at every period; MAME's notes make 0
            // half of 1, where libgme takes it as 1 (AY.md section 4): a
            // step twice that of period 1.
            envelopeStep = periodStep(chipClock, ENVELOPE_STEP_SHIFT + 1, outputRate, 1);
        else
            envelopeStep = rememberedStep(envelopeStepMemo, chipClock, ENVELOPE_STEP_SHIFT, outputRate, period);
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
    ymu32 mixerSum = stepMixerSum(*this);
    return conditionOutput(dcFilter.history, dcFilter.writeIndex, dcFilter.runningSum, lowPassHistory, static_cast<yms32>(mixerSum));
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
}

void ChipEmulator::stopSyncBuzzer() {
    syncBuzzerStep = 0;
    syncBuzzerPosition = 0;
}
