/*
 * Selects the requested track of a loaded song and classifies songs by their "type" metadata and
 * track count, for the listing and for the render length. It keeps no state of its own; the song
 * handle holds the current track.
 */
#include "SongTracks.h"

#include <stdio.h>
#include <string.h>

#include "../common/SongCharset.h"

namespace {

// The type text of SNDH songs, which with ".ay" songs are the kinds whose
// tracks may lack a length.
const char* const SNDH_TYPE = "SNDH";

bool isSndh(SongHandle song) { return strcmp(songGetMetadata(song, "type"), SNDH_TYPE) == 0; }
bool isAy(SongHandle song) { return isAyType(songGetMetadata(song, "type")); }

}  // namespace

bool selectAskedTrack(SongHandle song, int32_t track, const char* songPath) {
    // Track 0 returns before songSelectTrack is called, leaving the current track as it is.
    if (track == 0 || songSelectTrack(song, track)) {
        return true;
    }
    const int32_t count = songGetTrackCount(song);
    if (count == 1) {
        fprintf(stderr, "chiptoon-render: %s has no track %d: it has one track\n", songPath, int(track));
    } else {
        fprintf(stderr, "chiptoon-render: %s has no track %d: its tracks are 1 to %d\n", songPath,
                int(track), int(count));
    }
    return false;
}

bool listsTracks(SongHandle song) { return songGetTrackCount(song) > 1 || isSndh(song) || isAy(song); }

// Asks about the current track, so the selection must come first.
bool hasUnknownLength(SongHandle song) {
    return (isSndh(song) || isAy(song)) && songGetTrackDurationMs(song, songGetTrack(song)) == 0;
}
