// The register-frame player: one frame of a register dump into the chip,
// with the effects hidden in the register bits the chip does not have.
#include "RegisterFramePlayer.h"

#include <stddef.h>
#include <string.h>

#include "mfpTimerClock.h"
#include "ymConstants.h"

namespace {

// Where a frame keeps what: bytes 0 to 13 are the values of registers 0
// to 13, bytes 14 and 15 the effect timers' counts. The effect slots'
// code and predivisor bytes are register bytes whose top bits the chip
// does not have.
enum FrameByte : yms32 {
    AMPLITUDE_A_BYTE = 8,
    AMPLITUDE_C_BYTE = 10,
    ENVELOPE_FINE_BYTE = 11,
    ENVELOPE_COARSE_BYTE = 12,
    ENVELOPE_SHAPE_BYTE = 13,
    SLOT1_CODE_BYTE = 1,
    SLOT1_PREDIVISOR_BYTE = 6,
    SLOT1_COUNT_BYTE = 14,
    SLOT2_CODE_BYTE = 3,
    SLOT2_PREDIVISOR_BYTE = 8,
    SLOT2_COUNT_BYTE = 15,
};

// The chip registers that playFrame writes by number.
enum ChipRegister : ymu32 {
    MIXER_REGISTER = 7,
    LAST_AMPLITUDE_REGISTER = 10,
    ENVELOPE_FINE_REGISTER = 11,
    ENVELOPE_COARSE_REGISTER = 12,
    ENVELOPE_SHAPE_REGISTER = 13,
};

const ymu8 ENVELOPE_UNCHANGED = 0xFF;
const ymu32 YM2_ENVELOPE_SHAPE = 10;  // repeating triangle
const ymu8 YM2_DRUM_TRIGGER = 0x80;
const ymu8 YM2_DRUM_NUMBER_MASK = 0x7F;
const ymu32 CHANNEL_C_TONE_NOISE_OFF = 0x24;
const yms32 CHANNEL_C = 2;

// An effect slot's code byte: bits 4-5 the voice plus one (0: the slot is
// empty), bits 6-7 the effect ("YM6!" only).
const ymu8 EFFECT_VOICE_BITS = 0x30;
const yms32 EFFECT_VOICE_SHIFT = 4;
const ymu8 EFFECT_VOICE_FIELD = 3;
const yms32 EFFECT_TYPE_SHIFT = 6;
// Bits 5-7 of a predivisor byte index the MFP's prescalers.
const yms32 PREDIVISOR_INDEX_SHIFT = 5;
// What an effect takes from its voice's amplitude byte.
const ymu8 SID_VOLUME_MASK = 0x0F;
const ymu8 DRUM_NUMBER_MASK = 0x1F;

enum EffectCode { EFFECT_SID = 0, EFFECT_DIGIDRUM = 1, EFFECT_SINUS_SID = 2, EFFECT_SYNC_BUZZER = 3 };

// The three frame bytes of one effect slot.
struct EffectSlot {
    yms32 codeByte;
    yms32 predivisorByte;
    yms32 countByte;
};
const EffectSlot EFFECT_SLOT1 = {SLOT1_CODE_BYTE, SLOT1_PREDIVISOR_BYTE, SLOT1_COUNT_BYTE};
const EffectSlot EFFECT_SLOT2 = {SLOT2_CODE_BYTE, SLOT2_PREDIVISOR_BYTE, SLOT2_COUNT_BYTE};

// Count byte times the predivisor picked by the predivisor byte.
ymu32 timerProduct(ymu8 countByte, ymu8 predivisorByte) {
    return countByte * MFP_PRESCALERS[predivisorByte >> PREDIVISOR_INDEX_SHIFT];
}

void startDrum(ChipEmulator& chip, yms32 voice, const DrumOrInstrument& drum, yms32 frequency) {
    chip.startDigidrum(voice, drum.data, drum.size, frequency);
}

// Starts the slot's effect, given by the song's kind: "YM5!" has a SID in
// slot 1 and a digidrum in slot 2, "YM6!" names it in the code byte.
void playEffectSlot(ChipEmulator& chip, const DecodedSong& song, const ymu8* frame, const EffectSlot& slot,
                    EffectCode effect) {
    const ymu8 code = frame[slot.codeByte];
    if ((code & EFFECT_VOICE_BITS) == 0) return;
    const yms32 voice = ((code >> EFFECT_VOICE_SHIFT) & EFFECT_VOICE_FIELD) - 1;
    const ymu8 value = frame[AMPLITUDE_A_BYTE + voice];
    const ymu32 product = timerProduct(frame[slot.countByte], frame[slot.predivisorByte]);
    if (product == 0) return;
    const ymu32 frequency = MFP_CLOCK / product;

    switch (effect) {
        case EFFECT_SID:
            chip.startSid(voice, frequency, value & SID_VOLUME_MASK);
            break;
        case EFFECT_DIGIDRUM: {
            const yms32 drum = value & DRUM_NUMBER_MASK;
            if (drum < song.sampleCount) startDrum(chip, voice, song.samples[drum], static_cast<yms32>(frequency));
            break;
        }
        case EFFECT_SINUS_SID:
            chip.startSinusSid(voice, frequency, value & SID_VOLUME_MASK);
            break;
        case EFFECT_SYNC_BUZZER:
            chip.startSyncBuzzer(frequency);
            break;
    }
}

EffectCode effectNamedIn(const ymu8* frame, const EffectSlot& slot) {
    return static_cast<EffectCode>(frame[slot.codeByte] >> EFFECT_TYPE_SHIFT);
}

// The trace's clock: an 8,021,247 Hz Atari ST's cycles.
const ymu64 TRACE_CYCLES_PER_SECOND = 8021247;

}  // namespace

