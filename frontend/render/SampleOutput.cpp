/*
 * Writes 16-bit samples either raw to standard output or into a WAV file. An open call comes
 * first, then writeSamples collects little-endian bytes in the pending buffer, which goes out
 * through writeAll when full, and finish flushes the rest. For a WAV, finish also rewrites the
 * header with the final sizes and renames the temporary file over its target. A failing step
 * records its name and errno through fail, after which abandon closes and removes what is left.
 * The temporary path and its flag are file-wide, shared with the signal handler, so only one WAV
 * can be in progress.
 */
#include "SampleOutput.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../common/AudioFormat.h"

namespace {

enum : uint32_t {
    WAV_HEADER_BYTES = 44,
    // RIFF size = header after the first 8 bytes plus the data.
    RIFF_SIZE_BASE = WAV_HEADER_BYTES - 8,
    FMT_CHUNK_BYTES = 16,
    PCM_FORMAT = 1,
    BITS_PER_SAMPLE = 16,
    BYTES_PER_SAMPLE = BITS_PER_SAMPLE / 8,
};

const uint32_t MAX_RIFF_SIZE = 0xFFFFFFFFu;
const mode_t NEW_FILE_MODE = 0666;  // narrowed by the umask, as open() would
const char TEMPORARY_SUFFIX[] = ".XXXXXX";
const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The WAV being written (one at a time) and where it goes when complete.
// The signal handler reads only temporaryPath and temporaryPathSet.
char temporaryPath[PATH_MAX + sizeof TEMPORARY_SUFFIX + 2];
// A copy, because finish renames long after openWav's local buffer for the resolved path is gone.
char targetPath[PATH_MAX];
volatile sig_atomic_t temporaryPathSet = 0;

void removeTemporaryAndDie(int signalNumber) {
    if (temporaryPathSet) {
        unlink(temporaryPath);
    }
    // The signal is blocked while its handler runs, so the raised one stays pending and kills the
    // process by the default action once the handler returns. The parent thus sees a death by that
    // signal, not a normal exit.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Holds the cleanup signals back while the temporary file appears or goes,
// so that it is never on disk without temporaryPathSet saying so.
struct CleanupSignalsHeld {
    sigset_t previous;
    CleanupSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signalNumber : CLEANUP_SIGNALS) {
            sigaddset(&held, signalNumber);
        }
        // Keeps the caller's mask, so the destructor restores exactly that and a signal that was
        // already blocked stays blocked.
        sigprocmask(SIG_BLOCK, &held, &previous);
    }
    ~CleanupSignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
};

// The umask can only be read by setting it, so it is zero for a moment and put back at once. With
// a umask of 022 the result is 0644.
mode_t modeForNewFile() {
    const mode_t mask = umask(0);
    umask(mask);
    return NEW_FILE_MODE & ~mask;
}

void putLe16(uint8_t* out, uint32_t value) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
}

void putLe32(uint8_t* out, uint32_t value) {
    putLe16(out, value & 0xFFFFu);
    putLe16(out + 2, value >> 16);
}

// Fills all 44 bytes; dataBytes may be 0 while the length is still unknown. For 44100 Hz stereo
// the byte rate is 44100 * 2 * 2 = 176400 and a frame takes 4 bytes.
void buildWavHeader(uint8_t* header, uint32_t dataBytes, uint32_t channels) {
    const uint8_t tags[][4] = {{'R', 'I', 'F', 'F'}, {'W', 'A', 'V', 'E'},
                               {'f', 'm', 't', ' '}, {'d', 'a', 't', 'a'}};
    const size_t tagOffsets[] = {0, 8, 12, 36};
    for (size_t tag = 0; tag < 4; ++tag) {
        for (size_t byte = 0; byte < 4; ++byte) {
            header[tagOffsets[tag] + byte] = tags[tag][byte];
        }
    }
    putLe32(header + 4, RIFF_SIZE_BASE + dataBytes);
    putLe32(header + 16, FMT_CHUNK_BYTES);
    putLe16(header + 20, PCM_FORMAT);
    putLe16(header + 22, channels);
    putLe32(header + 24, AUDIO_SAMPLE_RATE);
    putLe32(header + 28, AUDIO_SAMPLE_RATE * channels * BYTES_PER_SAMPLE);
    putLe16(header + 32, channels * BYTES_PER_SAMPLE);
    putLe16(header + 34, BITS_PER_SAMPLE);
    putLe32(header + 40, dataBytes);
}

}  // namespace

uint64_t SampleOutput::maxWavSamples() {
    // The RIFF size is the tighter limit, being 36 more than the data size: (4294967295 - 36) / 2
    // = 2147483629 samples, rounded down.
    return (MAX_RIFF_SIZE - RIFF_SIZE_BASE) / BYTES_PER_SAMPLE;
}

// Saves errno at once, before the close and unlink in abandon can change it. Returns false so that
// callers can return its result directly.
bool SampleOutput::fail(const char* step) {
    failedStep = step;
    failedErrno = errno;
    return false;
}

// One write may take only part of the bytes, so the loop goes on from where it stopped; an
// interrupted call is simply repeated.
bool SampleOutput::writeAll(const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail("writing");
        }
        bytes += written;
        count -= size_t(written);
    }
    return true;
}

bool SampleOutput::openStandardOutput() {
    // wav stays false, so finish only flushes and neither finish nor abandon closes this
    // descriptor.
    fd = STDOUT_FILENO;
    path = "standard output";
    return true;
}

void SampleOutput::removeTemporaryFileOnSignals() {
    for (int signalNumber : CLEANUP_SIGNALS) {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = removeTemporaryAndDie;
        sigemptyset(&action.sa_mask);
        struct sigaction previous;
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(signalNumber, &action, nullptr);
        }
    }
}

