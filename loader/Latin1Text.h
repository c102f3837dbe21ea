// Latin-1 (ISO 8859-1) text to UTF-8: the texts of ".ay" files are Latin-1
// (AY.md §1.6), whose 256 bytes are the first 256 code points, so each byte
// below 0x80 stays and each other byte becomes two UTF-8 bytes.
#ifndef CHIPTOON_LATIN1TEXT_H
#define CHIPTOON_LATIN1TEXT_H

#include "ymTypes.h"

// Writes the UTF-8 form of the length bytes at text into out (outSize
// bytes, NUL-terminated when outSize > 0; a character that does not fit
// whole is left out, with all after it). Returns the UTF-8 length of the
// whole text, without the NUL, so that a size of that plus one holds it
// all; out may be null when outSize is 0.
yms32 latin1ToUtf8(const ymu8* text, yms32 length, char* out, yms32 outSize);

#endif
