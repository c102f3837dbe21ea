// The eight bytes after the tag of "YM5!", "YM6!", "MIX1", "YMT1" and
// "YMT2" files: each converter writes its own stamp there.
#ifndef CHIPTOON_SONGSIGNATURE_H
#define CHIPTOON_SONGSIGNATURE_H

#include "ymTypes.h"

// True when the 8 bytes are seven ASCII letters alternating capital and
// small, capital first, then '!' ("PeLoRiN!" and stamps of its shape).
bool isSongSignature(const ymu8* eightBytes);

#endif
