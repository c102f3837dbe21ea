// Unpacking Pack-Ice "ICE!" files: header checks, the backward bit reader,
// literal runs and matches, and the end-of-stream checks.
#include "IceDepacker.h"

#include <stdlib.h>
#include <string.h>

const char* const ICE_TOO_SHORT = "ICE file too short";
const char* const ICE_NOT_ICE = "Not an ICE file";
const char* const ICE_PACKED_SIZE_WRONG = "ICE packed size wrong or file truncated";
const char* const ICE_UNPACKED_SIZE_ZERO = "ICE unpacked size is 0";
const char* const ICE_UNPACKED_SIZE_IMPOSSIBLE = "ICE unpacked size too large for the packed data";
const char* const ICE_UNPACKED_SIZE_OVER_LIMIT = "ICE unpacked size over 16 MiB";
const char* const ICE_LAST_BYTE_ZERO = "ICE last data byte is 0";
const char* const ICE_OUT_OF_BITS = "ICE stream out of input bits";
const char* const ICE_LITERAL_PAST_INPUT = "ICE literal run reaches into the header";
const char* const ICE_LITERAL_PAST_OUTPUT = "ICE literal run before the output start";
const char* const ICE_MATCH_PAST_OUTPUT = "ICE match before the output start";
const char* const ICE_MATCH_SOURCE_PAST_END = "ICE match source past the output end";
const char* const ICE_STREAM_NOT_USED_UP = "ICE stream does not end at its header";
const char* const ICE_PICTURE_MODE = "ICE picture mode not supported";
const char* const ICE_MALLOC_ERROR = "MALLOC Error";
const char* const ICE_OUTPUT_SIZE_WRONG = "ICE output buffer does not match the unpacked size";

namespace {

enum {
    MAGIC_SIZE = 4,
    PACKED_SIZE_OFFSET = 4,
    UNPACKED_SIZE_OFFSET = 8,
    MIN_FILE_SIZE = ICE_HEADER_SIZE + 1,
};

const ymu8 ICE_MAGIC[MAGIC_SIZE] = {'I', 'C', 'E', '!'};

ymu32 bigEndian32(const ymu8* p) {
    return (ymu32(p[0]) << 24) | (ymu32(p[1]) << 16) | (ymu32(p[2]) << 8) | ymu32(p[3]);
}

// Bits come most significant first from single bytes taken in descending
// order; literal blocks sit between them. Positions are 64-bit so that
// pos - L never wraps. A read past the data sets outOfBits and yields 0
// without touching any byte, so a caller checks once per field.
struct IceBitReader {
    const ymu8* bytes;
    yms64 pos;  // lowest packed byte consumed so far
    ymu32 reg;  // data bits left are its top `left` bits
    yms32 left;
    bool outOfBits;

    ymu32 bit() {
        if (left == 0) {
            // Lazy refill: only when a bit is asked for, which decides
            // where the literal blocks lie.
            if (pos - 1 < ICE_HEADER_SIZE) {
                outOfBits = true;
                return 0;
            }
            pos -= 1;
            reg = bytes[pos];
            left = 8;
        }
        const ymu32 b = (reg >> 7) & 1;
        reg = (reg << 1) & 0xFF;
        left -= 1;
        return b;
    }

    ymu32 bits(yms32 count) {
        ymu32 value = 0;
        for (yms32 i = 0; i < count; i++) value = (value << 1) | bit();
        return value;
    }

    yms64 literalLength() {
        if (bit() == 0) return 1;
        // Each row: its width, the value that goes on to the next row, and
        // its base. The last row has no escape.
        static const struct {
            yms32 width;
            ymu32 escape;
            yms32 base;
        } ROWS[] = {{2, 3, 2}, {2, 3, 5}, {3, 7, 8}, {8, 255, 15}};
        for (const auto& row : ROWS) {
            const ymu32 v = bits(row.width);
            if (v != row.escape) return row.base + yms64(v);
        }
        return 270 + yms64(bits(15));
    }

    yms64 matchLength() {
        yms32 ones = 0;
        while (ones < 4 && bit() == 1) ones++;
        switch (ones) {
            case 0: return 2;
            case 1: return 3;
            case 2: return 4 + yms64(bits(1));
            case 3: return 6 + yms64(bits(2));
            default: return 10 + yms64(bits(10));
        }
    }

    yms64 distance(yms64 length) {
        if (length == 2) return bit() == 0 ? 1 + yms64(bits(6)) : 65 + yms64(bits(9));
        if (bit() == 0) return length + 31 + yms64(bits(8));
        if (bit() == 0) {
            // v = 0 repeats the byte above: a run of one value.
            const ymu32 v = bits(5);
            return v == 0 ? 1 : length + yms64(v) - 1;
        }
        return length + 287 + yms64(bits(12));
    }
};

// byte is not 0 (the header checks refuse it).
yms32 lowestSetBit(ymu32 byte) {
    yms32 index = 0;
    while (index < 7 && ((byte >> index) & 1) == 0) index++;
    return index;
}

}  // namespace

