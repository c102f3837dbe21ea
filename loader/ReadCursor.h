// Bounded reader over the song bytes. bytesLeft may go negative: a read
// past the end yields 0 or an empty text and never touches the bytes.
#ifndef CHIPTOON_READCURSOR_H
#define CHIPTOON_READCURSOR_H

#include "ymTypes.h"

struct ReadCursor {
    const ymu8* position;
    yms32 bytesLeft;

    // Moves on by count bytes (count >= 0, already checked against bytesLeft
    // or beyond it, in which case position stays).
    void skip(yms32 count);
};

// Big-endian numbers; 0 when fewer bytes are left than the width.
ymu32 readU32(ReadCursor& cursor);
ymu16 readU16(ReadCursor& cursor);
// A new zero-terminated copy of the text at the cursor, or a new empty text
// when none ends inside the bytes left; null only when out of memory.
char* readText(ReadCursor& cursor);

// A new copy of a constant text; null only when out of memory.
char* copyText(const char* text);
// A new copy of count bytes (count >= 1); null only when out of memory.
ymu8* copyBytes(const ymu8* bytes, ymu32 count);

#endif
