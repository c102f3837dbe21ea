// The register-frame player: paces a register dump's frames at its frame
// rate and writes each into a chip that it borrows, with the effects hidden
// in the register bits the chip does not have.
#ifndef CHIPTOON_REGISTERFRAMEPLAYER_H
#define CHIPTOON_REGISTERFRAMEPLAYER_H

#include "ChipEmulator.h"
#include "DecodedSong.h"

struct RegisterFramePlayer {
    ChipEmulator* chip;        // borrowed
    const DecodedSong* song;   // borrowed
    yms32 currentFrame;
    yms32 slotPosition;        // output samples into the current frame slot

    RegisterFramePlayer(ChipEmulator& chip, const DecodedSong& song, yms32 slotPosition);

    // count samples of the chip, a frame written at every slot start; sets
    // ended when a song without loop mode runs past its last frame.
    void render(ymsample* buffer, yms32 count, bool loopMode, bool& ended);
    void seek(yms32 frame) { currentFrame = frame; }
    void rewind() { currentFrame = 0; }

    // Writes the current frame into the chip and moves on.
    void playFrame(bool loopMode, bool& ended);
    void playEffectSlot(const ymu8* frame, yms32 codeByte, yms32 predivisorByte, yms32 countByte);
};

#endif
