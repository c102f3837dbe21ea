// Whole files as a user might hand them over: any bytes at all go to
// songLoadMemory, and whatever loads is played, sought, stopped and read.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "SongExercise.h"

namespace {

// An LHA member may ask for up to 64 MiB of output from a few bytes (the
// loader refuses more), and a Pack-Ice file for up to 376 bytes per packed
// byte (7 MiB from an input of max_len); unpacking that much takes a large
// part of a second under the sanitizers. Inputs asking for more than
// MAX_QUICK_UNPACKED_SIZE are skipped, so that one input's work stays
// bounded; sizes over the loader's limits are refused at once and stay.
// Big members have cases in the malformed-file corpus.
const uint32_t MAX_QUICK_UNPACKED_SIZE = 1u << 20;
const uint32_t MAX_LHA_UNPACKED_SIZE = 64u << 20;
const uint32_t MAX_ICE_UNPACKED_SIZE = 16u << 20;

bool slowToUnpack(uint32_t unpacked, uint32_t limit) {
    return unpacked > MAX_QUICK_UNPACKED_SIZE && unpacked <= limit;
}

uint32_t littleEndian32(const uint8_t* p) {
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool asksForHugeOutput(const uint8_t* data, size_t size) {
    const size_t lhaHeaderSize = 22, methodAt = 2, lhaUnpackedAt = 11, levelAt = 20;
    if (size >= lhaHeaderSize && data[0] != 0 && memcmp(data + methodAt, "-lh5-", 5) == 0 && data[levelAt] == 0)
        return slowToUnpack(littleEndian32(data + lhaUnpackedAt), MAX_LHA_UNPACKED_SIZE);
    const size_t iceHeaderSize = 12, iceUnpackedAt = 8;
    if (size >= iceHeaderSize && memcmp(data, "ICE!", 4) == 0)
        return slowToUnpack(bigEndian32(data + iceUnpackedAt), MAX_ICE_UNPACKED_SIZE);
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (asksForHugeOutput(data, size)) return -1;  // -1: not added to the corpus
    songfuzz::loadAndExercise(data, size, songfuzz::inputHash(data, size));
    return 0;
}
