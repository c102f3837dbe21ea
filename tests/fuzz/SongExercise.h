// What every song-loading fuzz target does with the bytes it built: load
// them through the handle interface and, when they load, drive the song the
// way a listener can (render with and without loop mode, seek, stop, play,
// pause, read the texts and registers), checking what must always hold.
// Every render buffer is allocated at exactly its count, so a write past
// the count is caught by the address sanitizer.
//
// The work of one input is bounded in output samples, whatever the song:
// at most 4096 + 4 x 1024 + 64 samples without loop mode, 3 x 1024 + 3 x 64
// with it, and two seeks. A seek in a register dump or a tracker song only
// moves a frame index; in an SNDH program it emulates every second it
// passes, so both seeks of a program stay within MAX_PROGRAM_SEEK_MS ahead
// of where it is (a seek back starts the track again). A program that never
// rests thus runs at most about 1.3 s of emulated time (10 million cycles),
// a fraction of a second under the sanitizers.
#ifndef CHIPTOON_FUZZ_SONGEXERCISE_H
#define CHIPTOON_FUZZ_SONGEXERCISE_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "songHandle.h"

namespace songfuzz {

// A broken promise is a finding: abort so that libFuzzer keeps the input.
inline void require(bool holds, const char* what) {
    if (!holds) {
        fprintf(stderr, "song fuzz check failed: %s\n", what);
        abort();
    }
}

// FNV-1a: a stable choice of seek targets and block sizes per input.
inline uint32_t inputHash(const uint8_t* data, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; i++) hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

const int32_t SILENCE_CHECK_SAMPLES = 64;
const int32_t PLAY_BLOCK_SAMPLES = 1024;
const int NON_LOOP_BLOCKS = 4;
const int LOOP_BLOCKS = 2;
const int32_t REGISTER_COUNT = 14;
const uint32_t MAX_REGISTER_VALUE = 255;
// The farthest an SNDH seek goes: half a second of emulation.
const uint32_t MAX_PROGRAM_SEEK_MS = 500;

// Renders count samples into a buffer of exactly that size; returns the
// render result. Fails when a halted song is not silent.
inline int32_t renderBlock(SongHandle song, int32_t count, bool mustBeSilent) {
    std::vector<int16_t> buffer(count > 0 ? static_cast<size_t>(count) : 1, int16_t(0x5A5A));
    const int32_t result = songRender(song, buffer.data(), count);
    require(result == 0 || result == 1, "render returns 0 or 1");
    if (mustBeSilent) {
        for (int32_t i = 0; i < count; i++) require(buffer[static_cast<size_t>(i)] == 0, "halted song is silent");
    }
    return result;
}

inline void checkInfoAndRegisters(SongHandle song) {
    SongInfo info;
    memset(&info, 0, sizeof info);
    songGetInfo(song, &info);
    const char* texts[] = {info.name, info.author, info.comment, info.type, info.player};
    for (const char* text : texts) {
        require(text != nullptr, "info texts are never null");
        (void)strlen(text);  // reads every byte up to the terminator
    }
    for (int32_t reg = -1; reg <= REGISTER_COUNT; reg++) {
        const int32_t value = songReadRegister(song, reg);
        if (reg < 0 || reg >= REGISTER_COUNT)
            require(value == -1, "registers outside 0..13 read -1");
        else
            require(value >= 0 && static_cast<uint32_t>(value) <= MAX_REGISTER_VALUE, "register value is a byte");
    }
    (void)songGetPosition(song);

    const char* keys[] = {"title", "author", "comment", "type", "player"};
    for (size_t k = 0; k < sizeof keys / sizeof keys[0]; k++)
        require(songGetMetadata(song, keys[k]) == texts[k], "the named texts are the info texts");
    require(songGetMetadata(song, "year") != nullptr && songGetMetadata(song, "no such key")[0] == '\0',
            "unknown keys give the empty text");
    const int32_t canSeek = songCanSeek(song);
    require(canSeek == 0 || (canSeek == 1 && songIsSeekable(song) == 1), "a song that can seek is seekable");
    const int32_t tracks = songGetTrackCount(song);
    require(tracks >= 0, "the track count is not negative");
    require(songSelectTrack(song, 0) == 0 && songSelectTrack(song, tracks + 1) == 0,
            "a track out of range is refused");
}

// Loads the bytes and, when they load, plays with them. choice picks the
// block sizes and the seek target.
inline void loadAndExercise(const uint8_t* bytes, size_t size, uint32_t choice) {
    SongHandle song = songCreate();
    require(song != nullptr, "songCreate");
    const int32_t loaded = songLoadMemory(song, bytes, static_cast<int32_t>(size));
    const char* error = songGetLastError(song);
    require(error != nullptr, "last error is never null");
    if (!loaded) {
        require(error[0] != '\0', "a failed load names its reason");
        // A failed load leaves an empty object: silent, and it says so.
        require(renderBlock(song, SILENCE_CHECK_SAMPLES, true) == 1, "empty song renders 1");
        require(songGetTrackCount(song) == 0 && songCanSeek(song) == 0, "an empty song has no track and no position");
        songDestroy(song);
        return;
    }
    require(error[0] == '\0', "a successful load leaves no error");
    require(songGetTrackCount(song) >= 1, "a loaded song has a track");
    checkInfoAndRegisters(song);

    // Block sizes around the 882-sample frame slot, picked per input.
    const int32_t oddSizes[] = {1, 881, 882, 883, 0, 4096};
    const int32_t firstBlock = oddSizes[choice % (sizeof oddSizes / sizeof oddSizes[0])];

    songSetLoopMode(song, 0);
    bool ended = renderBlock(song, firstBlock, false) == 0;
    for (int i = 0; i < NON_LOOP_BLOCKS && !ended; i++) ended = renderBlock(song, PLAY_BLOCK_SAMPLES, false) == 0;
    // The end found inside the last block shows at the next call.
    if (!ended) ended = renderBlock(song, 0, false) == 0;
    if (ended) {
        // An ended song stays ended and silent until it is loaded again.
        songPlay(song);
        require(renderBlock(song, SILENCE_CHECK_SAMPLES, true) == 0, "ended song keeps returning 0");
        require(songLoadMemory(song, bytes, static_cast<int32_t>(size)) == 1, "the same bytes load again");
    }

    songSetLoopMode(song, 1);
    // An SNDH or .ay seek runs the program up to the target: kept within
    // MAX_PROGRAM_SEEK_MS, so that each input stays quick. The target past
    // the end goes to the start at once: beyond any length, or for a
    // program with a duration that duration. A FRMS duration may reach
    // past 0xFFFFFFFF ms (reported as that), where a seek would run for
    // weeks: such a program gets MAX_PROGRAM_SEEK_MS instead.
    const char* type = songGetMetadata(song, "type");
    const bool program = strcmp(type, "SNDH") == 0 || strcmp(type, "ZX AY") == 0 || strcmp(type, "CPC AY") == 0;
    const uint32_t duration = songGetTrackDurationMs(song, songGetTrack(song));
    const uint32_t pastEnd = !program || duration == 0 ? 0xFFFFFFFFu
                             : duration < 0xFFFFFFFFu  ? duration
                                                       : MAX_PROGRAM_SEEK_MS;
    const uint32_t farthest = program ? MAX_PROGRAM_SEEK_MS + 1 : 0xFFFFFFFFu;
    const uint32_t seekTargets[] = {0, program ? MAX_PROGRAM_SEEK_MS : 1000, pastEnd, (choice >> 8) % farthest};
    songSeek(song, seekTargets[(choice >> 4) % (sizeof seekTargets / sizeof seekTargets[0])]);
    // A looping song ends only when its program faults or stops, which it names.
    for (int i = 0; i < LOOP_BLOCKS; i++)
        require(renderBlock(song, PLAY_BLOCK_SAMPLES, false) == 1 || songGetLastError(song)[0] != '\0',
                "a looping song never ends, unless its program faults");
    checkInfoAndRegisters(song);

    songStop(song);
    require(songGetPosition(song) == 0, "stop rewinds");
    // A program that faulted has ended; it stays so until a track or a load.
    const bool faulted = songGetLastError(song)[0] != '\0';
    require(renderBlock(song, SILENCE_CHECK_SAMPLES, true) == 1 || faulted, "stopped song renders 1");
    songPlay(song);
    require(renderBlock(song, PLAY_BLOCK_SAMPLES, false) == 1 || faulted || songGetLastError(song)[0] != '\0',
            "a looping song plays again after stop, unless its program faults");
    songPause(song);
    require(renderBlock(song, SILENCE_CHECK_SAMPLES, true) == 1 || faulted, "paused song renders 1");
    // A block past the start (the song was stopped, then played one block),
    // so a program's seek runs at most MAX_PROGRAM_SEEK_MS.
    songSeek(song, program ? choice % (MAX_PROGRAM_SEEK_MS + 1) : choice);
    checkInfoAndRegisters(song);
    songDestroy(song);
}

}  // namespace songfuzz

#endif
