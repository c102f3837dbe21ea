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
    WriteTrace* trace = nullptr;    // borrowed; null when not recording
    ymu64 playedFrames = 0;         // frames played since the start, for the trace's cycles

    // Sets the chip's clock to the song's; the caller then resets the chip.
    RegisterFramePlayer(ChipEmulator& chip, const DecodedSong& song, const StateAcrossLoads& carried);

    // count samples of the chip, a frame written at every slot start; Ended
    // when a song played with AtSongEnd::Stop runs past its last frame.
    SongProgress render(ymsample* buffer, yms32 count, AtSongEnd atEnd);
    void rewind() {
        currentFrame = 0;
        playedFrames = 0;
    }
    ymu32 seekMs(ymu32 ms) {
        const ymu32 reached = seekFrame(song->facts, ms, currentFrame);
        playedFrames = static_cast<ymu64>(currentFrame);
        return reached;
    }
    ymu32 positionMs() const { return frameToMs(song->facts, currentFrame); }
    bool canSeek() const { return song->facts.seekable; }
    yms32 trackCount() const { return 1; }
    void startTrack(yms32) { rewind(); }
    void keep(StateAcrossLoads& carried) const { carried.frameSlotPosition = slotPosition; }
    yms32 track() const { return 1; }
    ymu32 trackDurationMs(const SongFacts& facts, yms32 number) const { return oneTrackDurationMs(facts, number); }
    void traceWrites(WriteTrace* into) { trace = into; }
    const char* endMessage() const { return ""; }
    const char* unemulatedText() const { return ""; }
    const char* metadataText(const char*) const { return ""; }

    // Writes the current frame into the chip and moves on.
    SongProgress playFrame(AtSongEnd atEnd);
    // A register of the frame into the chip, and into the trace.
    void writeRegister(ymu32 reg, ymu32 value);
};

#endif
