// SNDH programs on the emulated ST: the input with "SNDH" put at offset 12
// is decoded, then INIT and the first play calls run through the handle
// interface: load, render, the second track, a short seek ahead, a render
// after it. Whatever the code does, the library must come back with its
// samples, end only with a named fault, and read and write only its own
// memory.
//
// The work of one input is bounded in emulated time: the first track's
// BUDGET_SAMPLES, the second's, a seek of SEEK_MS - BUDGET_SAMPLES ahead
// and BUDGET_SAMPLES after it, with at most four track starts (the load,
// track 2, a seek after a fault, the next load's unload). A program that
// never rests (code run off into zeroed RAM) costs all of it: 140 ms of
// emulated time, about 1.1 million cycles, a few milliseconds under the
// sanitizers; one that rests in STOP costs little more than its starts. The 68000 and
// the machine themselves are fuzzed in depth by M68000Fuzzer and
// SndhRunFuzzer; this target is about the handle's path through them.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "songHandle.h"

namespace {

void require(bool holds, const char* what) {
    if (!holds) {
        fprintf(stderr, "SNDH play fuzz check failed: %s\n", what);
        abort();
    }
}

// Two 50 Hz frames: 40 ms, 320,850 cycles, two PLAY calls at 50 Hz (eight at 200 Hz).
const int32_t BLOCK = 882;
const int32_t BUDGET_SAMPLES = 2 * BLOCK;
// Past the position a budget leaves (40 ms), so that the seek runs the
// machine on by 20 ms without rendering.
const uint32_t SEEK_MS = 60;

// Renders the budget in blocks, mono and stereo in turn; false once the
// song ended, which must then say why.
bool renderBudget(SongHandle song) {
    std::vector<int16_t> buffer(2 * BLOCK);
    for (int32_t done = 0; done < BUDGET_SAMPLES; done += BLOCK) {
        const bool stereo = (done / BLOCK) % 2 == 1;
        buffer.resize(stereo ? 2 * BLOCK : BLOCK);
        const int32_t result =
            stereo ? songRenderStereo(song, buffer.data(), BLOCK) : songRender(song, buffer.data(), BLOCK);
        require(result == 0 || result == 1, "render returns 0 or 1");
        if (result == 0) {
            require(songGetLastError(song)[0] != '\0', "a program that ends in loop mode names its fault");
            for (int16_t sample : buffer) require(sample == 0, "an ended song is silent");
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16 || size > 0x7FFFFFFF) return 0;
    std::vector<uint8_t> file(data, data + size);
    memcpy(file.data() + 12, "SNDH", 4);

    // One song object for every input: it keeps its ST (4 MiB of RAM) from
    // one load to the next and SndhReplay::start starts that afresh, so no
    // input sees the one before. A new object per input would spend half
    // the run allocating and releasing that RAM under the address sanitizer.
    static const SongHandle song = songCreate();
    require(song != nullptr, "songCreate");
    if (!songLoadMemory(song, file.data(), static_cast<int32_t>(file.size()))) {
        require(songGetLastError(song)[0] != '\0', "a refused program names its reason");
        return 0;
    }
    // A register-dump tag at 0 wins over the magic; the song targets cover those.
    if (strcmp(songGetMetadata(song, "type"), "SNDH") != 0) return 0;
    const int32_t tracks = songGetTrackCount(song);
    require(tracks >= 1 && tracks <= 99, "1 to 99 tracks");
    require(songGetTrack(song) >= 1 && songGetTrack(song) <= tracks, "the default track is one of them");
    songSetLoopMode(song, 1);
    songTraceWrites(song, 1);
    renderBudget(song);
    SongRegisterWrite writes[64];
    uint64_t last = 0;
    while (int32_t got = songTakeWrites(song, writes, 64)) {
        for (int32_t i = 0; i < got; i++) {
            require(writes[i].reg <= 15, "registers 0 to 15");
            require(writes[i].cycle >= last, "writes in cycle order");
            last = writes[i].cycle;
        }
    }
    if (tracks >= 2) {
        require(songSelectTrack(song, 2) == 1, "track 2 starts");
        renderBudget(song);
    }
    songSeek(song, SEEK_MS);
    renderBudget(song);
    (void)songGetMetadata(song, "unemulated");
    return 0;
}
