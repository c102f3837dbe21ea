// Where chiptoon-render puts its samples: raw little-endian on standard
// output, or a RIFF WAVE file (PCM, 16-bit, mono, 44100 Hz).
#ifndef CHIPTOON_SAMPLEOUTPUT_H
#define CHIPTOON_SAMPLEOUTPUT_H

#include <stddef.h>
#include <stdint.h>

struct SampleOutput {
    int fd = -1;
    bool wav = false;
    // A regular file that this run created or truncated: removed again
    // when the render fails, so no truncated file is left looking valid.
    bool removeOnFailure = false;
    const char* path = nullptr;
    uint64_t dataBytes = 0;
    // What went wrong, for the message: the operation and its errno.
    const char* failedStep = nullptr;
    int failedErrno = 0;

    // Standard output for raw samples.
    bool openStandardOutput();
    // A WAV file at path, with a header to be completed by finish.
    bool openWav(const char* outPath);
    bool writeSamples(const int16_t* samples, size_t count);
    // Completes the WAV sizes and closes; false on any failure.
    bool finish();
    // Closes after a failure and removes a partial file.
    void abandon();
    // The largest sample count whose WAV size fields still fit.
    static uint64_t maxWavSamples();

  private:
    bool fail(const char* step);
    bool writeAll(const uint8_t* bytes, size_t count);
};

#endif
