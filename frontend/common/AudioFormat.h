// The sample stream both front-ends produce: signed 16-bit mono at
// 44100 Hz, rendered and written in blocks of 4096 samples.
#ifndef CHIPTOON_AUDIOFORMAT_H
#define CHIPTOON_AUDIOFORMAT_H

#include <stdint.h>

enum : uint32_t {
    AUDIO_SAMPLE_RATE = 44100,
    AUDIO_CHANNELS = 1,
    AUDIO_BLOCK_SAMPLES = 4096,
};

#endif
