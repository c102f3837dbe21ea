// Song files to decoded songs: a pure step from bytes to a DecodedSong,
// knowing nothing of the chip or of playback.
#ifndef CHIPTOON_SONGDECODER_H
#define CHIPTOON_SONGDECODER_H

#include "DecodedSong.h"
#include "ymTypes.h"

// Decodes a song file of size bytes (copied; an LHA "-lh5-" archive is
// unpacked first) into out, which must hold no song. Returns null on
// success, else the message that tells why. On failure out.facts keeps the
// values it had reached (see SongFacts) and nothing else of out is valid.
const char* decodeSongFile(const ymu8* bytes, yms32 size, DecodedSong& out);

#endif
