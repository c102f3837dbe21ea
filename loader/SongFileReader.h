// Reads a whole song file into one buffer: a regular file in one read, a
// pipe or another stream that cannot seek up to its end.
#ifndef CHIPTOON_SONGFILEREADER_H
#define CHIPTOON_SONGFILEREADER_H

#include "ymTypes.h"

// A stream longer than this is refused like a buffer that cannot be had.
const yms32 MAX_STREAMED_SONG_BYTES = 64 << 20;

// Null on success, with bytes (from malloc, freed by the caller; at least
// one byte even for an empty file) and size set. Otherwise the load
// message: "File not Found" for a missing path, a null path or a directory,
// "MALLOC Error" for a file of 2^31 bytes or more, a stream above
// MAX_STREAMED_SONG_BYTES or a failed allocation, "File is corrupted." for
// a failed read; bytes is then null.
const char* readSongFile(const char* path, ymu8*& bytes, yms32& size);

#endif
