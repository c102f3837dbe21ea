// SNDH programs on the emulated ST: the input with "SNDH" put at offset 12
// is decoded, then INIT and the first play calls run for a budget of
// emulated time (a tenth of a second per track start), through the handle
// interface: load, render, the second track, a short seek. Whatever the
// code does, the library must come back with its samples, end only with a
// named fault, and read and write only its own memory.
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

const int32_t BUDGET_SAMPLES = 4410;  // a tenth of a second: 802,125 cycles, five PLAY calls at 50 Hz
const int32_t BLOCK = 1470;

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

    SongHandle song = songCreate();
    require(song != nullptr, "songCreate");
    if (!songLoadMemory(song, file.data(), static_cast<int32_t>(file.size()))) {
        require(songGetLastError(song)[0] != '\0', "a refused program names its reason");
        songDestroy(song);
        return 0;
    }
    // A register-dump tag at 0 wins over the magic; the song targets cover those.
    if (strcmp(songGetMetadata(song, "type"), "SNDH") != 0) {
        songDestroy(song);
        return 0;
    }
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
    songSeek(song, 100);
    renderBudget(song);
    (void)songGetMetadata(song, "unemulated");
    songDestroy(song);
    return 0;
}
