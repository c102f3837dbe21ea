#include "SampleOutput.h"

#include <errno.h>
#include <fcntl.h>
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
const size_t SAMPLES_PER_WRITE = AUDIO_BLOCK_SAMPLES;

void putLe16(uint8_t* out, uint32_t value) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
}

void putLe32(uint8_t* out, uint32_t value) {
    putLe16(out, value & 0xFFFFu);
    putLe16(out + 2, value >> 16);
}

void buildWavHeader(uint8_t* header, uint32_t dataBytes) {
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
    putLe16(header + 22, AUDIO_CHANNELS);
    putLe32(header + 24, AUDIO_SAMPLE_RATE);
    putLe32(header + 28, AUDIO_SAMPLE_RATE * AUDIO_CHANNELS * BYTES_PER_SAMPLE);
    putLe16(header + 32, AUDIO_CHANNELS * BYTES_PER_SAMPLE);
    putLe16(header + 34, BITS_PER_SAMPLE);
    putLe32(header + 40, dataBytes);
}

}  // namespace

uint64_t SampleOutput::maxWavSamples() {
    return (MAX_RIFF_SIZE - RIFF_SIZE_BASE) / BYTES_PER_SAMPLE;
}

bool SampleOutput::fail(const char* step) {
    failedStep = step;
    failedErrno = errno;
    return false;
}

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
    fd = STDOUT_FILENO;
    path = "standard output";
    return true;
}

bool SampleOutput::openWav(const char* outPath) {
    path = outPath;
    wav = true;
    fd = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        return fail("opening");
    }
    struct stat status;
    removeOnFailure = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    // The sizes go into the header at the end, so the file must seek.
    if (lseek(fd, 0, SEEK_SET) < 0) {
        return fail("seeking in");
    }
    uint8_t header[WAV_HEADER_BYTES];
    buildWavHeader(header, 0);
    return writeAll(header, sizeof header);
}

bool SampleOutput::writeSamples(const int16_t* samples, size_t count) {
    uint8_t bytes[SAMPLES_PER_WRITE * BYTES_PER_SAMPLE];
    while (count > 0) {
        const size_t chunk = count < SAMPLES_PER_WRITE ? count : SAMPLES_PER_WRITE;
        for (size_t i = 0; i < chunk; ++i) {
            putLe16(bytes + i * BYTES_PER_SAMPLE, uint16_t(samples[i]));
        }
        if (!writeAll(bytes, chunk * BYTES_PER_SAMPLE)) {
            return false;
        }
        dataBytes += chunk * BYTES_PER_SAMPLE;
        samples += chunk;
        count -= chunk;
    }
    return true;
}

bool SampleOutput::finish() {
    if (wav) {
        uint8_t header[WAV_HEADER_BYTES];
        buildWavHeader(header, uint32_t(dataBytes));
        const ssize_t written = pwrite(fd, header, sizeof header, 0);
        if (written != ssize_t(sizeof header)) {
            if (written >= 0) {
                errno = EIO;  // a short write of 44 bytes leaves no errno of its own
            }
            return fail("completing the header of");
        }
        const int fdToClose = fd;
        fd = -1;
        if (close(fdToClose) != 0) {
            return fail("closing");
        }
    }
    return true;
}

void SampleOutput::abandon() {
    if (wav && fd >= 0) {
        close(fd);
        fd = -1;
    }
    if (removeOnFailure) {
        unlink(path);
    }
}
