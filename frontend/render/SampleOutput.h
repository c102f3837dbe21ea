// Where chiptoon-render puts its samples: raw little-endian on standard
// output, or a RIFF WAVE file (PCM, 16-bit, 44100 Hz, mono or stereo).
#ifndef CHIPTOON_SAMPLEOUTPUT_H
#define CHIPTOON_SAMPLEOUTPUT_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

struct SampleOutput {
    int fd = -1;
    bool wav = false;
    // 1: mono; 2: stereo, the samples interleaved left, right.
    uint32_t channels = 1;
    // The WAV goes to a temporary file beside its target and is renamed
    // over it only when complete, so a failed or interrupted render leaves
    // an existing file as it was. Targets that are not regular files (a
    // device, a FIFO) are written in place.
    bool viaTemporaryFile = false;
    const char* path = nullptr;
    uint64_t dataBytes = 0;
    // Sample bytes not yet written: many blocks go out in one write, so a
    // fast render is not held back by a system call per block.
    enum { PENDING_BYTES = 1 << 17 };
    uint8_t pending[PENDING_BYTES];
    size_t pendingBytes = 0;
    // What went wrong, for the message: the operation and its errno.
    const char* failedStep = nullptr;
    int failedErrno = 0;

    // Standard output for raw samples.
    bool openStandardOutput();
    // A WAV file of `channelCount` channels for path, with a header to be
    // completed by finish.
    bool openWav(const char* outPath, uint32_t channelCount);
    bool writeSamples(const int16_t* samples, size_t count);
    // Writes the samples still pending, completes the WAV sizes, closes and puts the file in place; false on
    // any failure.
    bool finish();
    // Closes after a failure and removes the temporary file.
    void abandon();
    // The largest sample count (all channels' samples) whose WAV size
    // fields still fit.
    static uint64_t maxWavSamples();
    // Makes SIGINT, SIGTERM and SIGHUP remove the temporary file of the
    // WAV being written before the program dies of them.
    static void removeTemporaryFileOnSignals();

  private:
    bool fail(const char* step);
    bool writeAll(const uint8_t* bytes, size_t count);
    bool writePending();
    bool openTemporaryBeside(const char* target, mode_t mode);
};

#endif
