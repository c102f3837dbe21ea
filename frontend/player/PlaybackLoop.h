// The player's one loop: render a block, show the time, write the block
// to the device (the write paces the loop), serve one key.
#ifndef CHIPTOON_PLAYBACKLOOP_H
#define CHIPTOON_PLAYBACKLOOP_H

#include <stdint.h>

#include "AudioDevice.h"
#include "Screen.h"
#include "songHandle.h"

struct PlaybackSetup {
    SongHandle song;
    AudioDevice* device;
    // The caller's buffer of blockSamples samples, rendered and written
    // once per pass.
    int16_t* block;
    uint32_t blockSamples;
    // Reloaded whenever a song without loop mode has ended.
    const char* path;
    // False for songs without a time line: no time shown, no seeking.
    bool showTime;
    PanelOrigin panel;
};

// Runs until q or Escape; the caller owns everything the setup points at.
void runPlaybackLoop(const PlaybackSetup& setup);

#endif
