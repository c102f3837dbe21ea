// Bounded big-endian readers over the song bytes.
#include "ReadCursor.h"

#include <stdlib.h>
#include <string.h>

void ReadCursor::skip(yms32 count) {
    if (count <= bytesLeft) position += count;
    bytesLeft -= count;
}

namespace {

ymu32 readBigEndian(ReadCursor& cursor, yms32 width) {
    ymu32 value = 0;
    if (cursor.bytesLeft >= width) {
        for (yms32 i = 0; i < width; i++) value = (value << 8) | cursor.position[i];
        cursor.position += width;
    }
    cursor.bytesLeft -= width;
    return value;
}

char* copyTextOfLength(const ymu8* bytes, size_t length) {
    char* text = static_cast<char*>(malloc(length + 1));
    if (!text) return nullptr;
    memcpy(text, bytes, length);
    text[length] = '\0';
    return text;
}

}  // namespace

ymu32 readU32(ReadCursor& cursor) { return readBigEndian(cursor, 4); }

ymu16 readU16(ReadCursor& cursor) { return static_cast<ymu16>(readBigEndian(cursor, 2)); }

char* readText(ReadCursor& cursor) {
    if (cursor.bytesLeft <= 0) {
        cursor.bytesLeft -= 1;
        return copyTextOfLength(cursor.position, 0);
    }
    const void* end = memchr(cursor.position, 0, static_cast<size_t>(cursor.bytesLeft));
    if (!end) {
        cursor.bytesLeft = -1;
        return copyTextOfLength(cursor.position, 0);
    }
    const size_t length = static_cast<size_t>(static_cast<const ymu8*>(end) - cursor.position);
    char* text = copyTextOfLength(cursor.position, length);
    cursor.position += length + 1;
    cursor.bytesLeft -= static_cast<yms32>(length + 1);
    return text;
}

char* copyText(const char* text) {
    return copyTextOfLength(reinterpret_cast<const ymu8*>(text), strlen(text));
}

ymu8* copyBytes(const ymu8* bytes, ymu32 count) {
    ymu8* copy = static_cast<ymu8*>(malloc(count));
    if (copy) memcpy(copy, bytes, count);
    return copy;
}
