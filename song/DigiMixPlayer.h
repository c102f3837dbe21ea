// The Digi-Mix player: plays a song's blocks of signed 8-bit samples in
// list order, each at its own replay rate, with linear interpolation.
#ifndef CHIPTOON_DIGIMIXPLAYER_H
#define CHIPTOON_DIGIMIXPLAYER_H

#include "DecodedSong.h"
#include "PassSet.h"

struct DigiMixPlayer {
    const DecodedSong* song;  // borrowed
    yms32 blockIndex;         // -1 before the first block
    yms32 repeatsLeft;
    const yms8* chunkData;    // the current chunk of the current block
    ymu32 chunkEnd;           // 20.12 fixed point, relative to chunkData
    ymu32 step;
    ymu32 position;           // 20.12; its fraction survives loads
    // The passes it plays with: the processor's widest at construction;
    // tests narrow them to check the portable pass on the same machine.
    PassSet passes;

    DigiMixPlayer(const DecodedSong& song, ymu32 position);

    // count samples; sets ended when a song without loop mode wraps.
    void render(ymsample* buffer, yms32 count, bool loopMode, bool& ended);
    // Back to the first block (songs of this kind have no position to seek).
    void rewind() { blockIndex = -1; }

    void loadBlock(yms32 index);
    bool chunkIsLast() const;
    bool nextChunk();
    // Moves to the next block that has samples, wrapping at the list end.
    void enterNextBlock(bool loopMode, bool& ended);
    void nextBlock(bool loopMode, bool& ended);
};

#endif
