// The OSS output device of the player.
#ifndef CHIPTOON_AUDIODEVICE_H
#define CHIPTOON_AUDIODEVICE_H

#include <stdint.h>

extern const char* const AUDIO_DEVICE_PATH;

// Samples rendered and written per pass of the playback loop; set by
// setupAudioDevice before its first request and fixed from then on.
extern uint32_t blockSamples;

// Asks the open device for signed 16-bit little-endian mono at 44100 Hz.
// 0 on success; -1 after printing which request the driver refused.
int32_t setupAudioDevice(int fd);

#endif
