// The Digi-Mix player: plays a song's blocks of signed 8-bit samples in
// list order, each at its own replay rate, with linear interpolation.
#ifndef CHIPTOON_DIGIMIXPLAYER_H
#define CHIPTOON_DIGIMIXPLAYER_H

#include "ChipEmulator.h"
#include "DecodedSong.h"
#include "PassSet.h"
#include "SongEngine.h"

struct DigiMixPlayer {
    using Plays = DigiMixData;

    const DigiMixData* mix;   // the song's payload, borrowed
    yms32 blockIndex;         // -1 before the first block
    yms32 repeatsLeft;
    const yms8* chunkData;    // the current chunk of the current block
    ymu32 chunkEnd;           // 20.12 fixed point, relative to chunkData
    ymu32 step;
    ymu32 position;           // 20.12; its fraction survives loads
    // The passes it plays with: the processor's widest at construction;
    // tests narrow them to check the portable pass on the same machine.
    PassSet passes;

    // Needs no chip; starts from the carried position's fraction.
    DigiMixPlayer(ChipEmulator&, const DecodedSong& song, const StateAcrossLoads& carried);

    // count samples; Ended when a song played with AtSongEnd::Stop wraps.
    SongProgress render(ymsample* buffer, yms32 count, AtSongEnd atEnd);
    // Back to the first block. Songs of this kind have no position to seek.
    void rewind() { blockIndex = -1; }
    ymu32 seekMs(ymu32) { return 0; }
    ymu32 positionMs() const { return 0; }
    bool canSeek() const { return false; }
    yms32 trackCount() const { return 1; }
    void startTrack(yms32) { rewind(); }
    void keep(StateAcrossLoads& carried) const { carried.mixPosition = position; }
    yms32 track() const { return 1; }
    ymu32 trackDurationMs(const SongFacts& facts, yms32 number) const { return oneTrackDurationMs(facts, number); }
    void traceWrites(WriteTrace*) {}  // plays without the chip's registers
    const char* endMessage() const { return ""; }
    const char* unemulatedText() const { return ""; }
    const char* metadataText(const char*) const { return ""; }

    void loadBlock(yms32 index);
    bool chunkIsLast() const;
    bool nextChunk();
    // Moves to the next block that has samples, wrapping at the list end.
    SongProgress enterNextBlock(AtSongEnd atEnd);
    SongProgress nextBlock(AtSongEnd atEnd);
};

#endif
