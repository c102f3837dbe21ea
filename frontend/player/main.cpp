// chiptoon: plays one chip-music song file in a curses panel, through the
// OSS device or, where there is none, ALSA's default device.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../common/AudioFormat.h"
#include "AudioDevice.h"
#include "PlaybackLoop.h"
#include "Screen.h"
#include "songHandle.h"

namespace {

const char* const WORD_SIZE = "64bit";
const char* const CREDIT_TEXT = " - chiptoon, a terminal player for chip-music song files";
const char* const WEB_ADDRESS = "https://chiptoon.org/";
// What the song library itself says when memory runs out.
const char* const OUT_OF_MEMORY = "MALLOC Error";

void printUsage() {
    printf("Melodrimix v0.21a (%s)%s\n", WORD_SIZE, CREDIT_TEXT);
    printf("%s\n", WEB_ADDRESS);
    puts("\nUsage: chiptoon <ym music file>\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        printUsage();
        return -1;
    }
    const char* const path = argv[1];

    SongHandle song = songCreate();
    if (!song) {
        printf("Error in loading file %s: %s\n", path, OUT_OF_MEMORY);
        return 0;
    }
    if (!songLoadFile(song, path)) {
        printf("Error in loading file %s: %s\n", path, songGetLastError(song));
        songDestroy(song);
        return 0;
    }

    AudioDevice device;
    switch (device.open()) {
        case AUDIO_OPENED:
            break;
        case AUDIO_NO_DEVICE:
            printf("device open error: %s\n", strerror(device.ossOpenError));
            songDestroy(song);
            return 0;
        case AUDIO_OSS_SETUP_FAILED:
            printf("Setting of hwparams failed: %s\n", strerror(errno));
            device.close();
            songDestroy(song);
            return 1;
        case AUDIO_ALSA_SETUP_FAILED:
            printf("Cannot set up ALSA's default device for 16-bit mono at %u Hz: %s\n",
                   unsigned(AUDIO_SAMPLE_RATE), device.alsaErrorText());
            device.close();
            songDestroy(song);
            return 1;
    }

    const uint32_t blockSamples = AUDIO_BLOCK_SAMPLES;
    int16_t* block = static_cast<int16_t*>(malloc(blockSamples * sizeof(int16_t)));
    if (!block) {
        puts("Cannot allocate the sample block");
        device.close();
        songDestroy(song);
        return 0;
    }

    SongInfo info;
    songGetInfo(song, &info);
    // Songs without a position (Digi-Mix) show no time and do not seek.
    const bool showTime = songCanSeek(song) != 0;

    PanelOrigin panel = {0, 0};
    const bool screenOpened = screenOpen(panel) == SCREEN_OPENED;
    if (screenOpened) {
        screenDrawFrame(panel, showTime);
        screenShowSong(panel, &info, path, showTime);
        runPlaybackLoop({song, &device, block, blockSamples, path, showTime, panel});
        songStop(song);
    }
    device.close();
    free(block);
    if (screenOpened) {
        screenClose();
    }
    songDestroy(song);
    return 0;
}
