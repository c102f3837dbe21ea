// The register-frame player: one frame of a register dump into the chip,
// with the effects hidden in the register bits the chip does not have.
#include "RegisterFramePlayer.h"

#include <stddef.h>
#include <string.h>

#include "mfpTimerClock.h"
#include "ymConstants.h"

namespace {

// Frame byte positions.
enum {
    AMPLITUDE_A = 8,
    AMPLITUDE_C = 10,
    ENVELOPE_FINE = 11,
    ENVELOPE_COARSE = 12,
    ENVELOPE_SHAPE = 13,
    SLOT1_COUNT = 14,
    SLOT2_COUNT = 15,
    SLOT1_CODE = 1,
    SLOT2_CODE = 3,
    SLOT1_PREDIVISOR = 6,
    SLOT2_PREDIVISOR = 8,
};
const ymu8 ENVELOPE_UNCHANGED = 0xFF;
const ymu32 YM2_ENVELOPE_SHAPE = 10;  // repeating triangle
const ymu8 YM2_DRUM_TRIGGER = 0x80;
const ymu32 CHANNEL_C_TONE_NOISE_OFF = 0x24;
const yms32 CHANNEL_C = 2;
const yms32 MIXER_REGISTER = 7;

enum EffectCode { EFFECT_SID = 0, EFFECT_DIGIDRUM = 1, EFFECT_SINUS_SID = 2, EFFECT_SYNC_BUZZER = 3 };

// Count byte times the predivisor picked by bits 5-7 of the predivisor byte.
ymu32 timerProduct(ymu8 countByte, ymu8 predivisorByte) { return countByte * MFP_PRESCALERS[predivisorByte >> 5]; }

void startDrum(ChipEmulator& chip, yms32 voice, const DrumOrInstrument& drum, yms32 frequency) {
    chip.startDigidrum(voice, drum.data, drum.size, frequency);
}

}  // namespace

RegisterFramePlayer::RegisterFramePlayer(ChipEmulator& chipToDrive, const DecodedSong& decoded, yms32 slot)
    : chip(&chipToDrive), song(&decoded), currentFrame(0), slotPosition(slot) {}

void RegisterFramePlayer::render(ymsample* buffer, yms32 count, bool loopMode, bool& ended) {
    const yms32 frameRate = song->facts.frameRate;
    const yms32 samplesPerFrame = frameRate > 0 ? SYSTEM_OUTPUT_RATE / frameRate : 0;
    if (samplesPerFrame <= 0) {
        // Cannot be paced (the decoder refuses such songs): stay silent.
        memset(buffer, 0, sizeof(ymsample) * static_cast<size_t>(count));
        return;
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
            playFrame(loopMode, ended);
            slotPosition -= samplesPerFrame;
        }
        if (run > 0) {
            chip->renderSamples(buffer, run);
            buffer += run;
        }
        samplesLeft -= run;
    }
}

