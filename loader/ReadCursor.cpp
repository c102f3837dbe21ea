// Bounded big-endian readers over the song bytes.
#include "ReadCursor.h"

#include <string.h>

namespace {

// Reads numbers and texts through a cursor that records failure by letting bytesLeft go negative,
// so a caller can make a run of reads and check once at the end.
const char EMPTY_TEXT[] = "";

ymu32 readBigEndian(ReadCursor& cursor, yms32 width) {
    ymu32 value = 0;
    if (cursor.bytesLeft >= width) {
        for (yms32 i = 0; i < width; i++) value = (value << 8) | cursor.position[i];
        cursor.position += width;
    }
    // Charged even when the read fails: with 3 bytes left, a 4-byte read returns 0 and leaves -1,
    // so later reads through the cursor fail too.
    cursor.bytesLeft -= width;
    return value;
}

}  // namespace

void ReadCursor::skip(yms32 count) {
    if (count <= bytesLeft) position += count;
    bytesLeft -= count;
}

ymu32 readU32(ReadCursor& cursor) { return readBigEndian(cursor, 4); }

ymu16 readU16(ReadCursor& cursor) { return static_cast<ymu16>(readBigEndian(cursor, 2)); }

const char* readText(ReadCursor& cursor) {
    if (cursor.bytesLeft <= 0) {
        cursor.bytesLeft -= 1;
        return EMPTY_TEXT;
    }
    const void* end = memchr(cursor.position, 0, static_cast<size_t>(cursor.bytesLeft));
    if (!end) {
        // Position stays put, and the negative count makes the following reads fail as well.
        cursor.bytesLeft = -1;
        return EMPTY_TEXT;
    }
    const char* text = reinterpret_cast<const char*>(cursor.position);
    const size_t length = static_cast<size_t>(static_cast<const ymu8*>(end) - cursor.position);
    cursor.position += length + 1;
    cursor.bytesLeft -= static_cast<yms32>(length + 1);
    return text;
}

ymu32 readLittleEndian32(const ymu8* bytes) {
    return static_cast<ymu32>(bytes[0]) | (static_cast<ymu32>(bytes[1]) << 8) |
           (static_cast<ymu32>(bytes[2]) << 16) | (static_cast<ymu32>(bytes[3]) << 24);
}
