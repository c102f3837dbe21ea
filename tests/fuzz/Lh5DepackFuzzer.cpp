// The LH5 decoder behind a valid level-0 "-lh5-" header, so that every
// input reaches the stream decoding. The first two input bytes give the
// unpacked size (little-endian, taken modulo three 8192-byte chunks and one
// byte: room for matches across chunk ends, small enough to stay quick);
// the rest is the packed stream.
//
// One input's work: an unpack of at most UNPACKED_SIZE_RANGE bytes, then
// what SongExercise does with a song, which it bounds itself.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "SongExercise.h"

namespace {

const size_t SIZE_BYTES = 2;
const uint32_t UNPACKED_SIZE_RANGE = 3 * 8192 + 2;
const char MEMBER_NAME = 'x';

void putLittleEndian32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < SIZE_BYTES) return 0;
    const uint32_t unpackedSize = (data[0] | (uint32_t(data[1]) << 8)) % UNPACKED_SIZE_RANGE;
    const uint8_t* packed = data + SIZE_BYTES;
    const size_t packedSize = size - SIZE_BYTES;

    std::vector<uint8_t> archive;
    const uint8_t nameLength = 1;
    archive.push_back(22 + nameLength);  // header size: only tested for non-zero
    archive.push_back(0);                // header checksum: not verified
    for (char c : {'-', 'l', 'h', '5', '-'}) archive.push_back(static_cast<uint8_t>(c));
    putLittleEndian32(archive, static_cast<uint32_t>(packedSize));
    putLittleEndian32(archive, unpackedSize);
    putLittleEndian32(archive, 0);  // time stamp
    archive.push_back(0x20);        // file attribute
    archive.push_back(0);           // header level
    archive.push_back(nameLength);
    archive.push_back(static_cast<uint8_t>(MEMBER_NAME));
    archive.push_back(0);  // CRC-16, not verified
    archive.push_back(0);
    archive.insert(archive.end(), packed, packed + packedSize);

    songfuzz::loadAndExercise(archive.data(), archive.size(), songfuzz::inputHash(data, size));
    return 0;
}
