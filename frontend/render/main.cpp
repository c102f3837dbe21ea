// chiptoon-render: renders song files through the song handle interface
// the way the player's loop does, into WAV files or raw samples, or lists
// their texts.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../common/AudioFormat.h"
#include "RenderOptions.h"
#include "SampleOutput.h"
#include "SongInfoReport.h"
#include "SongTracks.h"
#include "songHandle.h"

namespace {

enum ExitStatus { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

const char* const PROGRAM = "chiptoon-render";
// A song that never ends without loop mode still has to stop somewhere.
const uint64_t UNENDING_SONG_LIMIT_SECONDS = 30 * 60;
// An SNDH track without a length in its header plays on for ever; most
// tunes are shorter than this, and --seconds gives any other length.
const uint64_t UNKNOWN_LENGTH_TRACK_SECONDS = 3 * 60;
// Register writes taken from the song per call while tracing.
const int32_t TRACE_BATCH = 1024;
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
// never truncated. Null when it may be used, else the reason. Traced
// writes are text, which a terminal may show.
const char* checkOutput(const RenderOptions& options) {
    const bool toStandardOutput = options.writesToStandardOutput();
    if (toStandardOutput && options.action != RenderOptions::TraceWrites && isatty(STDOUT_FILENO)) {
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
    return renderBlockLimit(options) * AUDIO_BLOCK_SAMPLES * options.channels() <= SampleOutput::maxWavSamples();
}

// A new song object on the machine and with the panning the options ask for; null when out of memory.
SongHandle createSong(const RenderOptions& options) {
    SongHandle song = songCreate();
    if (song && options.machine) {
        songSetMachine(song, options.machine);
    }
    if (song && options.panning) {
        songSetPanning(song, options.panning);
    }
    return song;
}

// How long a render of the loaded song's current track goes at most.
struct RenderLength {
    uint64_t blockLimit;
    // An SNDH track of unknown length without --seconds: 3 minutes.
    bool unknownTrackLength;

    static RenderLength of(SongHandle song, const RenderOptions& options) {
        if (options.samplesWanted == 0 && hasUnknownLength(song)) {
            return {wholeBlocks(UNKNOWN_LENGTH_TRACK_SECONDS * AUDIO_SAMPLE_RATE), true};
        }
        return {renderBlockLimit(options), false};
    }
};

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
    const char* songPath;

    static RenderJob single(const RenderOptions& options) {
        const Output output = options.writesToStandardOutput() ? Output::RawSamples : Output::WavFile;
        return {output, options.outPath, Scope::SingleSong, options.songPaths[0]};
    }
    static RenderJob inFolder(const char* wavPath, const char* songPath) {
        return {Output::WavFile, wavPath, Scope::FolderSong, songPath};
    }
};

// "SONG: " for a song of a folder render, which names its song in notes.
std::string notePrefix(const RenderJob& job) {
    return job.scope == RenderJob::Scope::FolderSong ? std::string(job.songPath) + ": " : std::string();
}

// Says before a render when a track of unknown length gets the default one.
void noteUnknownLength(SongHandle song, const RenderLength& length, const std::string& prefix) {
    if (length.unknownTrackLength) {
        fprintf(stderr, "%s: %strack %d has no known duration: rendering %u minutes (--seconds sets the length)\n",
                PROGRAM, prefix.c_str(), int(songGetTrack(song)),
                unsigned(UNKNOWN_LENGTH_TRACK_SECONDS / SECONDS_PER_MINUTE));
    }
}

// A song whose program stopped (the emulated machine faulted, at its start,
// in a seek or in any block, the last one included) names the fault, and
// the run fails as for a song that does not load; the samples up to the
// fault stay written. True when there was one.
bool reportSongFault(SongHandle song, const char* songPath) {
    const char* fault = songGetLastError(song);
    if (fault[0] == '\0') {
        return false;
    }
    fprintf(stderr, "%s: %s: the tune stopped: %s\n", PROGRAM, songPath, fault);
    return true;
}

// Renders the loaded song as the job says.
int render(SongHandle song, const RenderOptions& options, const RenderJob& job) {
    const RenderLength length = RenderLength::of(song, options);
    const uint64_t blockLimit = length.blockLimit;
    SampleOutput output;
    const uint32_t channels = options.channels();
    const bool opened = job.output == RenderJob::Output::RawSamples ? output.openStandardOutput()
                                                                    : output.openWav(job.wavPath, channels);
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
    noteUnknownLength(song, length, notePrefix(job));

    songSetLoopMode(song, options.loop ? 1 : 0);
    // A block is 4096 frames of one or two samples.
    int16_t block[AUDIO_BLOCK_SAMPLES * 2];
    uint64_t blocksDone = 0;
    bool songEnded = false;
    while (blocksDone < blockLimit) {
        const int32_t rendered = channels == 2 ? songRenderStereo(song, block, AUDIO_BLOCK_SAMPLES)
                                               : songRender(song, block, AUDIO_BLOCK_SAMPLES);
        if (rendered == 0) {
            songEnded = true;
            break;
        }
        if (!output.writeSamples(block, AUDIO_BLOCK_SAMPLES * channels)) {
            return reportFailure(output);
        }
        ++blocksDone;
        progress.update(blocksDone);
    }
    if (!output.finish()) {
        return reportFailure(output);
    }
    progress.end(blocksDone);
    if (reportSongFault(song, job.songPath)) {
        return EXIT_FAILED;
    }
    if (!songEnded && options.samplesWanted == 0 && !length.unknownTrackLength) {
        fprintf(stderr, "%s: %sthe song did not end within %u minutes; the output stops there\n",
                PROGRAM, notePrefix(job).c_str(), unsigned(UNENDING_SONG_LIMIT_SECONDS / SECONDS_PER_MINUTE));
    }
    return EXIT_DONE;
}

// --trace-writes: renders the loaded song as for raw samples, but prints
// the register writes each block made instead of its samples.
int traceWrites(SongHandle song, const RenderOptions& options, const char* songPath) {
    const bool toStandardOutput = options.writesToStandardOutput();
    const char* outName = toStandardOutput ? "standard output" : options.outPath;
    FILE* out = toStandardOutput ? stdout : fopen(options.outPath, "w");
    if (!out) {
        fprintf(stderr, "%s: cannot create %s: %s\n", PROGRAM, outName, strerror(errno));
        return EXIT_FAILED;
    }
    const RenderLength length = RenderLength::of(song, options);
    noteUnknownLength(song, length, std::string());
    songSetLoopMode(song, options.loop ? 1 : 0);
    songTraceWrites(song, 1);
    int16_t block[AUDIO_BLOCK_SAMPLES];
    SongRegisterWrite writes[TRACE_BATCH];
    bool songEnded = false;
    bool written = true;
    for (uint64_t blocksDone = 0; blocksDone < length.blockLimit && !songEnded && written; ++blocksDone) {
        songEnded = songRender(song, block, AUDIO_BLOCK_SAMPLES) == 0;
        int32_t taken;
        while ((taken = songTakeWrites(song, writes, TRACE_BATCH)) > 0) {
            for (int32_t i = 0; i < taken; ++i) {
                fprintf(out, "%llu %u %u\n", static_cast<unsigned long long>(writes[i].cycle),
                        unsigned(writes[i].reg), unsigned(writes[i].value));
            }
        }
        written = !ferror(out);
    }
    songTraceWrites(song, 0);
    written = fflush(out) == 0 && !ferror(out) && written;
    const int writeErrno = errno;
    if (!toStandardOutput && fclose(out) != 0) {
        written = false;
    }
    if (!written) {
        fprintf(stderr, "%s: cannot write %s: %s\n", PROGRAM, outName, strerror(writeErrno));
        return EXIT_FAILED;
    }
    return reportSongFault(song, songPath) ? EXIT_FAILED : EXIT_DONE;
}

int renderOne(SongHandle song, const RenderOptions& options) {
    const char* songPath = options.songPaths[0];
    if (!songLoadFile(song, loadablePath(songPath))) {
        fprintf(stderr, "Error in loading file %s: %s\n", songPath, songGetLastError(song));
        return EXIT_FAILED;
    }
    if (!selectAskedTrack(song, options.track, songPath)) {
        return EXIT_FAILED;
    }
    if (const char* problem = checkOutput(options)) {
        return refuse(problem);
    }
    if (options.action == RenderOptions::TraceWrites) {
        return traceWrites(song, options, songPath);
    }
    if (!options.writesToStandardOutput() && !fitsWav(options)) {
        return refuse("that length does not fit a WAV file; use - for raw samples");
    }
    return render(song, options, RenderJob::single(options));
}

// DIR/NAME for a song path: its file name without the last extension.
// Empty when the path names no file.
std::string wavStemInFolder(const char* folder, const char* songPath) {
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
    return path + name;
}

// One WAV of a folder render.
struct FolderItem {
    int song;  // index into the SONG operands
    // The track to play; 0: the one --track names, or else the default.
    int32_t track;
    // Empty for a song that --all-tracks could not load to count its
    // tracks: its turn reports the failure.
    std::string wavPath;
};

// The number of tracks of a song file, 0 when it does not load.
int32_t trackCountOf(const char* songPath, const RenderOptions& options) {
    SongHandle song = createSong(options);
    const int32_t count = song && songLoadFile(song, songPath) ? songGetTrackCount(song) : 0;
    songDestroy(song);
    return count;
}

// Checks the whole folder render before anything is written: every WAV
// gets its own name, and no WAV would replace a song being rendered.
// Prints each fault; false when there was one.
bool planFolder(const RenderOptions& options, std::vector<FolderItem>& items) {
    bool fine = true;
    for (int i = 0; i < options.songCount; ++i) {
        const std::string stem = wavStemInFolder(options.outDir, options.songPaths[i]);
        if (stem.empty()) {
            fprintf(stderr, "%s: %s names no file to take a WAV name from\n", PROGRAM,
                    options.songPaths[i]);
            fine = false;
            continue;
        }
        if (!options.allTracks) {
            items.push_back({i, options.track, stem + ".wav"});
            continue;
        }
        const int32_t count = trackCountOf(options.songPaths[i], options);
        if (count == 0) {
            items.push_back({i, 0, std::string()});
        }
        for (int32_t track = 1; track <= count; ++track) {
            items.push_back({i, track, stem + "-" + std::to_string(track) + ".wav"});
        }
    }
    // One message per pair of songs, however many of their tracks collide.
    std::vector<std::pair<int, int>> collided;
    for (size_t a = 0; a < items.size(); ++a) {
        for (size_t b = a + 1; b < items.size(); ++b) {
            const std::pair<int, int> songs(items[a].song, items[b].song);
            if (items[a].wavPath.empty() || items[a].wavPath != items[b].wavPath ||
                std::find(collided.begin(), collided.end(), songs) != collided.end()) {
                continue;
            }
            collided.push_back(songs);
            fprintf(stderr, "%s: %s and %s would both be written to %s\n", PROGRAM,
                    options.songPaths[songs.first], options.songPaths[songs.second],
                    items[a].wavPath.c_str());
            fine = false;
        }
    }
    for (const FolderItem& item : items) {
        struct stat wavStatus;
        if (item.wavPath.empty() || stat(item.wavPath.c_str(), &wavStatus) != 0) {
            continue;
        }
        for (int j = 0; j < options.songCount; ++j) {
            struct stat songStatus;
            if (stat(options.songPaths[j], &songStatus) == 0 && sameFile(songStatus, wavStatus)) {
                fprintf(stderr, "%s: the WAV of %s would overwrite the song %s\n", PROGRAM,
                        options.songPaths[item.song], options.songPaths[j]);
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
    std::vector<FolderItem> items;
    if (!planFolder(options, items)) {
        return EXIT_USAGE;
    }
    const bool showProgress = isatty(STDERR_FILENO);
    int status = EXIT_DONE;
    for (const FolderItem& item : items) {
        const char* songPath = options.songPaths[item.song];
        // A fresh song object for each WAV: each is exactly what a single
        // render of its song and track gives.
        SongHandle song = createSong(options);
        if (!song) {
            fprintf(stderr, "%s: out of memory\n", PROGRAM);
            return EXIT_FAILED;
        }
        const bool loaded = songLoadFile(song, songPath) != 0;
        if (!loaded || item.wavPath.empty()) {
            fprintf(stderr, "Error in loading file %s: %s\n", songPath,
                    loaded ? "it did not load when its tracks were counted" : songGetLastError(song));
            songDestroy(song);
            status = EXIT_FAILED;
            continue;
        }
        if (!selectAskedTrack(song, item.track, songPath)) {
            songDestroy(song);
            status = EXIT_FAILED;
            continue;
        }
        if (showProgress) {
            SongInfo info;
            songGetInfo(song, &info);
            fprintf(stderr, "%d/%d ", item.song + 1, options.songCount);
            printEscapedText(stderr, info.name && *info.name ? info.name : songPath);
            if (options.allTracks) {
                fprintf(stderr, " track %d/%d", int(item.track), int(songGetTrackCount(song)));
            }
            fputc('\n', stderr);
        }
        if (render(song, options, RenderJob::inFolder(item.wavPath.c_str(), songPath)) != EXIT_DONE) {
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
        case RenderOptions::TraceWrites:
            break;
    }
    SongHandle song = createSong(options);
    if (!song) {
        fprintf(stderr, "%s: out of memory\n", PROGRAM);
        return EXIT_FAILED;
    }
    const int status = renderOne(song, options);
    songDestroy(song);
    return status;
}