void RegisterFramePlayer::writeRegister(ymu32 reg, ymu32 value) {
    chip->writeRegister(reg, value);
    if (trace) {
        const ymu64 rate = static_cast<ymu64>(song->facts.frameRate);
        trace->record(playedFrames / rate * TRACE_CYCLES_PER_SECOND + playedFrames % rate * TRACE_CYCLES_PER_SECOND / rate,
                      reg, value);
    }
}

RegisterFramePlayer::RegisterFramePlayer(ChipEmulator& chipToDrive, const DecodedSong& decoded,
                                         const StateAcrossLoads& carried)
    : chip(&chipToDrive),
      song(&decoded),
      dump(&std::get<RegisterDumpData>(decoded.payload)),
      currentFrame(0),
      slotPosition(carried.frameSlotPosition) {
    chip->setClock(dump->chipClock);
}

SongProgress RegisterFramePlayer::render(ymsample* buffer, yms32 count, AtSongEnd atEnd) {
    SongProgress progress = SongProgress::Playing;
    const yms32 frameRate = song->facts.frameRate;
    const yms32 samplesPerFrame = frameRate > 0 ? SYSTEM_OUTPUT_RATE / frameRate : 0;
    if (samplesPerFrame <= 0) {
        // Cannot be paced (the decoder refuses such songs): stay silent.
        memset(buffer, 0, sizeof(ymsample) * static_cast<size_t>(count));
        return progress;
    }
    // The slot position survives loads; a song with a shorter slot takes
    // the leftover as a completed slot instead of a negative run.
    if (slotPosition > samplesPerFrame) slotPosition = samplesPerFrame;

    yms32 samplesLeft = count;
    while (samplesLeft > 0) {
        yms32 run = samplesPerFrame - slotPosition;
        if (run > samplesLeft) run = samplesLeft;
        slotPosition += run;
        if (slotPosition >= samplesPerFrame) {
            progress = laterOf(progress, playFrame(atEnd));
            slotPosition -= samplesPerFrame;
        }
        if (run > 0) {
            chip->renderSamples(buffer, run);
            buffer += run;
        }
        samplesLeft -= run;
    }
    return progress;
}

SongProgress RegisterFramePlayer::playFrame(AtSongEnd atEnd) {
    const SongFacts& facts = song->facts;
    if (currentFrame < 0) currentFrame = 0;
    if (currentFrame >= facts.frameCount) {
        if (atEnd == AtSongEnd::Stop) {
            chip->reset();
            return SongProgress::Ended;
        }
        // A loop frame outside the song restarts it from the top.
        currentFrame = (facts.loopFrame >= 0 && facts.loopFrame < facts.frameCount) ? facts.loopFrame : 0;
        if (facts.frameCount <= 0) return SongProgress::Playing;  // nothing to play, even in a loop
    }
    const ymu8* frame = dump->frames + static_cast<size_t>(currentFrame) * static_cast<size_t>(dump->frameSize);
    ChipEmulator& ym = *chip;

    for (ymu32 reg = 0; reg <= LAST_AMPLITUDE_REGISTER; reg++) writeRegister(reg, frame[reg]);
    for (yms32 voice = 0; voice < ChipEmulator::CHANNEL_COUNT; voice++) ym.stopSid(voice);
    ym.stopSyncBuzzer();

    if (facts.kind == SongKind::Ym2) {
        if (frame[ENVELOPE_SHAPE_BYTE] != ENVELOPE_UNCHANGED) {
            writeRegister(ENVELOPE_FINE_REGISTER, frame[ENVELOPE_FINE_BYTE]);
            writeRegister(ENVELOPE_COARSE_REGISTER, 0);
            writeRegister(ENVELOPE_SHAPE_REGISTER, YM2_ENVELOPE_SHAPE);
        }
        if (frame[AMPLITUDE_C_BYTE] & YM2_DRUM_TRIGGER) {
            const yms32 mixer = ym.readRegister(MIXER_REGISTER);
            writeRegister(MIXER_REGISTER, static_cast<ymu32>(mixer) | CHANNEL_C_TONE_NOISE_OFF);
            // No predivisor: the count byte is register 12's.
            const ymu8 timerCount = frame[ENVELOPE_COARSE_BYTE];
            const yms32 drum = frame[AMPLITUDE_C_BYTE] & YM2_DRUM_NUMBER_MASK;
            if (timerCount != 0 && drum < song->sampleCount)
                startDrum(ym, CHANNEL_C, song->samples[drum], static_cast<yms32>(MFP_CLOCK / timerCount));
        }
    } else {
        writeRegister(ENVELOPE_FINE_REGISTER, frame[ENVELOPE_FINE_BYTE]);
        writeRegister(ENVELOPE_COARSE_REGISTER, frame[ENVELOPE_COARSE_BYTE]);
        if (frame[ENVELOPE_SHAPE_BYTE] != ENVELOPE_UNCHANGED)
            writeRegister(ENVELOPE_SHAPE_REGISTER, frame[ENVELOPE_SHAPE_BYTE]);

        if (facts.kind == SongKind::Ym5) {
            playEffectSlot(ym, *song, frame, EFFECT_SLOT1, EFFECT_SID);
            playEffectSlot(ym, *song, frame, EFFECT_SLOT2, EFFECT_DIGIDRUM);
        } else if (facts.kind == SongKind::Ym6) {
            playEffectSlot(ym, *song, frame, EFFECT_SLOT1, effectNamedIn(frame, EFFECT_SLOT1));
            playEffectSlot(ym, *song, frame, EFFECT_SLOT2, effectNamedIn(frame, EFFECT_SLOT2));
        }
    }
    currentFrame++;
    playedFrames++;
    return SongProgress::Playing;
}
