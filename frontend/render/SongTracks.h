// The tracks of a loaded song as chiptoon-render uses them: choosing the
// one asked for, and telling a track whose length nobody knows.
#ifndef CHIPTOON_SONGTRACKS_H
#define CHIPTOON_SONGTRACKS_H

#include <stdint.h>

#include "songHandle.h"

// Plays track (from 1) of the loaded song; 0 keeps its default track.
// False, with the reason on standard error, when the song has no such track.
bool selectAskedTrack(SongHandle song, int32_t track, const char* songPath);

// True for a song whose tracks --info lists: one of several tracks, an
// SNDH song, whose one track may have no known duration, or a ".ay" song,
// whose tracks have names.
bool listsTracks(SongHandle song);

// True when the current track is an SNDH or ".ay" track without a duration
// in its file: it never ends by itself, so a render needs a length.
bool hasUnknownLength(SongHandle song);

#endif
