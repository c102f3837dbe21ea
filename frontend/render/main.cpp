// chiptoon-render: renders song files through the song handle interface
// the way the player's loop does, into WAV files or raw samples, or lists
// their texts.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../common/AudioFormat.h"
#include "RenderOptions.h"
#include "SampleOutput.h"
#include "SongInfoReport.h"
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
    if (stat(loadablePath(options.songPaths[0]), &songStatus) != 0) {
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

uint64_t renderBlockLimit(const RenderOptions& options) {
    const uint64_t unendingLimit = UNENDING_SONG_LIMIT_SECONDS * AUDIO_SAMPLE_RATE;
    return wholeBlocks(options.samplesWanted ? options.samplesWanted : unendingLimit);
}

bool fitsWav(const RenderOptions& options) {
    return renderBlockLimit(options) * AUDIO_BLOCK_SAMPLES <= SampleOutput::maxWavSamples();
}

// One render: where its samples go, and whose render it is. A render of
// its own shows the time progress of a long render; one song of a folder
// names its song in the note about a song that never ends, and leaves the
// progress to the folder's own lines.
struct RenderJob {
    enum class Output { RawSamples, WavFile };
    enum class Scope { SingleSong, FolderSong };

    Output output;
    const char* wavPath;   // Output::WavFile
    Scope scope;
    const char* songPath;  // Scope::FolderSong

    static RenderJob single(const RenderOptions& options) {
        const Output output = options.writesToStandardOutput() ? Output::RawSamples : Output::WavFile;
        return {output, options.outPath, Scope::SingleSong, nullptr};
    }
    static RenderJob inFolder(const char* wavPath, const char* songPath) {
        return {Output::WavFile, wavPath, Scope::FolderSong, songPath};
    }
};

// Renders the loaded song as the job says.
int render(SongHandle song, const RenderOptions& options, const RenderJob& job) {
    const uint64_t blockLimit = renderBlockLimit(options);
    SampleOutput output;
    const bool opened = job.output == RenderJob::Output::RawSamples ? output.openStandardOutput()
                                                                    : output.openWav(job.wavPath);
    if (!opened) {
        return reportFailure(output);
    }

    SongInfo info;
    songGetInfo(song, &info);
    const uint64_t songSamples = uint64_t(uint32_t(info.durationMs)) * AUDIO_SAMPLE_RATE / MS_PER_SECOND;
    const uint64_t samplesLimit = blockLimit * AUDIO_BLOCK_SAMPLES;
    const bool songSetsLength = !options.loop && songSamples > 0 && songSamples < samplesLimit;
    Progress progress;
    if (job.scope == RenderJob::Scope::SingleSong) {
        progress.start(songSetsLength ? songSamples : samplesLimit);
    }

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
        const bool named = job.scope == RenderJob::Scope::FolderSong;
        fprintf(stderr, "%s: %s%sthe song did not end within %u minutes; the output stops there\n",
                PROGRAM, named ? job.songPath : "", named ? ": " : "",
                unsigned(UNENDING_SONG_LIMIT_SECONDS / SECONDS_PER_MINUTE));
    }
    return EXIT_DONE;
}

int renderOne(SongHandle song, const RenderOptions& options) {
    const char* songPath = options.songPaths[0];
    if (!songLoadFile(song, loadablePath(songPath))) {
        fprintf(stderr, "Error in loading file %s: %s\n", songPath, songGetLastError(song));
        return EXIT_FAILED;
    }
    if (const char* problem = checkOutput(options)) {
        return refuse(problem);
    }
    if (!options.writesToStandardOutput() && !fitsWav(options)) {
        return refuse("that length does not fit a WAV file; use - for raw samples");
    }
    return render(song, options, RenderJob::single(options));
}

// DIR/NAME.wav for a song path: its file name with the last extension
// replaced. Empty when the path names no file.
std::string wavPathInFolder(const char* folder, const char* songPath) {
    const char* slash = strrchr(songPath, '/');
    std::string name = slash ? slash + 1 : songPath;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);  // a leading dot starts a hidden name, not an extension
    }
    if (name.empty() || name == "." || name == "..") {
        return std::string();
    }
    std::string path = folder;
    if (path.back() != '/') {
        path += '/';
    }
    return path + name + ".wav";
}