bool SampleOutput::openTemporaryBeside(const char* target, mode_t mode) {
    const char* slash = strrchr(target, '/');
    const size_t folderLength = slash ? size_t(slash - target) + 1 : 0;
    const char* name = target + folderLength;
    // The suffix's sizeof includes the terminating zero. For "out/a.wav" this is 4 + 1 + 5 + 8 =
    // 18, which holds "out/.a.wav.XXXXXX" and its zero.
    const size_t needed = folderLength + 1 + strlen(name) + sizeof TEMPORARY_SUFFIX;
    if (strlen(target) >= sizeof targetPath || needed > sizeof temporaryPath) {
        errno = ENAMETOOLONG;
        return fail("creating a temporary file for");
    }
    strcpy(targetPath, target);
    // ".NAME.XXXXXX" in the target's folder: the rename stays on one file
    // system, and the dot keeps the unfinished file out of plain listings.
    memcpy(temporaryPath, target, folderLength);
    temporaryPath[folderLength] = '.';
    strcpy(temporaryPath + folderLength + 1, name);
    strcat(temporaryPath, TEMPORARY_SUFFIX);
    {
        CleanupSignalsHeld held;
        // mkstemp replaces the X's in temporaryPath itself, so the handler, finish and abandon all
        // use the final name.
        fd = mkstemp(temporaryPath);
        temporaryPathSet = fd >= 0;
    }
    if (fd < 0) {
        return fail("creating a temporary file for");
    }
    // Set before fchmod, so that abandon removes the file if that fails.
    viaTemporaryFile = true;
    // mkstemp creates the file readable and writable by its owner alone, so the wanted mode has to
    // be set explicitly.
    if (fchmod(fd, mode) != 0) {
        return fail("setting the mode of");
    }
    return true;
}

bool SampleOutput::openWav(const char* outPath, uint32_t channelCount) {
    path = outPath;
    wav = true;
    channels = channelCount;
    struct stat status;
    const bool exists = stat(outPath, &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        fd = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, NEW_FILE_MODE);
        if (fd < 0) {
            return fail("opening");
        }
    } else {
        // An existing file keeps its mode, and a link keeps pointing at it.
        char resolved[PATH_MAX];
        const char* target = exists && realpath(outPath, resolved) ? resolved : outPath;
        if (!openTemporaryBeside(target, exists ? status.st_mode & 07777 : modeForNewFile())) {
            return false;
        }
    }
    // The sizes go into the header at the end, so the file must seek.
    if (lseek(fd, 0, SEEK_SET) < 0) {
        return fail("seeking in");
    }
    uint8_t header[WAV_HEADER_BYTES];
    // Sizes of 0 for now: this reserves the first 44 bytes, and writing them directly, not through
    // pending, puts them ahead of the samples.
    buildWavHeader(header, 0, channels);
    return writeAll(header, sizeof header);
}

bool SampleOutput::writeSamples(const int16_t* samples, size_t count) {
    while (count > 0) {
        const size_t room = (PENDING_BYTES - pendingBytes) / BYTES_PER_SAMPLE;
        const size_t chunk = count < room ? count : room;
        uint8_t* bytes = pending + pendingBytes;
        for (size_t i = 0; i < chunk; ++i) {
            putLe16(bytes + i * BYTES_PER_SAMPLE, uint16_t(samples[i]));
        }
        pendingBytes += chunk * BYTES_PER_SAMPLE;
        dataBytes += chunk * BYTES_PER_SAMPLE;
        samples += chunk;
        count -= chunk;
        // Flushes as soon as not even one more sample fits, so room is at least 1 whenever the
        // loop starts and each pass makes progress. The buffer holds 131072 / 2 = 65536 samples.
        if (pendingBytes + BYTES_PER_SAMPLE > PENDING_BYTES && !writePending()) {
            return false;
        }
    }
    return true;
}

bool SampleOutput::writePending() {
    const size_t count = pendingBytes;
    // Emptied before the write, so bytes of a failed write are not sent again by a later call.
    pendingBytes = 0;
    return writeAll(pending, count);
}

bool SampleOutput::finish() {
    if (!writePending()) {
        return false;
    }
    if (wav) {
        uint8_t header[WAV_HEADER_BYTES];
        // The cast keeps the full size only while the caller stays within maxWavSamples().
        buildWavHeader(header, uint32_t(dataBytes), channels);
        const ssize_t written = pwrite(fd, header, sizeof header, 0);
        if (written != ssize_t(sizeof header)) {
            if (written >= 0) {
                errno = EIO;  // a short write of 44 bytes leaves no errno of its own
            }
            return fail("completing the header of");
        }
        const int fdToClose = fd;
        // Cleared before the close, so abandon does not close the same descriptor a second time if
        // close reports an error.
        fd = -1;
        if (close(fdToClose) != 0) {
            return fail("closing");
        }
        if (viaTemporaryFile) {
            CleanupSignalsHeld held;
            // If this fails, temporaryPathSet is still 1 and abandon deletes the temporary file.
            if (rename(temporaryPath, targetPath) != 0) {
                return fail("putting the finished file in place at");
            }
            temporaryPathSet = 0;
        }
    }
    return true;
}

void SampleOutput::abandon() {
    if (wav && fd >= 0) {
        close(fd);
        fd = -1;
    }
    // After a successful rename the flag is 0, so a finished file is left alone.
    if (viaTemporaryFile && temporaryPathSet) {
        CleanupSignalsHeld held;
        unlink(temporaryPath);
        temporaryPathSet = 0;
    }
}
