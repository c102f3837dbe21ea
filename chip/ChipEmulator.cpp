// The YM2149 core: register writes turn periods into fixed-point steps, so
// that producing a sample (nextSample, or renderSamples for a block) only
// adds, masks, shifts and looks up tables.
#include "ChipEmulator.h"

#include "ymConstants.h"

namespace {

constexpr ChannelLevelTable makeChannelLevels() {
    static_assert(VOLUME_LEVEL_COUNT == sizeof(ChannelLevelTable::level) / sizeof(yms32), "one level per volume");
    ChannelLevelTable table{};
    for (yms32 v = 0; v < VOLUME_LEVEL_COUNT; ++v) table.level[v] = chipVolumeLevels[v] / 3;
    return table;
}

}  // namespace

extern constexpr ChannelLevelTable levelTable = makeChannelLevels();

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

// Per envelope shape: four (start, end) pairs, phase 0 first half, second
// half, then phase 1 first half, second half. 1 stands for volume 15, 0 for 0.
constexpr ymu8 envelopeShapes[ENVELOPE_SHAPES][2 * ENVELOPE_PAIRS] = {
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

constexpr EnvelopeVolumeTable envelopeVolumes = makeEnvelopeVolumes();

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
    return levelTable[envelopeVolumes.volume[chip.envelopeShape][phase][position >> ENVELOPE_INDEX_SHIFT]];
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

inline yms32 sidLevel(yms32 sidPosition, yms32 openLevel) { return sidPosition < 0 ? openLevel : levelTable[0]; }

inline yms32 drumByteLevel(const SpecialVoice& drum) {
    return drumLevels.level[drum.drumData[drum.drumPosition >> DRUM_FRACTION_BITS]];
}

// Moves the drum on one sample; false once its last byte has sounded.
inline bool advanceDrum(SpecialVoice& drum) {
    drum.drumPosition += drum.drumStep;
    return (drum.drumPosition >> DRUM_FRACTION_BITS) < drum.drumSize;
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

// --- the block renderer ---
//
// Sample for sample the same as nextSample, computed in passes over chunks:
// within one renderSamples call no register is written and no voice starts
// or stops, so the noise, the envelope and each channel evolve on their own
// and meet only in the mixer sum. Each pass keeps its few values in
// registers, and the channel passes, free of loop-carried state, vectorise.

enum : yms32 { CHUNK_SAMPLES = 256 };

// What sets a channel's level during a block.
enum ChannelSource { FIXED_SOURCE, ENVELOPE_SOURCE, SID_SOURCE, DRUM_SOURCE };

ChannelSource channelSource(const ChipEmulator& chip, int c) {
    if (chip.specialVoices[c].sidOn) return SID_SOURCE;
    if (chip.specialVoices[c].drumOn) return DRUM_SOURCE;
    return chip.followsEnvelope[c] ? ENVELOPE_SOURCE : FIXED_SOURCE;
}

enum : yms32 { LOW_PASS_TAPS_BEFORE = 2 };

struct ChunkBuffers {
    ymu32 noiseOutput[CHUNK_SAMPLES];
    ymu32 envelopeLevel[CHUNK_SAMPLES];
    ymu32 mixerSum[CHUNK_SAMPLES];
    yms32 runningSum[CHUNK_SAMPLES];  // the ring's sum after each sample
    yms32 dcFree[LOW_PASS_TAPS_BEFORE + CHUNK_SAMPLES];  // the low-pass history, then the chunk
};

template <bool STORE_OUTPUT>
void noisePass(ChipEmulator& chip, ymu32* outputs, yms32 n) {
    ymu32 position = chip.noisePosition, shift = chip.noiseShift, output = chip.noiseOutput;
    const ymu32 step = chip.noiseStep;
    for (yms32 i = 0; i < n; ++i) {
        clockNoise(position, shift, output);
        if (STORE_OUTPUT) outputs[i] = output;
        position += step;
    }
    chip.noisePosition = position;
    chip.noiseShift = shift;
    chip.noiseOutput = output;
}

template <bool WITH_SYNC_BUZZER>
void envelopePass(ChipEmulator& chip, ymu32* levels, yms32 n) {
    ymu32 position = chip.envelopePosition;
    yms32 buzzerPosition = chip.syncBuzzerPosition;
    const ymu32 step = chip.envelopeStep;
    const yms32 buzzerStep = chip.syncBuzzerStep;
    const ymu8* firstPass = envelopeVolumes.volume[chip.envelopeShape][0];
    const ymu8* repeatedPass = envelopeVolumes.volume[chip.envelopeShape][1];
    const ymu8* volumes = chip.envelopePhase ? repeatedPass : firstPass;
    for (yms32 i = 0; i < n; ++i) {
        levels[i] = static_cast<ymu32>(levelTable[volumes[position >> ENVELOPE_INDEX_SHIFT]]);
        ymu32 before = position;
        position += step;
        if (position < before) volumes = repeatedPass;
        if (WITH_SYNC_BUZZER) {
            buzzerPosition = wrappingAdd(buzzerPosition, buzzerStep);
            if (buzzerPosition < 0) {
                position = 0;
                volumes = firstPass;
                buzzerPosition &= SYNC_BUZZER_POSITION_MASK;
            }
        }
    }
    chip.envelopeLevel = static_cast<yms32>(levels[n - 1]);
    chip.envelopePosition = position;
    chip.envelopePhase = volumes == repeatedPass ? 1 : 0;
    chip.syncBuzzerPosition = buzzerPosition;
}

// Envelope nobody listens to and no sync buzzer: jump n steps at once.
void skipEnvelope(ChipEmulator& chip, yms32 n) {
    ymu64 lastStart = chip.envelopePosition + static_cast<ymu64>(chip.envelopeStep) * static_cast<ymu32>(n - 1);
    ymu64 end = lastStart + chip.envelopeStep;
    yms32 lastPhase = (lastStart >> 32) ? 1 : chip.envelopePhase;
    chip.envelopeLevel = envelopeLevelAt(chip, static_cast<ymu32>(lastStart), lastPhase);
    chip.envelopePosition = static_cast<ymu32>(end);
    if (end >> 32) chip.envelopePhase = 1;
}

struct FixedLevel {
    ymu32 level;
    ymu32 operator()(yms32) const { return level; }
};

struct FollowEnvelope {
    const ymu32* levels;
    ymu32 operator()(yms32 i) const { return levels[i]; }
};

struct SidGate {
    ymu32 position, step;
    yms32 openLevel, closedLevel;
    ymu32 operator()(yms32) {
        yms32 gate = static_cast<yms32>(position);
        position += step;
        return static_cast<ymu32>(gate < 0 ? openLevel : closedLevel);
    }
};

template <bool TONE_GATES, bool NOISE_GATES, typename Level>
void addGatedChannel(ymu32* sums, const ymu32* noise, yms32 n, ymu32 tonePosition, ymu32 toneStep,
                     ymu32 toneMask, ymu32 noiseMask, Level level) {
    for (yms32 i = 0; i < n; ++i) {
        ymu32 out = level(i);
        if (TONE_GATES) out &= toneHigh(tonePosition) | toneMask;
        if (NOISE_GATES) out &= noiseMask | noise[i];
        sums[i] += out;
        tonePosition += toneStep;
    }
}

// A disabled tone or noise (mask 0xFFFF) passes every level: its gating is left out.
template <typename Level>
void addChannel(ChipEmulator& chip, int c, ChunkBuffers& buffers, yms32 n, Level level) {
    const ymu32 toneMask = chip.toneMask[c], noiseMask = chip.noiseMask[c];
    const ymu32 position = chip.tonePosition[c], step = chip.toneStep[c];
    ymu32* sums = buffers.mixerSum;
    const ymu32* noise = buffers.noiseOutput;
    const bool toneGates = toneMask != GATE_OPEN, noiseGates = noiseMask != GATE_OPEN;
    if (toneGates && noiseGates)
        addGatedChannel<true, true>(sums, noise, n, position, step, toneMask, noiseMask, level);
    else if (toneGates)
        addGatedChannel<true, false>(sums, noise, n, position, step, toneMask, noiseMask, level);
    else if (noiseGates)
        addGatedChannel<false, true>(sums, noise, n, position, step, toneMask, noiseMask, level);
    else
        addGatedChannel<false, false>(sums, noise, n, position, step, toneMask, noiseMask, level);
}

// How many of the next n samples a playing drum surely survives, so that
// they need no end test: all of them when it cannot end (no step, or a size
// beyond the reachable byte indexes), none when a step could wrap past the end.
yms32 drumSamplesBeforeEnd(const SpecialVoice& drum, yms32 n) {
    ymu64 end = static_cast<ymu64>(drum.drumSize) << DRUM_FRACTION_BITS;
    if (drum.drumStep == 0 || end > 0xFFFFFFFFull) return n;
    if (drum.drumStep > (1ull << 32) - end || drum.drumPosition >= end) return 0;
    ymu64 advancesToEnd = (end - drum.drumPosition + drum.drumStep - 1) / drum.drumStep;
    return advancesToEnd - 1 < static_cast<ymu64>(n) ? static_cast<yms32>(advancesToEnd - 1) : n;
}

// The drum level alone, free of tone and noise; once the sample has run out
// its last level holds.
void addDrumChannel(ChipEmulator& chip, int c, ymu32* sums, yms32 n) {
    SpecialVoice drum = chip.specialVoices[c];  // a copy, kept in registers
    yms32 level = chip.fixedLevel[c];
    yms32 untested = drumSamplesBeforeEnd(drum, n);
    yms32 i = 0;
    for (; i < untested; ++i) {
        level = drumByteLevel(drum);
        sums[i] += static_cast<ymu32>(level);
        drum.drumPosition += drum.drumStep;
    }
    while (i < n) {
        level = drumByteLevel(drum);
        sums[i++] += static_cast<ymu32>(level);
        if (!advanceDrum(drum)) {
            drum.drumOn = 0;
            break;
        }
    }
    for (; i < n; ++i) sums[i] += static_cast<ymu32>(level);
    chip.specialVoices[c] = drum;
    chip.fixedLevel[c] = level;
    chip.followsEnvelope[c] = false;
    chip.toneMask[c] = GATE_OPEN;
    chip.noiseMask[c] = GATE_OPEN;
}

// The output conditioning of a chunk in passes: the ring update, the
// running sum (the only sequential part), then, free of carried state, the
// DC-free values and the low-pass over them.
void conditionChunk(ChipEmulator& chip, ChunkBuffers& buffers, ymsample* out, yms32 n) {
    DcOffsetFilter& dc = chip.dcFilter;
    const ymu32* sums = buffers.mixerSum;
    yms32* runningSums = buffers.runningSum;
    // A chunk is shorter than the ring, so its slots lie in at most two runs.
    yms32 firstRun = DcOffsetFilter::HISTORY_SIZE - dc.writeIndex;
    if (firstRun > n) firstRun = n;
    yms32* ring = dc.history + dc.writeIndex;
    for (yms32 i = 0; i < firstRun; ++i) {
        runningSums[i] = static_cast<yms32>(sums[i]) - ring[i];
        ring[i] = static_cast<yms32>(sums[i]);
    }
    for (yms32 i = firstRun; i < n; ++i) {
        runningSums[i] = static_cast<yms32>(sums[i]) - dc.history[i - firstRun];
        dc.history[i - firstRun] = static_cast<yms32>(sums[i]);
    }
    dc.writeIndex = (dc.writeIndex + n) & DcOffsetFilter::HISTORY_MASK;

    yms32 runningSum = dc.runningSum;
    for (yms32 i = 0; i < n; ++i) {
        runningSum += runningSums[i];
        runningSums[i] = runningSum;
    }
    dc.runningSum = runningSum;

    yms32* dcFree = buffers.dcFree + LOW_PASS_TAPS_BEFORE;
    dcFree[-2] = chip.lowPassHistory[0];
    dcFree[-1] = chip.lowPassHistory[1];
    for (yms32 i = 0; i < n; ++i) dcFree[i] = static_cast<yms32>(sums[i]) - DcOffsetFilter::meanOf(runningSums[i]);
    for (yms32 i = 0; i < n; ++i)
        out[i] = static_cast<ymsample>((dcFree[i - 2] >> 2) + (dcFree[i - 1] >> 1) + (dcFree[i] >> 2));
    chip.lowPassHistory[0] = dcFree[n - 2];
    chip.lowPassHistory[1] = dcFree[n - 1];
}

void renderChunk(ChipEmulator& chip, ymsample* out, yms32 n) {
    ChunkBuffers buffers;
    ChannelSource sources[CHANNELS];
    bool noiseHeard = false, envelopeHeard = false;
    for (int c = 0; c < CHANNELS; ++c) {
        sources[c] = channelSource(chip, c);
        if (sources[c] != DRUM_SOURCE && chip.noiseMask[c] != GATE_OPEN) noiseHeard = true;
        if (sources[c] == ENVELOPE_SOURCE) envelopeHeard = true;
    }

    if (noiseHeard)
        noisePass<true>(chip, buffers.noiseOutput, n);
    else if (chip.noiseStep != 0 || chip.noisePosition > NOISE_POSITION_MASK)
        noisePass<false>(chip, buffers.noiseOutput, n);

    if (chip.syncBuzzerStep != 0)
        envelopePass<true>(chip, buffers.envelopeLevel, n);
    else if (envelopeHeard)
        envelopePass<false>(chip, buffers.envelopeLevel, n);
    else
        skipEnvelope(chip, n);

    for (yms32 i = 0; i < n; ++i) buffers.mixerSum[i] = 0;
    for (int c = 0; c < CHANNELS; ++c) {
        SpecialVoice& voice = chip.specialVoices[c];
        switch (sources[c]) {
        case FIXED_SOURCE:
            addChannel(chip, c, buffers, n, FixedLevel{static_cast<ymu32>(chip.fixedLevel[c])});
            break;
        case ENVELOPE_SOURCE:
            addChannel(chip, c, buffers, n, FollowEnvelope{buffers.envelopeLevel});
            break;
        case SID_SOURCE: {
            yms32 openLevel = levelTable[voice.sidVolume & VOLUME_MASK];
            addChannel(chip, c, buffers, n, SidGate{static_cast<ymu32>(voice.sidPosition), static_cast<ymu32>(voice.sidStep), openLevel, levelTable[0]});
            yms32 lastGate = wrappingAdd(voice.sidPosition, static_cast<yms32>(static_cast<ymu32>(voice.sidStep) * static_cast<ymu32>(n - 1)));
            bool open = lastGate < 0;
            chip.registers[FIRST_AMPLITUDE_REGISTER + c] = open ? static_cast<ymu8>(voice.sidVolume) : 0;
            chip.fixedLevel[c] = sidLevel(lastGate, openLevel);
            chip.followsEnvelope[c] = false;
            break;
        }
        case DRUM_SOURCE:
            addDrumChannel(chip, c, buffers.mixerSum, n);
            break;
        }
        chip.tonePosition[c] += chip.toneStep[c] * static_cast<ymu32>(n);
        voice.sidPosition = wrappingAdd(voice.sidPosition, static_cast<yms32>(static_cast<ymu32>(voice.sidStep) * static_cast<ymu32>(n)));
    }

    conditionChunk(chip, buffers, out, n);
}

ymu32 periodStep(ymu32 clock, int shift, yms32 outputRate, ymu32 period) {
    ymu64 divisor = static_cast<ymu64>(outputRate) * period;
    return static_cast<ymu32>((static_cast<ymu64>(clock) << shift) / divisor);
}

}  // namespace

ChipEmulator::ChipEmulator(ymu32 masterClock, ymu32 clockDivider, yms32 outputRate) {
    dcFilter.reset();
    // A divider of 0 would divide by zero; it means no division.
    chipClock = masterClock / (clockDivider ? clockDivider : 1u);
    // A rate of 0 or less would divide by zero in every step: use the system rate.
    this->outputRate = outputRate > 0 ? outputRate : SYSTEM_OUTPUT_RATE;
    for (bool& envelope : followsEnvelope) envelope = false;
    // reset writes the registers in order, and a period write reads its pair.
    for (ymu8& shadow : registers) shadow = 0;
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
        followsEnvelope[c] = (v & ENVELOPE_SELECT) != 0;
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
    clockNoise(noisePosition, noiseShift, noiseOutput);

    envelopeLevel = envelopeLevelAt(*this, envelopePosition, envelopePhase);

    // Special voices: a SID voice takes the channel's amplitude register; else
    // a digidrum sounds its sample byte, free of tone and noise.
    for (int c = 0; c < CHANNELS; ++c) {
        SpecialVoice& voice = specialVoices[c];
        if (voice.sidOn) {
            registers[FIRST_AMPLITUDE_REGISTER + c] = voice.sidPosition < 0 ? static_cast<ymu8>(voice.sidVolume) : 0;
            fixedLevel[c] = sidLevel(voice.sidPosition, levelTable[voice.sidVolume & VOLUME_MASK]);
            followsEnvelope[c] = false;
        } else if (voice.drumOn) {
            fixedLevel[c] = drumByteLevel(voice);
            followsEnvelope[c] = false;
            toneMask[c] = GATE_OPEN;
            noiseMask[c] = GATE_OPEN;
            if (!advanceDrum(voice)) voice.drumOn = 0;
        }
    }

    // The mixer takes the positions before this sample's advance.
    ymu32 mixerSum = 0;
    for (int c = 0; c < CHANNELS; ++c)
        mixerSum += channelOutput(tonePosition[c], toneMask[c], static_cast<ymu32>(followsEnvelope[c] ? envelopeLevel : fixedLevel[c]), noiseMask[c], noiseOutput);

    for (int c = 0; c < CHANNELS; ++c) tonePosition[c] += toneStep[c];
    noisePosition += noiseStep;
    advanceEnvelope(envelopePosition, envelopeStep, envelopePhase);

    advanceSyncBuzzer(syncBuzzerPosition, syncBuzzerStep, envelopePosition, envelopePhase);
    for (SpecialVoice& voice : specialVoices) voice.sidPosition = wrappingAdd(voice.sidPosition, voice.sidStep);

    return conditionOutput(dcFilter.history, dcFilter.writeIndex, dcFilter.runningSum, lowPassHistory, static_cast<yms32>(mixerSum));
}

void ChipEmulator::renderSamples(ymsample* buffer, yms32 count) {
    for (yms32 done = 0; done < count; done += CHUNK_SAMPLES)
        renderChunk(*this, buffer + done, count - done < CHUNK_SAMPLES ? count - done : CHUNK_SAMPLES);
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
