// The Pack-Ice depacker on any bytes. Odd first byte: the rest is the whole
// file, header checks included. Even first byte: the next two bytes give the
// unpacked size (big-endian, at most 65535) and the rest is the data area
// behind a header that passes, so that every input reaches the stream.
// Whatever the bytes, the depacker must stay inside its buffers (the
// sanitizers watch) and its two entry points must agree.
//
// One input's work: two depacks of at most 65,535 bytes (even first byte),
// or of at most 376 bytes per packed byte (odd: the limit the depacker
// checks before it starts; about 3 MiB from an input of -max_len).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "ExactFileCopy.h"
#include "IceDepacker.h"

namespace {

void putBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 3; i >= 0; i--) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

using fuzzfile::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> file;
    if (data[0] & 1) {
        file.assign(data + 1, data + size);
    } else {
        if (size < 3) return 0;
        const uint32_t unpackedSize = (uint32_t(data[1]) << 8) | data[2];
        const size_t dataSize = size - 3;
        file = {'I', 'C', 'E', '!'};
        putBigEndian32(file, static_cast<uint32_t>(ICE_HEADER_SIZE + dataSize));
        putBigEndian32(file, unpackedSize);
        file.insert(file.end(), data + 3, data + size);
    }
    const fuzzfile::ExactFileCopy copy(file);
    if (!copy.bytes) return 0;
    const uint8_t* const bytes = copy.bytes;
    const yms32 fileSize = copy.size;

    ymu8* unpacked = nullptr;
    yms32 unpackedSize = -1;
    const char* error = unpackIce(bytes, fileSize, unpacked, unpackedSize);
    yms32 headerSize = -1;
    const char* headerError = readIceUnpackedSize(bytes, fileSize, headerSize);
    if (error) {
        check(unpacked == nullptr && unpackedSize == 0);
        check(error[0] != 0);
    } else {
        check(unpacked != nullptr && unpackedSize >= 1 && unpackedSize == headerSize && !headerError);
        // Into a caller's buffer: the same bytes.
        ymu8* again = static_cast<ymu8*>(malloc(static_cast<size_t>(unpackedSize)));
        if (again) {
            check(depackIceInto(bytes, fileSize, again, unpackedSize) == nullptr);
            check(memcmp(again, unpacked, static_cast<size_t>(unpackedSize)) == 0);
            free(again);
        }
    }
    free(unpacked);
    return 0;
}
