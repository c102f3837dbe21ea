// The song kinds, each a probe and a decoder, behind the kind list of
// SongDecoder.cpp.
//
// A probe says whether bytes (the whole file, unpacked, at least
// TAG_LENGTH of them) are of its kind; it may look anywhere in them but
// past size. A decoder reads song.bytes (the whole file, already checked
// to hold the tag and, where the kind has one, the signature), sets the
// kind's payload and returns null or its message. Decoders check in a
// fixed order: the first failing check decides the message.
#ifndef CHIPTOON_KINDDECODERS_H
#define CHIPTOON_KINDDECODERS_H

#include <stddef.h>

#include "DecodedSong.h"

// Tag, then the eight-byte signature (a converter stamp) of the kinds that have one.
const yms32 TAG_LENGTH = 4;
const yms32 HEADER_START = 12;

// True when bytes start with the four characters of tag.
bool startsWithTag(const ymu8* bytes, yms32 size, const char* tag);

bool probeYm2(const ymu8* bytes, yms32 size);
bool probeYm3(const ymu8* bytes, yms32 size);
bool probeYm3b(const ymu8* bytes, yms32 size);
bool probeYm4(const ymu8* bytes, yms32 size);
bool probeYm5(const ymu8* bytes, yms32 size);
bool probeYm6(const ymu8* bytes, yms32 size);
bool probeDigiMix(const ymu8* bytes, yms32 size);
bool probeYmt1(const ymu8* bytes, yms32 size);
bool probeYmt2(const ymu8* bytes, yms32 size);
// "SNDH" at offset 12 (SndhHeader.h's probeSndh).
bool probeSndhKind(const ymu8* bytes, yms32 size);
// "ZXAY" at offset 0 (AyFile.h's probeAyFile); the decoder refuses types
// other than "EMUL".
bool probeAyKind(const ymu8* bytes, yms32 size);

const char* decodeYm2(DecodedSong& song);
const char* decodeYm3(DecodedSong& song);
const char* decodeYm3b(DecodedSong& song);
const char* decodeYm4(DecodedSong& song);
const char* decodeYm5(DecodedSong& song);
const char* decodeYm6(DecodedSong& song);
const char* decodeDigiMix(DecodedSong& song);
const char* decodeYmt1(DecodedSong& song);
const char* decodeYmt2(DecodedSong& song);
const char* decodeSndh(DecodedSong& song);
// Refuses the file with the default song's fault when that song cannot
// start; the engine meets another song's fault when it is chosen.
const char* decodeAy(DecodedSong& song);

// Frames stored as rowSize streams of frameCount bytes, turned into a new
// malloc buffer of frameCount rows; null only when out of memory.
ymu8* rowsFromStreams(const ymu8* streams, size_t rowSize, size_t frameCount);

#endif