bool isIcePacked(const ymu8* bytes, yms32 size) {
    // A file cut short after the magic is still an ICE file, and gets the
    // message of its damage rather than "unknown kind".
    return bytes && size >= MAGIC_SIZE && memcmp(bytes, ICE_MAGIC, MAGIC_SIZE) == 0;
}

const char* readIceUnpackedSize(const ymu8* bytes, yms32 size, yms32& unpackedSize) {
    unpackedSize = 0;
    if (!bytes || size < MIN_FILE_SIZE) return ICE_TOO_SHORT;
    if (memcmp(bytes, ICE_MAGIC, MAGIC_SIZE) != 0) return ICE_NOT_ICE;
    const yms64 packed = bigEndian32(bytes + PACKED_SIZE_OFFSET);
    if (packed < MIN_FILE_SIZE || packed > size) return ICE_PACKED_SIZE_WRONG;
    const yms64 unpacked = bigEndian32(bytes + UNPACKED_SIZE_OFFSET);
    if (unpacked < 1) return ICE_UNPACKED_SIZE_ZERO;
    if (unpacked > ICE_MAX_BYTES_PER_PACKED_BYTE * (packed - ICE_HEADER_SIZE)) return ICE_UNPACKED_SIZE_IMPOSSIBLE;
    if (unpacked > ICE_MAX_UNPACKED_SIZE) return ICE_UNPACKED_SIZE_OVER_LIMIT;
    if (bytes[packed - 1] == 0) return ICE_LAST_BYTE_ZERO;
    unpackedSize = static_cast<yms32>(unpacked);
    return nullptr;
}

const char* depackIceInto(const ymu8* bytes, yms32 size, ymu8* out, yms32 outSize) {
    yms32 expectedSize = 0;
    const char* headerError = readIceUnpackedSize(bytes, size, expectedSize);
    if (headerError) return headerError;
    if (!out || outSize != expectedSize) return ICE_OUTPUT_SIZE_WRONG;

    const yms64 packed = bigEndian32(bytes + PACKED_SIZE_OFFSET);
    IceBitReader reader;
    reader.bytes = bytes;
    reader.pos = packed - 1;
    // The lowest 1 bit of the first byte marks the end of its data bits,
    // which are the bits above it.
    reader.reg = bytes[packed - 1];
    reader.left = 7 - lowestSetBit(reader.reg);
    reader.outOfBits = false;

    const yms64 total = outSize;
    yms64 u = total;  // out[u .. total-1] is done
    for (;;) {
        if (reader.bit() == 1) {
            const yms64 length = reader.literalLength();
            if (reader.outOfBits) return ICE_OUT_OF_BITS;
            if (reader.pos - length < ICE_HEADER_SIZE) return ICE_LITERAL_PAST_INPUT;
            if (u - length < 0) return ICE_LITERAL_PAST_OUTPUT;
            reader.pos -= length;
            u -= length;
            memcpy(out + u, bytes + reader.pos, static_cast<size_t>(length));
        } else if (reader.outOfBits) {
            return ICE_OUT_OF_BITS;
        }
        if (u == 0) break;
        const yms64 length = reader.matchLength();
        const yms64 distance = reader.distance(length);
        if (reader.outOfBits) return ICE_OUT_OF_BITS;
        if (u - length < 0) return ICE_MATCH_PAST_OUTPUT;
        if (u + distance > total) return ICE_MATCH_SOURCE_PAST_END;
        // Downwards, one byte at a time: with distance 1 each byte copies
        // the one just written.
        for (yms64 j = u - 1; j >= u - length; j--) out[j] = out[j + distance];
        u -= length;
    }

    const ymu32 pictureFlag = reader.bit();
    if (reader.outOfBits) return ICE_OUT_OF_BITS;
    if (reader.pos != ICE_HEADER_SIZE || reader.left != 0) return ICE_STREAM_NOT_USED_UP;
    if (pictureFlag == 1) return ICE_PICTURE_MODE;
    return nullptr;
}

const char* unpackIce(const ymu8* bytes, yms32 size, ymu8*& unpacked, yms32& unpackedSize) {
    unpacked = nullptr;
    unpackedSize = 0;
    yms32 expectedSize = 0;
    const char* headerError = readIceUnpackedSize(bytes, size, expectedSize);
    if (headerError) return headerError;
    ymu8* out = static_cast<ymu8*>(malloc(static_cast<size_t>(expectedSize)));
    if (!out) return ICE_MALLOC_ERROR;
    const char* error = depackIceInto(bytes, size, out, expectedSize);
    if (error) {
        free(out);
        return error;
    }
    unpacked = out;
    unpackedSize = expectedSize;
    return nullptr;
}
