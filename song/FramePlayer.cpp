// The register-frame player: one frame of a register dump into the chip,
// with the effects hidden in the register bits the chip does not have.
#include <stddef.h>

#include "BuiltinDrums.h"
#include "SongPlayer.h"

namespace {

// The Atari ST's MC68901 timer that clocks the effects.
const ymu32 MFP_CLOCK = 2457600;
// Index 0 gives a product of 0, which the callers take as a stopped timer: they start no effect
// and never divide by it.
const ymu32 mfpPredivisors[8] = {0, 4, 10, 16, 50, 64, 100, 200};

// Frame byte positions.
enum {
    // Bytes 0 to 13 sit at their register's number, so the envelope names also serve as register
    // numbers in writeRegister.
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
// A write to the shape register restarts the envelope even with the same shape, so a frame needs a
// way to say "leave it running".
const ymu8 ENVELOPE_UNCHANGED = 0xFF;
const ymu32 YM2_ENVELOPE_SHAPE = 10;  // repeating triangle
const ymu8 YM2_DRUM_TRIGGER = 0x80;
// Mixer bits 2 and 5; a set bit turns the source off.
const ymu32 CHANNEL_C_TONE_NOISE_OFF = 0x24;
const yms32 CHANNEL_C = 2;
const yms32 MIXER_REGISTER = 7;

// The values are the top two bits of a "YM6!" code byte, so playEffectSlot can switch on them
// directly.
enum EffectCode { EFFECT_SID = 0, EFFECT_DIGIDRUM = 1, EFFECT_SINUS_SID = 2, EFFECT_SYNC_BUZZER = 3 };

// Count byte times the predivisor picked by bits 5-7 of the predivisor byte.
ymu32 timerProduct(ymu8 countByte, ymu8 predivisorByte) {
    // Count 10 with predivisor byte 0x40 picks entry 2, so 10 x 10 = 100 and the timer runs at
    // 2457600 / 100 = 24576 Hz.
    return countByte * mfpPredivisors[predivisorByte >> 5];
}

// Needs currentFrame within the song; playFrame makes sure of that before its first call.
const ymu8* currentFrameRow(const SongPlayer& song) {
    return song.frameData + static_cast<size_t>(song.currentFrame) * static_cast<size_t>(song.frameSize);
}

}  // namespace

void SongPlayer::playFrame() {
    if (currentFrame < 0) currentFrame = 0;
    if (currentFrame >= frameCount) {
        // currentFrame stays past the end, so later calls end up here again until something moves
        // it or turns the loop on.
        if (!loopMode) {
            songEnded = 1;
            chip.reset();
            return;
        }
        // A loop frame outside the song restarts it from the top.
        currentFrame = (loopFrame >= 0 && loopFrame < frameCount) ? loopFrame : 0;
        if (frameCount <= 0) return;  // nothing to play, even in a loop
    }
    const ymu8* frame = currentFrameRow(*this);

    // Stops before the envelope registers, whose bytes mean different things by song kind.
    for (ymu32 reg = 0; reg <= AMPLITUDE_C; reg++) chip.writeRegister(reg, frame[reg]);
    // SID and sync buzzer last one frame unless started again below. Digidrums are not stopped
    // here, so a sample can outlast its frame.
    for (yms32 voice = 0; voice < ChipEmulator::CHANNEL_COUNT; voice++) chip.stopSid(voice);
    chip.stopSyncBuzzer();

    if (kind == SongKind::Ym2) {
        // Only the fine period comes from the frame: byte 12 holds the drum's timer count instead,
        // and the shape is fixed.
        if (frame[ENVELOPE_SHAPE] != ENVELOPE_UNCHANGED) {
            chip.writeRegister(ENVELOPE_FINE, frame[ENVELOPE_FINE]);
            chip.writeRegister(ENVELOPE_COARSE, 0);
            chip.writeRegister(ENVELOPE_SHAPE, YM2_ENVELOPE_SHAPE);
        }
        if (frame[AMPLITUDE_C] & YM2_DRUM_TRIGGER) {
            // The mixer is read back so that voices A and B keep their bits: 0x38 becomes 0x3C.
            const yms32 mixer = chip.readRegister(MIXER_REGISTER);
            chip.writeRegister(MIXER_REGISTER, static_cast<ymu32>(mixer) | CHANNEL_C_TONE_NOISE_OFF);
            const ymu8 timerCount = frame[ENVELOPE_COARSE];
            const ymu32 drum = frame[AMPLITUDE_C] & 0x7F;
            if (timerCount != 0 && drum < BUILTIN_DRUM_COUNT) {
                chip.startDigidrum(CHANNEL_C, builtinDrums[drum], builtinDrumLengths[drum],
                                   static_cast<yms32>(MFP_CLOCK / timerCount));
            }
        }
    } else {
        chip.writeRegister(ENVELOPE_FINE, frame[ENVELOPE_FINE]);
        chip.writeRegister(ENVELOPE_COARSE, frame[ENVELOPE_COARSE]);
        if (frame[ENVELOPE_SHAPE] != ENVELOPE_UNCHANGED) chip.writeRegister(ENVELOPE_SHAPE, frame[ENVELOPE_SHAPE]);

        if (kind == SongKind::Ym5) {
            // The two-bit field holds the voice plus one: 0x20 gives 2 - 1 = voice 1, and 0 gives
            // -1, no effect.
            const yms32 sidVoice = ((frame[SLOT1_CODE] >> 4) & 3) - 1;
            if (sidVoice >= 0) {
                const ymu32 product = timerProduct(frame[SLOT1_COUNT], frame[SLOT1_PREDIVISOR]);
                if (product != 0)
                    chip.startSid(sidVoice, MFP_CLOCK / product, frame[AMPLITUDE_A + sidVoice] & 0x0F);
            }
            const yms32 drumVoice = ((frame[SLOT2_CODE] >> 4) & 3) - 1;
            if (drumVoice >= 0) {
                // The amplitude byte does double duty: for a drum voice its low five bits are the
                // sample number.
                const yms32 drum = frame[AMPLITUDE_A + drumVoice] & 0x1F;
                if (drum < drumCount) {
                    const ymu32 product = timerProduct(frame[SLOT2_COUNT], frame[SLOT2_PREDIVISOR]);
                    if (product != 0)
                        chip.startDigidrum(drumVoice, drums[drum].data, drums[drum].size,
                                           static_cast<yms32>(MFP_CLOCK / product));
                }
            }
        } else if (kind == SongKind::Ym6) {
            playEffectSlot(SLOT1_CODE, SLOT1_PREDIVISOR, SLOT1_COUNT);
            playEffectSlot(SLOT2_CODE, SLOT2_PREDIVISOR, SLOT2_COUNT);
        }
    }
    // Last, because playEffectSlot finds its row through currentFrame.
    currentFrame++;
}

void SongPlayer::playEffectSlot(yms32 codeByte, yms32 predivisorByte, yms32 countByte) {
    const ymu8* frame = currentFrameRow(*this);
    const ymu8 code = frame[codeByte];
    // An empty slot has to leave here: voice would be -1 and the amplitude read would hit the
    // mixer byte.
    if ((code & 0x30) == 0) return;
    const yms32 voice = ((code >> 4) & 3) - 1;
    const ymu8 value = frame[AMPLITUDE_A + voice];
    const ymu32 product = timerProduct(frame[countByte], frame[predivisorByte]);
    if (product == 0) return;
    const ymu32 frequency = MFP_CLOCK / product;

    switch (code >> 6) {
        case EFFECT_SID:
            chip.startSid(voice, frequency, value & 0x0F);
            break;
        case EFFECT_DIGIDRUM: {
            const yms32 drum = value & 0x1F;
            if (drum < drumCount)
                chip.startDigidrum(voice, drums[drum].data, drums[drum].size, static_cast<yms32>(frequency));
            break;
        }
        case EFFECT_SINUS_SID:
            chip.startSinusSid(voice, frequency, value & 0x0F);
            break;
        // The buzzer takes no voice, yet the slot's voice bits must be nonzero to get this far.
        case EFFECT_SYNC_BUZZER:
            chip.startSyncBuzzer(frequency);
            break;
    }
}