void RegisterFramePlayer::playFrame(bool loopMode, bool& ended) {
    const SongFacts& facts = song->facts;
    if (currentFrame < 0) currentFrame = 0;
    if (currentFrame >= facts.frameCount) {
        if (!loopMode) {
            ended = true;
            chip->reset();
            return;
        }
        // A loop frame outside the song restarts it from the top.
        currentFrame = (facts.loopFrame >= 0 && facts.loopFrame < facts.frameCount) ? facts.loopFrame : 0;
        if (facts.frameCount <= 0) return;  // nothing to play, even in a loop
    }
    const ymu8* frame = song->frames + static_cast<size_t>(currentFrame) * static_cast<size_t>(song->frameSize);
    ChipEmulator& ym = *chip;

    for (ymu32 reg = 0; reg <= AMPLITUDE_C; reg++) ym.writeRegister(reg, frame[reg]);
    for (yms32 voice = 0; voice < ChipEmulator::CHANNEL_COUNT; voice++) ym.stopSid(voice);
    ym.stopSyncBuzzer();

    if (facts.kind == SongKind::Ym2) {
        if (frame[ENVELOPE_SHAPE] != ENVELOPE_UNCHANGED) {
            ym.writeRegister(ENVELOPE_FINE, frame[ENVELOPE_FINE]);
            ym.writeRegister(ENVELOPE_COARSE, 0);
            ym.writeRegister(ENVELOPE_SHAPE, YM2_ENVELOPE_SHAPE);
        }
        if (frame[AMPLITUDE_C] & YM2_DRUM_TRIGGER) {
            const yms32 mixer = ym.readRegister(MIXER_REGISTER);
            ym.writeRegister(MIXER_REGISTER, static_cast<ymu32>(mixer) | CHANNEL_C_TONE_NOISE_OFF);
            const ymu8 timerCount = frame[ENVELOPE_COARSE];
            const yms32 drum = frame[AMPLITUDE_C] & 0x7F;
            if (timerCount != 0 && drum < song->sampleCount)
                startDrum(ym, CHANNEL_C, song->samples[drum], static_cast<yms32>(MFP_CLOCK / timerCount));
        }
    } else {
        ym.writeRegister(ENVELOPE_FINE, frame[ENVELOPE_FINE]);
        ym.writeRegister(ENVELOPE_COARSE, frame[ENVELOPE_COARSE]);
        if (frame[ENVELOPE_SHAPE] != ENVELOPE_UNCHANGED) ym.writeRegister(ENVELOPE_SHAPE, frame[ENVELOPE_SHAPE]);

        if (facts.kind == SongKind::Ym5) {
            const yms32 sidVoice = ((frame[SLOT1_CODE] >> 4) & 3) - 1;
            if (sidVoice >= 0) {
                const ymu32 product = timerProduct(frame[SLOT1_COUNT], frame[SLOT1_PREDIVISOR]);
                if (product != 0) ym.startSid(sidVoice, MFP_CLOCK / product, frame[AMPLITUDE_A + sidVoice] & 0x0F);
            }
            const yms32 drumVoice = ((frame[SLOT2_CODE] >> 4) & 3) - 1;
            if (drumVoice >= 0) {
                const yms32 drum = frame[AMPLITUDE_A + drumVoice] & 0x1F;
                if (drum < song->sampleCount) {
                    const ymu32 product = timerProduct(frame[SLOT2_COUNT], frame[SLOT2_PREDIVISOR]);
                    if (product != 0)
                        startDrum(ym, drumVoice, song->samples[drum], static_cast<yms32>(MFP_CLOCK / product));
                }
            }
        } else if (facts.kind == SongKind::Ym6) {
            playEffectSlot(frame, SLOT1_CODE, SLOT1_PREDIVISOR, SLOT1_COUNT);
            playEffectSlot(frame, SLOT2_CODE, SLOT2_PREDIVISOR, SLOT2_COUNT);
        }
    }
    currentFrame++;
}

void RegisterFramePlayer::playEffectSlot(const ymu8* frame, yms32 codeByte, yms32 predivisorByte, yms32 countByte) {
    const ymu8 code = frame[codeByte];
    if ((code & 0x30) == 0) return;
    const yms32 voice = ((code >> 4) & 3) - 1;
    const ymu8 value = frame[AMPLITUDE_A + voice];
    const ymu32 product = timerProduct(frame[countByte], frame[predivisorByte]);
    if (product == 0) return;
    const ymu32 frequency = MFP_CLOCK / product;

    switch (code >> 6) {
        case EFFECT_SID:
            chip->startSid(voice, frequency, value & 0x0F);
            break;
        case EFFECT_DIGIDRUM: {
            const yms32 drum = value & 0x1F;
            if (drum < song->sampleCount) startDrum(*chip, voice, song->samples[drum], static_cast<yms32>(frequency));
            break;
        }
        case EFFECT_SINUS_SID:
            chip->startSinusSid(voice, frequency, value & 0x0F);
            break;
        case EFFECT_SYNC_BUZZER:
            chip->startSyncBuzzer(frequency);
            break;
    }
}
