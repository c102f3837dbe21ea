// The C handle interface: plain functions forwarding to the song object.
// A null handle is answered like an empty song object, never dereferenced.
#include <new>
#include <stdlib.h>
#include <string.h>

#include "SongPlayer.h"
#include "songHandle.h"

extern "C" {

// Turns C calls into calls on one SongPlayer, which holds all the state; the functions here keep
// none. A caller creates the object, loads a song into it, then renders, seeks or asks for texts,
// and destroys it last. Yes-or-no results leave as 1 or 0, and settings that are enums inside
// arrive as names looked up in small tables.
SongHandle songCreate(void) {
    // When malloc fails, the caller gets a null handle, which the other functions accept.
    void* memory = malloc(sizeof(SongPlayer));
    if (!memory) return nullptr;
    return new (memory) SongPlayer();
}

void songDestroy(SongHandle handle) {
    if (!handle) return;
    // The object was built by placement new in malloc's memory, so its destructor has to run by
    // hand before free; delete would not match the allocation.
    handle->~SongPlayer();
    free(handle);
}

int32_t songLoadFile(SongHandle handle, const char* path) {
    return handle && handle->loadFile(path) ? 1 : 0;
}

int32_t songLoadMemory(SongHandle handle, const void* data, int32_t size) {
    return handle && handle->loadMemory(data, size) ? 1 : 0;
}

int32_t songRender(SongHandle handle, int16_t* buffer, int32_t count) {
    if (!handle) {
        // The count test keeps a negative count from turning into a huge size_t in the memset.
        if (buffer && count > 0) memset(buffer, 0, sizeof(int16_t) * static_cast<size_t>(count));
        return 1;
    }
    return handle->render(buffer, count);
}

int32_t songRenderStereo(SongHandle handle, int16_t* buffer, int32_t frames) {
    if (!handle) {
        // A frame is a left and a right sample, so 100 frames clear 400 bytes.
        if (buffer && frames > 0) memset(buffer, 0, 2 * sizeof(int16_t) * static_cast<size_t>(frames));
        return 1;
    }
    return handle->renderStereo(buffer, frames);
}

int32_t songSetMachine(SongHandle handle, const char* name) {
    if (!handle || !name) return 0;
    const struct {
        const char* name;
        MachineChoice choice;
    } machines[] = {{"auto", MachineChoice::Auto}, {"st", MachineChoice::St}, {"ste", MachineChoice::Ste}};
    for (const auto& machine : machines) {
        // The match is exact and case-sensitive: "STE" finds no entry, so the call returns 0 and
        // the setting stays as it was.
        if (strcmp(name, machine.name) == 0) {
            handle->setMachine(machine.choice);
            return 1;
        }
    }
    return 0;
}

int32_t songSetPanning(SongHandle handle, const char* name) {
    if (!handle || !name) return 0;
    const struct {
        const char* name;
        Panning panning;
    } layouts[] = {{"abc", Panning::Abc}, {"acb", Panning::Acb}, {"mono", Panning::Mono}};
    for (const auto& layout : layouts) {
        if (strcmp(name, layout.name) == 0) {
            handle->setPanning(layout.panning);
            return 1;
        }
    }
    return 0;
}

void songSetLoopMode(SongHandle handle, int32_t on) {
    if (handle) handle->setLoopMode(on != 0);
}

const char* songGetLastError(SongHandle handle) { return handle ? handle->getLastError() : ""; }

int32_t songReadRegister(SongHandle handle, int32_t reg) {
    // Negative numbers are refused before the cast, which would make 4294967295 of -1.
    if (!handle || reg < 0) return -1;
    return handle->chip.readRegister(static_cast<ymu32>(reg));
}

void songGetInfo(SongHandle handle, SongInfo* info) {
    if (handle) handle->getInfo(info);
}

void songPlay(SongHandle handle) {
    if (handle) handle->play();
}

void songPause(SongHandle handle) {
    if (handle) handle->pause();
}

void songStop(SongHandle handle) {
    if (handle) handle->stop();
}

int32_t songIsSeekable(SongHandle handle) { return handle && handle->isSeekable() ? 1 : 0; }

uint32_t songGetPosition(SongHandle handle) {
    // A song that is not seekable reports 0 here even if its engine keeps a position.
    return handle && handle->isSeekable() ? handle->positionMs() : 0;
}

void songSeek(SongHandle handle, uint32_t ms) {
    // The position actually reached is dropped here; songGetPosition tells it afterwards.
    if (handle && handle->isSeekable()) handle->seekMs(ms);
}

int32_t songCanSeek(SongHandle handle) { return handle && handle->canSeek() ? 1 : 0; }

int32_t songGetTrackCount(SongHandle handle) { return handle ? handle->trackCount() : 0; }

int32_t songSelectTrack(SongHandle handle, int32_t track) {
    return handle && handle->selectTrack(track) ? 1 : 0;
}

const char* songGetMetadata(SongHandle handle, const char* key) {
    return handle ? handle->metadata(key) : "";
}

int32_t songGetTrack(SongHandle handle) { return handle ? handle->track() : 0; }

uint32_t songGetTrackDurationMs(SongHandle handle, int32_t track) {
    return handle ? handle->trackDurationMs(track) : 0;
}

const char* songGetTrackName(SongHandle handle, int32_t track) { return handle ? handle->trackName(track) : ""; }

void songTraceWrites(SongHandle handle, int32_t on) {
    if (handle) handle->traceWrites(on != 0);
}

int32_t songTakeWrites(SongHandle handle, SongRegisterWrite* writes, int32_t capacity) {
    return handle ? handle->takeWrites(writes, capacity) : 0;
}

}  // extern "C"
