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

// What --help prints: the command line, the keys and the two options.
const char* const PLAYER_HELP =
    "Usage: chiptoon SONG\n"
    "       chiptoon --help | --version\n"
    "Plays a chip-music song file in an 80x13 panel of the terminal, through the\n"
    "OSS device /dev/dsp or, where there is none, ALSA's default device.\n"
    "  SONG         a song file, packed (LHA, ICE) or not: YM register dumps\n"
    "               (YM2! to YM6!), Digi-Mix (MIX1), sample trackers (YMT1,\n"
    "               YMT2), SNDH (Atari ST and STE) or .ay (ZX Spectrum 128,\n"
    "               Amstrad CPC); a song file named like an option is given\n"
    "               with its folder, as in ./--help\n"
    "  --help       show this text\n"
    "  --version    show the program version\n"
    "Keys: z play, x pause, c stop, r repeat on or off, n back one second,\n"
    "      m forward one second, q or Escape quit; for songs of several tracks\n"
    "      1 to 9 choose a track, < and > the previous and the next\n";

// Only these two exact words are options; any other argument is a song path.
enum class Request { PlaySong, ShowHelp, ShowVersion };

// The whole argument has to match, case included: --Help or ./--help is taken as a song path.
Request requestOf(const char* argument) {
    if (strcmp(argument, "--help") == 0) {
        return Request::ShowHelp;
    }
    if (strcmp(argument, "--version") == 0) {
        return Request::ShowVersion;
    }
    return Request::PlaySong;
}

// Exit status of --help and --version: 0, or 1 when standard output failed.
int finishOutput() {
    // fflush comes first because buffered text may meet its write error only now, for instance on
    // a full disk; ferror then catches an error that an earlier write already left on the stream.
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // argv[0] is the program itself, so 2 means exactly one argument.
    if (argc != 2) {
        printUsage();
        return -1;
    }
    const char* const path = argv[1];
    switch (requestOf(path)) {
        case Request::ShowHelp:
            fputs(PLAYER_HELP, stdout);
            return finishOutput();
        case Request::ShowVersion:
            printf("chiptoon %s\n", CHIPTOON_VERSION);
            return finishOutput();
        case Request::PlaySong:
            break;
    }

    // Song and audio device are set up before curses starts, so the errors up to there print as
    // ordinary text on a terminal still in its normal mode. From here on each early return
    // releases what has been acquired so far.
    SongHandle song = songCreate();
    if (!song) {
        printf("Error in loading file %s: %s\n", path, OUT_OF_MEMORY);
        return 0;
    }
    if (!songLoadFile(song, path)) {
        // The error text is asked of the handle, so it has to be printed before songDestroy.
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
            // errno is read before device.close(), which could overwrite it.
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

    // These texts are borrowed from the song object, so the song has to stay alive while the panel
    // is drawn from them; it is destroyed last.
    const PanelSong shown = panelSongOf(song);
    // Songs without a position (Digi-Mix) show no time and do not seek.
    const bool showTime = songCanSeek(song) != 0;

    PanelOrigin panel = {0, 0};
    // On a terminal of 100 x 33 this sets left to (100 - 80) / 2 = 10 and top to (33 - 13) / 2 =
    // 10. When the panel does not fit, screenOpen has already ended curses and printed the sizes,
    // so the result is kept to skip a second screenClose below.
    const bool screenOpened = screenOpen(panel) == SCREEN_OPENED;
    if (screenOpened) {
        screenDrawFrame(panel, showTime, shown.trackCount);
        screenShowSong(panel, shown, path, showTime);
        // The braces fill PlaybackSetup in the order of its members, so reordering the struct
        // changes what goes where. The call blocks until the user quits; device, block and song
        // have to outlive it and are released only afterwards.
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
