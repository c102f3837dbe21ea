#include "RenderOptions.h"

#include <getopt.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "../common/AudioFormat.h"

const char* const RENDER_USAGE =
    "Usage: chiptoon-render [--seconds S] [--loop] [--info] SONG [OUT]\n"
    "Renders a chip-music song file as signed 16-bit mono samples at 44100 Hz.\n"
    "  OUT          a WAV file to write; '-' or none: raw little-endian samples\n"
    "               on standard output (never to a terminal)\n"
    "  --seconds S  stop after S seconds of output, in whole blocks of 4096 samples\n"
    "  --loop       play the song's loop without end; needs --seconds\n"
    "  --info       print the song's texts and duration, render nothing\n"
    "  --help       show this text\n"
    "  --version    show the program version\n";

namespace {

// Long enough for any use, short enough that sample counts stay exact.
const double MAX_SECONDS = 360000.0;

enum OptionCode { SECONDS = 1, LOOP, INFO, HELP, VERSION };

const struct option LONG_OPTIONS[] = {
    {"seconds", required_argument, nullptr, SECONDS},
    {"loop", no_argument, nullptr, LOOP},
    {"info", no_argument, nullptr, INFO},
    {"help", no_argument, nullptr, HELP},
    {"version", no_argument, nullptr, VERSION},
    {nullptr, 0, nullptr, 0},
};

// Parses a positive, finite number of seconds into a sample count;
// 0 when the text is not one.
uint64_t parseSeconds(const char* text) {
    char* end = nullptr;
    const double seconds = strtod(text, &end);
    if (end == text || *end != '\0' || !(seconds > 0.0) || !(seconds <= MAX_SECONDS)) {
        return 0;
    }
    return uint64_t(ceil(seconds * AUDIO_SAMPLE_RATE));
}

}  // namespace

void RenderOptions::parse(int argc, char** argv) {
    bool wantInfo = false;
    bool secondsGiven = false;
    opterr = 0;
    optind = 1;
    for (;;) {
        const int code = getopt_long(argc, argv, "", LONG_OPTIONS, nullptr);
        if (code == -1) {
            break;
        }
        switch (code) {
            case SECONDS:
                secondsGiven = true;
                samplesWanted = parseSeconds(optarg);
                if (samplesWanted == 0) {
                    action = Refuse;
                    problem = "--seconds needs a positive number of seconds, at most 360000";
                    return;
                }
                break;
            case LOOP: loop = true; break;
            case INFO: wantInfo = true; break;
            case HELP: action = ShowHelp; return;
            case VERSION: action = ShowVersion; return;
            default:
                action = Refuse;
                problem = "unknown option, or an option without its value";
                return;
        }
    }
    const int operands = argc - optind;
    if (operands < 1 || operands > 2) {
        action = Refuse;
        problem = operands < 1 ? "no SONG given" : "too many arguments";
        return;
    }
    songPath = argv[optind];
    outPath = operands == 2 ? argv[optind + 1] : nullptr;
    if (loop && !secondsGiven) {
        action = Refuse;
        problem = "--loop never ends by itself: give --seconds too";
        return;
    }
    action = wantInfo ? ShowInfo : Render;
}

bool RenderOptions::writesToStandardOutput() const {
    return !outPath || strcmp(outPath, "-") == 0;
}
