// The player's one loop: render a block, show the time, write the block
// to the device (the write paces the loop), serve one key.
#ifndef CHIPTOON_PLAYBACKLOOP_H
#define CHIPTOON_PLAYBACKLOOP_H

#include <stdint.h>

#include "songHandle.h"

// Runs until q or Escape; the caller owns the song, the device descriptor
// and the block buffer of blockSamples samples. path is reloaded whenever
// a song without loop mode has ended.
void runPlaybackLoop(SongHandle song, int deviceFd, int16_t* block, const char* path);

#endif
