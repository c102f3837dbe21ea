// The register-frame player: paces a register dump's frames at its frame
// rate and writes each into a chip that it borrows, with the effects hidden
// in the register bits the chip does not have.
#ifndef CHIPTOON_REGISTERFRAMEPLAYER_H
#define CHIPTOON_REGISTERFRAMEPLAYER_H

#include "ChipEmulator.h"
#include "DecodedSong.h"
#include "SongEngine.h"

struct RegisterFramePlayer {
    using Plays = RegisterDumpData;

    ChipEmulator* chip;             // borrowed
    const DecodedSong* song;        // borrowed
    const RegisterDumpData* dump;   // song's payload
    yms32 currentFrame;
    yms32 slotPosition;             // output samples into the current frame slot

    // Sets the chip's clock to the song's; the caller then resets the chip.
    RegisterFramePlayer(ChipEmulator& chip, const DecodedSong& song, const StateAcrossLoads& carried);

    // count samples of the chip, a frame written at every slot start; Ended
    // when a song played with AtSongEnd::Stop runs past its last frame.
    SongProgress render(ymsample* buffer, yms32 count, AtSongEnd atEnd);
    void rewind() { currentFrame = 0; }
    ymu32 seekMs(ymu32 ms) { return seekFrame(song->facts, ms, currentFrame); }
    ymu32 positionMs() const { return frameToMs(song->facts, currentFrame); }
    bool canSeek() const { return song->facts.seekable; }
    yms32 trackCount() const { return 1; }
    void startTrack(yms32) { rewind(); }
    void keep(StateAcrossLoads& carried) const { carried.frameSlotPosition = slotPosition; }

    // Writes the current frame into the chip and moves on.
    SongProgress playFrame(AtSongEnd atEnd);
};

#endif
