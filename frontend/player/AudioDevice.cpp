#include "AudioDevice.h"

#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/soundcard.h>

#include "AudioFormat.h"

const char* const AUDIO_DEVICE_PATH = "/dev/dsp";

uint32_t blockSamples = 0;

int32_t setupAudioDevice(int fd) {
    blockSamples = AUDIO_BLOCK_SAMPLES;
    // The driver may write back the values it chose; they are not examined.
    int32_t sampleFormat = AFMT_S16_LE;
    int32_t channels = AUDIO_CHANNELS;
    int32_t sampleRate = AUDIO_SAMPLE_RATE;
    if (ioctl(fd, SNDCTL_DSP_SETFMT, &sampleFormat) < 0) {
        puts("Cannot set sample format");
        return -1;
    }
    if (ioctl(fd, SNDCTL_DSP_CHANNELS, &channels) < 0) {
        puts("Cannot set audio channels");
        return -1;
    }
    if (ioctl(fd, SNDCTL_DSP_SPEED, &sampleRate) < 0) {
        puts("Cannot set sample rate");
        return -1;
    }
    return 0;
}
