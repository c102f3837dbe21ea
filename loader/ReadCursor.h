// Bounded reader over the song bytes. bytesLeft may go negative: a read
// past the end yields 0 or an empty text and never touches the bytes.
#ifndef CHIPTOON_READCURSOR_H
#define CHIPTOON_READCURSOR_H

#include "ymTypes.h"

struct ReadCursor {
    ymu8* position;
    yms32 bytesLeft;

    // Moves on by count bytes (count >= 0, already checked against bytesLeft
    // or beyond it, in which case position stays).
    void skip(yms32 count);
};

// Big-endian numbers; 0 when fewer bytes are left than the width.
ymu32 readU32(ReadCursor& cursor);
ymu16 readU16(ReadCursor& cursor);
// The zero-terminated text at the cursor, left in place, or the empty text
// when none ends inside the bytes left.
const char* readText(ReadCursor& cursor);

// The little-endian 32-bit number at bytes (LHA headers, the "YM3b" loop frame).
ymu32 readLittleEndian32(const ymu8* bytes);

#endif
