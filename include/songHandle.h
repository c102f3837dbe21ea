/* The song library's C interface: an opaque handle and plain functions.
   This header is valid C and C++ and exposes nothing of the C++ internals. */
#ifndef CHIPTOON_SONGHANDLE_H
#define CHIPTOON_SONGHANDLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SongPlayer* SongHandle;

/* Texts are borrowed from the song object: valid until its next load,
   unload or destruction. */
typedef struct SongInfo {
    const char* name;
    const char* author;
    const char* comment;
    const char* type;
    const char* player;
    int32_t durationSec;
    int32_t durationMs;
} SongInfo;

/* A new, empty song object rendering at 44100 Hz (null when out of memory). */
SongHandle songCreate(void);
/* Stops, unloads and frees the object; a null handle does nothing. */
void songDestroy(SongHandle handle);
/* 1 when the file loaded, 0 with songGetLastError telling why. */
int32_t songLoadFile(SongHandle handle, const char* path);
/* Like songLoadFile for a block in memory; the block is copied. */
int32_t songLoadMemory(SongHandle handle, const void* data, int32_t size);
/* Fills count samples; 0 once a song without loop mode has ended, else 1. */
int32_t songRender(SongHandle handle, int16_t* buffer, int32_t count);
void songSetLoopMode(SongHandle handle, int32_t on);
/* The last error message; the empty text after a successful load. */
const char* songGetLastError(SongHandle handle);
/* Chip register 0..13 as last written, -1 for any other number. */
int32_t songReadRegister(SongHandle handle, int32_t reg);
void songGetInfo(SongHandle handle, SongInfo* info);
void songPlay(SongHandle handle);
void songPause(SongHandle handle);
/* Pauses and rewinds to the start. */
void songStop(SongHandle handle);
int32_t songIsSeekable(SongHandle handle);
/* Position in milliseconds; 0 for songs without a position. */
uint32_t songGetPosition(SongHandle handle);
void songSeek(SongHandle handle, uint32_t ms);

#ifdef __cplusplus
}
#endif

#endif
