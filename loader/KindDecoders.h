// The decoders of each song kind, behind the tag table of SongDecoder.cpp.
// Each reads song.bytes (the whole file, tag included, already checked to
// hold the tag and, where the kind has one, the signature) and returns null
// or its message. They check in a fixed order: the first failing check
// decides the message.
#ifndef CHIPTOON_KINDDECODERS_H
#define CHIPTOON_KINDDECODERS_H

#include <stddef.h>

#include "DecodedSong.h"

// Tag, then the eight-byte signature (a converter stamp) of the kinds that have one.
const yms32 TAG_LENGTH = 4;
const yms32 HEADER_START = 12;

const char* decodeYm2(DecodedSong& song);
const char* decodeYm3(DecodedSong& song);
const char* decodeYm3b(DecodedSong& song);
const char* decodeYm4(DecodedSong& song);
const char* decodeYm5(DecodedSong& song);
const char* decodeYm6(DecodedSong& song);
const char* decodeDigiMix(DecodedSong& song);
const char* decodeYmt1(DecodedSong& song);
const char* decodeYmt2(DecodedSong& song);

// Frames stored as rowSize streams of frameCount bytes, turned into a new
// malloc buffer of frameCount rows; null only when out of memory.
ymu8* rowsFromStreams(const ymu8* streams, size_t rowSize, size_t frameCount);

#endif
