// Fixed-width basic types of the song code. A static_assert in
// song/SongPlayer.cpp checks their sizes, so a port with odd type sizes
// fails to build.
#ifndef CHIPTOON_YMTYPES_H
#define CHIPTOON_YMTYPES_H

#include <stdint.h>

typedef uint8_t ymu8;
typedef int8_t yms8;
typedef uint16_t ymu16;
typedef int16_t yms16;
typedef uint32_t ymu32;
typedef int32_t yms32;
typedef uint64_t ymu64;
typedef int64_t yms64;
typedef int16_t ymsample;  // one signed 16-bit mono PCM sample

#endif