// Checks the whole folder render before anything is written: every song
// gets its own WAV name, and no WAV would replace a song being rendered.
// Prints each fault; false when there was one.
bool planFolder(const RenderOptions& options, std::vector<std::string>& wavPaths) {
    bool fine = true;
    for (int i = 0; i < options.songCount; ++i) {
        wavPaths.push_back(wavPathInFolder(options.outDir, options.songPaths[i]));
        if (wavPaths.back().empty()) {
            fprintf(stderr, "%s: %s names no file to take a WAV name from\n", PROGRAM,
                    options.songPaths[i]);
            fine = false;
        }
    }
    for (int i = 0; i < options.songCount; ++i) {
        for (int j = i + 1; j < options.songCount; ++j) {
            if (!wavPaths[size_t(i)].empty() && wavPaths[size_t(i)] == wavPaths[size_t(j)]) {
                fprintf(stderr, "%s: %s and %s would both be written to %s\n", PROGRAM,
                        options.songPaths[i], options.songPaths[j], wavPaths[size_t(i)].c_str());
                fine = false;
            }
        }
    }
    for (int i = 0; i < options.songCount; ++i) {
        struct stat wavStatus;
        if (wavPaths[size_t(i)].empty() || stat(wavPaths[size_t(i)].c_str(), &wavStatus) != 0) {
            continue;
        }
        for (int j = 0; j < options.songCount; ++j) {
            struct stat songStatus;
            if (stat(options.songPaths[j], &songStatus) == 0 && sameFile(songStatus, wavStatus)) {
                fprintf(stderr, "%s: the WAV of %s would overwrite the song %s\n", PROGRAM,
                        options.songPaths[i], options.songPaths[j]);
                fine = false;
            }
        }
    }
    return fine;
}

int renderToFolder(const RenderOptions& options) {
    struct stat folderStatus;
    if (stat(options.outDir, &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)) {
        return refuse("--out-dir needs an existing folder");
    }
    if (!fitsWav(options)) {
        return refuse("that length does not fit a WAV file");
    }
    std::vector<std::string> wavPaths;
    if (!planFolder(options, wavPaths)) {
        return EXIT_USAGE;
    }
    const bool showProgress = isatty(STDERR_FILENO);
    int status = EXIT_DONE;
    for (int i = 0; i < options.songCount; ++i) {
        const char* songPath = options.songPaths[i];
        // A fresh song object for each song: each WAV is exactly what a
        // single render of its song gives.
        SongHandle song = songCreate();
        if (!song) {
            fprintf(stderr, "%s: out of memory\n", PROGRAM);
            return EXIT_FAILED;
        }
        if (!songLoadFile(song, songPath)) {
            fprintf(stderr, "Error in loading file %s: %s\n", songPath, songGetLastError(song));
            songDestroy(song);
            status = EXIT_FAILED;
            continue;
        }
        if (showProgress) {
            SongInfo info;
            songGetInfo(song, &info);
            fprintf(stderr, "%d/%d ", i + 1, options.songCount);
            printEscapedText(stderr, info.name && *info.name ? info.name : songPath);
            fputc('\n', stderr);
        }
        if (render(song, options, RenderJob::inFolder(wavPaths[size_t(i)].c_str(), songPath)) != EXIT_DONE) {
            status = EXIT_FAILED;
        }
        songDestroy(song);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe or a file-size limit must show up as a failed write
    // (EPIPE, EFBIG) that is reported, not as a silent kill that leaves a
    // half-written output behind.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    SampleOutput::removeTemporaryFileOnSignals();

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
        case RenderOptions::ShowInfo:
            return reportSongInfo(options);
        case RenderOptions::RenderToFolder:
            return renderToFolder(options);
        case RenderOptions::Render:
            break;
    }
    SongHandle song = songCreate();
    if (!song) {
        fprintf(stderr, "%s: out of memory\n", PROGRAM);
        return EXIT_FAILED;
    }
    const int status = renderOne(song, options);
    songDestroy(song);
    return status;
}
