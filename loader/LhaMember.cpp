// Unpacking the first member of a level-0 LHA archive that uses "-lh5-".
#include "LhaMember.h"

#include <stdlib.h>
#include <string.h>

#include "Lh5Depacker.h"
#include "ReadCursor.h"

namespace {

enum {
    // Level-0 header layout; numbers are little-endian.
    METHOD_OFFSET = 2,
    METHOD_LENGTH = 5,
    PACKED_SIZE_OFFSET = 7,
    UNPACKED_SIZE_OFFSET = 11,
    HEADER_LEVEL_OFFSET = 20,
    NAME_LENGTH_OFFSET = 21,
    FIXED_HEADER_SIZE = 22,
    CRC_SIZE = 2,
};

const char LH5_METHOD[METHOD_LENGTH + 1] = "-lh5-";

// Zero bits past the packed data still decode, so a header of a few bytes
// could ask for 2 GB of output and minutes of work. No song comes near this
// size (a day of register frames, or half an hour of 8-bit samples), so a
// larger member is refused like a buffer that cannot be had.
const yms32 MAX_UNPACKED_SIZE = 64 << 20;

}  // namespace

const char* unpackLhaMember(const ymu8* bytes, yms32 size, ymu8*& member, yms32& memberSize) {
    member = nullptr;
    memberSize = 0;
    if (size < FIXED_HEADER_SIZE || bytes[0] == 0 || memcmp(bytes + METHOD_OFFSET, LH5_METHOD, METHOD_LENGTH) != 0)
        return nullptr;
    if (bytes[HEADER_LEVEL_OFFSET] != 0) return "LHARC Header must be 0 !";

    const yms32 unpackedSize = static_cast<yms32>(readLittleEndian32(bytes + UNPACKED_SIZE_OFFSET));
    // An empty member still gets a buffer of its own, so that it unpacks to
    // no bytes instead of failing wherever malloc(0) returns null.
    const bool sizeAllowed = unpackedSize >= 0 && unpackedSize <= MAX_UNPACKED_SIZE;
    ymu8* unpacked =
        sizeAllowed ? static_cast<ymu8*>(malloc(unpackedSize > 0 ? static_cast<size_t>(unpackedSize) : 1)) : nullptr;
    if (!unpacked) return "MALLOC Failed !";

    const yms32 packedSize = static_cast<yms32>(readLittleEndian32(bytes + PACKED_SIZE_OFFSET));
    const yms64 dataOffset = yms64(FIXED_HEADER_SIZE) + bytes[NAME_LENGTH_OFFSET] + CRC_SIZE;
    if (yms64(packedSize) > yms64(size) - dataOffset) {
        free(unpacked);
        return "File too small";
    }

    // A negative packed size passes the check above and is read as no
    // bytes, even when the header itself runs past the end of the file;
    // the pointer then stays inside the buffer.
    const ymu8* packed = bytes + (dataOffset < size ? dataOffset : size);
    Lh5Depacker depacker;
    const bool unpackedOk = depacker.depack(packed, packedSize, unpacked, unpackedSize);
    if (!unpackedOk) {
        free(unpacked);
        return "LH5 Depacking Error !";
    }
    member = unpacked;
    memberSize = unpackedSize;
    return nullptr;
}
