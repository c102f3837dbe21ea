#include "AudioDevice.h"

#include <alsa/asoundlib.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/soundcard.h>
#include <unistd.h>

#include "../common/AudioFormat.h"

const char* const AUDIO_DEVICE_PATH = "/dev/dsp";

namespace {

const char* const ALSA_DEVICE_NAME = "default";
// Room for about three blocks: a blocking write of one block returns while
// the two before it still play.
const unsigned int ALSA_LATENCY_US = 280000;
const int ALSA_SOFT_RESAMPLE = 1;
const int ALSA_RECOVER_SILENTLY = 1;

// libasound prints its own diagnostics to standard error; the player
// reports failures in its own words, so they are kept quiet.
void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

int32_t setupAudioDevice(int fd) {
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

AudioOpenStatus AudioDevice::open() {
    ossFd = ::open(AUDIO_DEVICE_PATH, O_WRONLY);
    if (ossFd >= 0) {
        return setupAudioDevice(ossFd) < 0 ? AUDIO_OSS_SETUP_FAILED : AUDIO_OPENED;
    }
    ossOpenError = errno;
    snd_lib_error_set_handler(ignoreAlsaMessage);
    alsaError = snd_pcm_open(&alsaPcm, ALSA_DEVICE_NAME, SND_PCM_STREAM_PLAYBACK, 0);
    if (alsaError < 0) {
        alsaPcm = nullptr;
        return AUDIO_NO_DEVICE;
    }
    alsaError = snd_pcm_set_params(alsaPcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                                   AUDIO_CHANNELS, AUDIO_SAMPLE_RATE, ALSA_SOFT_RESAMPLE,
                                   ALSA_LATENCY_US);
    return alsaError < 0 ? AUDIO_ALSA_SETUP_FAILED : AUDIO_OPENED;
}

void AudioDevice::write(const int16_t* samples, uint32_t count) {
    if (ossFd >= 0) {
        if (::write(ossFd, samples, count * sizeof(int16_t)) < 0) {
            perror("audio device not ready for data");
        }
        return;
    }
    while (count > 0) {
        snd_pcm_sframes_t written = snd_pcm_writei(alsaPcm, samples, count);
        if (written < 0) {
            // An underrun (the terminal held the player up) or a suspend:
            // restart the stream and write the rest of the block.
            written = snd_pcm_recover(alsaPcm, int(written), ALSA_RECOVER_SILENTLY);
            if (written < 0) {
                fprintf(stderr, "audio device not ready for data: %s\n", snd_strerror(int(written)));
                return;
            }
            continue;
        }
        samples += written;
        count -= uint32_t(written);
    }
}

void AudioDevice::close() {
    if (ossFd >= 0) {
        ::close(ossFd);
        ossFd = -1;
    }
    if (alsaPcm) {
        snd_pcm_close(alsaPcm);
        alsaPcm = nullptr;
    }
}

const char* AudioDevice::alsaErrorText() const {
    return snd_strerror(alsaError);
}
