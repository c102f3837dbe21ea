// chiptoon: plays one chip-music song file through the OSS device in a
// curses panel.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "AudioDevice.h"
#include "PlaybackLoop.h"
#include "Screen.h"
#include "songHandle.h"

namespace {

const char* const WORD_SIZE = "64bit";
const char* const CREDIT_TEXT = " - chiptoon, a terminal player for chip-music song files";
const char* const WEB_ADDRESS = "https://chiptoon.org/";
const char* const DIGI_MIX_TYPE = "MIX1";
const size_t DIGI_MIX_TYPE_LENGTH = 4;
// What the song library itself says when memory runs out.
const char* const OUT_OF_MEMORY = "MALLOC Error";

void printUsage() {
    printf("Melodrimix v0.21a (%s)%s\n", WORD_SIZE, CREDIT_TEXT);
    printf("%s\n", WEB_ADDRESS);
    puts("\nUsage: chiptoon <ym music file>\n");
}

bool showsTime(const SongInfo& info) {
    return !(info.type && strncmp(info.type, DIGI_MIX_TYPE, DIGI_MIX_TYPE_LENGTH) == 0);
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

    const int deviceFd = open(AUDIO_DEVICE_PATH, O_WRONLY);
    if (deviceFd < 0) {
        printf("device open error: %s\n", strerror(errno));
        songDestroy(song);
        return 0;
    }
    if (setupAudioDevice(deviceFd) < 0) {
        printf("Setting of hwparams failed: %s\n", strerror(errno));
        exit(1);
    }

    int16_t* block = static_cast<int16_t*>(malloc(blockSamples * sizeof(int16_t)));
    if (!block) {
        puts("Cannot allocate the sample block");
        close(deviceFd);
        songDestroy(song);
        return 0;
    }

    SongInfo info;
    songGetInfo(song, &info);
    timeDisplay = showsTime(info);

    screenOpen();
    screenDrawFrame();
    screenShowSong(&info, path);

    runPlaybackLoop(song, deviceFd, block, path);

    songStop(song);
    close(deviceFd);
    free(block);
    block = nullptr;
    screenClose();
    songDestroy(song);
    return 0;
}
