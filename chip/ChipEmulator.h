// YM2149 or AY-3-8910 sound chip emulation, one output sample at a time,
// with the special voices of ST music (digidrum, SID gating, sync buzzer) and
// the output conditioning (DC removal, three-tap low-pass).
// A plain value: it may be copied, and it borrows only digidrum bytes.
#ifndef CHIPTOON_CHIPEMULATOR_H
#define CHIPTOON_CHIPEMULATOR_H

#include "DcOffsetFilter.h"
#include "PassSet.h"
#include "ymTypes.h"

// The chip an emulator is, chosen when it is made. Both have the same
// registers and the same tone, noise and envelope timing (16 levels per
// envelope ramp, each held 16 periods); the AY-3-8910 has its own 16 DAC
// levels and its envelope runs at every period (AY.md section 4), where the
// YM model holds periods below 3.
enum class ChipType : ymu8 { YM2149, AY38910 };

// Linear output level per 4-bit volume: the chip's levels divided by three,
// so that three channels at full volume fit 16 bits. A compile-time constant.
struct ChannelLevelTable {
    yms32 level[16];
    constexpr yms32 operator[](ymu32 volume) const { return level[volume]; }
};

// What one chip type sounds: the level of each volume, and of each envelope
// shape, phase (0 the first pass after a restart, 1 the repeats) and step
// (32 a phase: two ramps of 16), the step's volume looked up in the first.
// A compile-time constant.
struct ChipLevels {
    enum { ENVELOPE_SHAPES = 16, ENVELOPE_PHASES = 2, ENVELOPE_STEPS = 32 };
    ChannelLevelTable channel;
    yms32 envelope[ENVELOPE_SHAPES][ENVELOPE_PHASES][ENVELOPE_STEPS];
};

extern const ChannelLevelTable levelTable;    // the YM2149's
extern const ChannelLevelTable ayLevelTable;  // the AY-3-8910's
// The levels of a chip type; any value not named gets the YM's.
const ChipLevels& chipLevelsOf(ChipType type);

// Effects of one channel: a digidrum and a SID voice.
struct SpecialVoice {
    yms32 drumOn;
    ymu32 drumSize;
    const ymu8* drumData;  // borrowed
    ymu32 drumPosition;    // 17.15 fixed point byte index
    ymu32 drumStep;
    yms32 sidOn;
    yms32 sidPosition;     // gate open while negative
    yms32 sidStep;
    yms32 sidVolume;
};

// The step a period register gave last, so that rewriting the same period
// at the same clock (a song writes every register every frame) costs no division.
struct PeriodStepMemo {
    ymu32 clock;
    ymu32 period;  // 0: nothing remembered (periods below 3 take no step)
    ymu32 step;
};

// A register write timed within a block of samples.
struct RegisterWrite {
    yms32 sampleOffset;  // takes effect before this sample of the block
    ymu8 reg;            // 0..13; other numbers are ignored, as by writeRegister
    ymu8 value;
};

struct ChipEmulator {
    enum { REGISTER_COUNT = 14, CHANNEL_COUNT = 3 };

    DcOffsetFilter dcFilter;
    yms32 outputRate;
    ymu32 chipClock;
    ChipType type;
    const ChipLevels* levels;  // chipLevelsOf(type), a constant
    ymu8 registers[REGISTER_COUNT];
    ymu32 toneStep[CHANNEL_COUNT];
    ymu32 tonePosition[CHANNEL_COUNT];  // bit 31 is the square wave
    yms32 fixedLevel[CHANNEL_COUNT];
    yms32 envelopeLevel;
    ymu32 toneMask[CHANNEL_COUNT];
    ymu32 noiseMask[CHANNEL_COUNT];
    bool followsEnvelope[CHANNEL_COUNT];  // sounds envelopeLevel, not fixedLevel
    ymu32 noiseStep;
    ymu32 noisePosition;
    ymu32 noiseShift;  // 17-bit shift register
    ymu32 noiseOutput; // 0 or 0xFFFF
    ymu32 envelopeStep;
    ymu32 envelopePosition;  // bits 27..31 select one of 32 steps
    yms32 envelopePhase;     // 0 first pass after restart, then 1
    yms32 envelopeShape;
    SpecialVoice specialVoices[CHANNEL_COUNT];
    yms32 syncBuzzerStep;
    yms32 syncBuzzerPosition;
    yms32 lowPassHistory[2];
    PeriodStepMemo toneStepMemo[CHANNEL_COUNT], noiseStepMemo, envelopeStepMemo;
    // The vector passes renderSamples may run: the processor's widest at
    // construction; a test may narrow them (every set gives the same samples).
    PassSet passes;

    // A chip of type type (the YM2149 unless told) at masterClock divided by
    // clockDivider, rendering outputRate samples a second.
    ChipEmulator(ymu32 masterClock, ymu32 clockDivider, yms32 outputRate, ChipType type = ChipType::YM2149);

    // Power-on state: all registers 0, tone and noise disabled, voices off.
    void reset();
    // New chip clock; each generator uses it from its next period write.
    void setClock(ymu32 clock);
    // Stores a register (masked) and recomputes what depends on it;
    // numbers above 13 are ignored.
    void writeRegister(ymu32 reg, ymu32 value);
    // writeRegister of amplitude register 8 + channel (inline in chip/,
    // for the block renderer's timed writes).
    void writeAmplitude(int channel, ymu32 value);
    // Shadow byte of registers 0..13, -1 for any other number.
    yms32 readRegister(ymu32 reg) const;
    // One output sample.
    ymsample nextSample();
    // count samples into buffer; count <= 0 writes nothing. The same
    // samples as count calls of nextSample.
    void renderSamples(ymsample* buffer, yms32 count);
    // The same with writes timed within the block, in order of their
    // sample offsets: a write at offset k takes effect before sample k, as
    // if the block were split at k and writeRegister called between. A
    // write at an offset below the previous one's, or below 0, takes effect
    // where the previous one did; one at count or beyond, after the last
    // sample. Every write is applied, even when count <= 0.
    void renderSamples(ymsample* buffer, yms32 count, const RegisterWrite* writes, yms32 writeCount);

    // Plays size bytes as channel levels at frequency bytes per second.
    void startDigidrum(yms32 voice, const ymu8* data, ymu32 size, yms32 frequency);
    void stopDigidrum(yms32 voice);
    // Gates the channel between volume and 0, flipping frequency times a second.
    void startSid(yms32 voice, ymu32 frequency, ymu32 volume);
    void stopSid(yms32 voice);
    // Accepted and ignored: sinus SID is not emulated.
    void startSinusSid(yms32 voice, ymu32 frequency, ymu32 volume);
    // Restarts the envelope frequency times a second.
    void startSyncBuzzer(ymu32 frequency);
    void stopSyncBuzzer();
};

#endif
