// The player's sound output: the OSS device /dev/dsp, or ALSA's default
// PCM on systems without one. Both take the same blocks of signed 16-bit
// mono samples at 44100 Hz through blocking writes, which pace the player.
#ifndef CHIPTOON_AUDIODEVICE_H
#define CHIPTOON_AUDIODEVICE_H

#include <stdint.h>

typedef struct _snd_pcm snd_pcm_t;

extern const char* const AUDIO_DEVICE_PATH;

enum AudioOpenStatus {
    AUDIO_OPENED,
    // Neither device could be opened; ossOpenError holds why /dev/dsp failed.
    AUDIO_NO_DEVICE,
    // /dev/dsp opened but refused the format; the request is printed and
    // errno tells the driver's reason.
    AUDIO_OSS_SETUP_FAILED,
    // ALSA's default PCM opened but refused the format; alsaError holds why.
    AUDIO_ALSA_SETUP_FAILED,
};

struct AudioDevice {
    int ossFd = -1;
    snd_pcm_t* alsaPcm = nullptr;
    int ossOpenError = 0;
    int alsaError = 0;

    // Tries /dev/dsp first, then ALSA's default PCM.
    AudioOpenStatus open();
    // Writes a whole block, waiting while the device is full; a failed
    // write is reported on standard error and the block is dropped.
    void write(const int16_t* samples, uint32_t count);
    void close();
    // libasound's text for alsaError.
    const char* alsaErrorText() const;
};

// Asks an open OSS device for signed 16-bit little-endian mono at 44100 Hz.
// 0 on success; -1 after printing which request the driver refused.
int32_t setupAudioDevice(int fd);

#endif
