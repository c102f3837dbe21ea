// chiptoon-render: renders a song file through the song handle interface
// the way the player's loop does, into a WAV file or raw samples.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../common/AudioFormat.h"
#include "RenderOptions.h"
#include "SampleOutput.h"
#include "songHandle.h"

namespace {

enum ExitStatus { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

const char* const PROGRAM = "chiptoon-render";
// A song that never ends without loop mode still has to stop somewhere.
const uint64_t UNENDING_SONG_LIMIT_SECONDS = 30 * 60;
// Shorter renders finish before a progress line would help.
const uint64_t PROGRESS_MIN_SECONDS = 60;
const uint64_t PROGRESS_EVERY_BLOCKS = 64;
const uint32_t SECONDS_PER_MINUTE = 60;
const uint32_t MS_PER_SECOND = 1000;

uint64_t wholeBlocks(uint64_t samples) {
    return (samples + AUDIO_BLOCK_SAMPLES - 1) / AUDIO_BLOCK_SAMPLES;
}

int refuse(const char* problem) {
    fprintf(stderr, "%s: %s\n%s", PROGRAM, problem, RENDER_USAGE);
    return EXIT_USAGE;
}

// Texts go out one per line: control bytes (C0, DEL, C1) become \xNN, so a
// text can neither break a line nor drive a terminal.
void printInfoText(const char* key, const char* text) {
    printf("%s: ", key);
    for (const char* cursor = text ? text : ""; *cursor; ++cursor) {
        const unsigned char byte = static_cast<unsigned char>(*cursor);
        const bool control = byte < 0x20 || (byte >= 0x7F && byte <= 0x9F);
        if (control) {
            printf("\\x%02X", byte);
        } else {
            putchar(byte);
        }
    }
    putchar('\n');
}

int printInfo(SongHandle song) {
    SongInfo info;
    songGetInfo(song, &info);
    printInfoText("name", info.name);
    printInfoText("author", info.author);
    printInfoText("comment", info.comment);
    printInfoText("type", info.type);
    printInfoText("player", info.player);
    printf("duration: %d:%02d\n", int(info.durationSec / int32_t(SECONDS_PER_MINUTE)),
           int(info.durationSec % int32_t(SECONDS_PER_MINUTE)));
    printf("durationMs: %d\n", int(info.durationMs));
    return fflush(stdout) == 0 ? EXIT_DONE : EXIT_FAILED;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Checks OUT before anything is opened for writing, so a refused OUT is
// never truncated. Null when it may be used, else the reason.
const char* checkOutput(const RenderOptions& options) {
    const bool toStandardOutput = options.writesToStandardOutput();
    if (toStandardOutput && isatty(STDOUT_FILENO)) {
        return "refusing to write samples to a terminal: give OUT or redirect standard output";
    }
    struct stat songStatus;
    struct stat outStatus;
    if (stat(options.songPath, &songStatus) != 0) {
        return nullptr;  // nothing on disk that OUT could overwrite
    }
    if (toStandardOutput) {
        const bool same = fstat(STDOUT_FILENO, &outStatus) == 0 && sameFile(songStatus, outStatus);
        return same ? "standard output is the song file itself" : nullptr;
    }
    const bool same = stat(options.outPath, &outStatus) == 0 && sameFile(songStatus, outStatus);
    return same ? "OUT is the song file itself" : nullptr;
}

struct Progress {
    bool shown = false;
    uint32_t totalSeconds = 0;

    void start(uint64_t plannedSamples) {
        const uint64_t seconds = plannedSamples / AUDIO_SAMPLE_RATE;
        shown = isatty(STDERR_FILENO) && seconds >= PROGRESS_MIN_SECONDS;
        totalSeconds = uint32_t(seconds);
    }
    void show(uint64_t samplesDone) const {
        const uint32_t done = uint32_t(samplesDone / AUDIO_SAMPLE_RATE);
        fprintf(stderr, "\rrendered %u:%02u / %u:%02u", done / SECONDS_PER_MINUTE,
                done % SECONDS_PER_MINUTE, totalSeconds / SECONDS_PER_MINUTE,
                totalSeconds % SECONDS_PER_MINUTE);
    }
    void update(uint64_t blocksDone) const {
        if (shown && blocksDone % PROGRESS_EVERY_BLOCKS == 0) {
            show(blocksDone * AUDIO_BLOCK_SAMPLES);
        }
    }
    void end(uint64_t blocksDone) const {
        if (shown) {
            show(blocksDone * AUDIO_BLOCK_SAMPLES);
            fputc('\n', stderr);
        }
    }
};

int reportFailure(SampleOutput& output) {
    fprintf(stderr, "%s: %s %s: %s\n", PROGRAM, output.failedStep, output.path,
            strerror(output.failedErrno));
    output.abandon();
    return EXIT_FAILED;
}

int render(SongHandle song, const RenderOptions& options) {
    const uint64_t unendingLimit = UNENDING_SONG_LIMIT_SECONDS * AUDIO_SAMPLE_RATE;
    const uint64_t samplesLimit = options.samplesWanted ? options.samplesWanted : unendingLimit;
    const uint64_t blockLimit = wholeBlocks(samplesLimit);

    SampleOutput output;
    if (!options.writesToStandardOutput() &&
        blockLimit * AUDIO_BLOCK_SAMPLES > SampleOutput::maxWavSamples()) {
        return refuse("that length does not fit a WAV file; use - for raw samples");
    }
    const bool opened = options.writesToStandardOutput() ? output.openStandardOutput()
                                                         : output.openWav(options.outPath);
    if (!opened) {
        return reportFailure(output);
    }

    SongInfo info;
    songGetInfo(song, &info);
    const uint64_t songSamples = uint64_t(uint32_t(info.durationMs)) * AUDIO_SAMPLE_RATE / MS_PER_SECOND;
    const bool songSetsLength = !options.loop && songSamples > 0 && songSamples < samplesLimit;
    Progress progress;
    progress.start(songSetsLength ? songSamples : samplesLimit);

    songSetLoopMode(song, options.loop ? 1 : 0);
    int16_t block[AUDIO_BLOCK_SAMPLES];
    uint64_t blocksDone = 0;
    bool songEnded = false;
    while (blocksDone < blockLimit) {
        if (songRender(song, block, AUDIO_BLOCK_SAMPLES) == 0) {
            songEnded = true;
            break;
        }
        if (!output.writeSamples(block, AUDIO_BLOCK_SAMPLES)) {
            return reportFailure(output);
        }
        ++blocksDone;
        progress.update(blocksDone);
    }
    if (!output.finish()) {
        return reportFailure(output);
    }
    progress.end(blocksDone);
    if (!songEnded && options.samplesWanted == 0) {
        fprintf(stderr, "%s: the song did not end within %u minutes; the output stops there\n",
                PROGRAM, unsigned(UNENDING_SONG_LIMIT_SECONDS / SECONDS_PER_MINUTE));
    }
    return EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe or a file-size limit must show up as a failed write
    // (EPIPE, EFBIG) that is reported, not as a silent kill that leaves a
    // half-written output behind.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);

    RenderOptions options;
    options.parse(argc, argv);
    switch (options.action) {
        case RenderOptions::ShowHelp:
            fputs(RENDER_USAGE, stdout);
            return fflush(stdout) == 0 ? EXIT_DONE : EXIT_FAILED;
        case RenderOptions::ShowVersion:
            printf("%s %s\n", PROGRAM, CHIPTOON_VERSION);
            return fflush(stdout) == 0 ? EXIT_DONE : EXIT_FAILED;
        case RenderOptions::Refuse:
            return refuse(options.problem);
        case RenderOptions::Render:
        case RenderOptions::ShowInfo:
            break;
    }

    SongHandle song = songCreate();
    if (!song) {
        fprintf(stderr, "%s: out of memory\n", PROGRAM);
        return EXIT_FAILED;
    }
    int status = EXIT_DONE;
    if (!songLoadFile(song, options.songPath)) {
        fprintf(stderr, "Error in loading file %s: %s\n", options.songPath, songGetLastError(song));
        status = EXIT_FAILED;
    } else if (options.action == RenderOptions::ShowInfo) {
        status = printInfo(song);
    } else if (const char* problem = checkOutput(options)) {
        status = refuse(problem);
    } else {
        status = render(song, options);
    }
    songDestroy(song);
    return status;
}
