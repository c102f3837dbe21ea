// Whole files as a user might hand them over: any bytes at all go to
// songLoadMemory, and whatever loads is played, sought, stopped and read.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "SongExercise.h"

namespace {

// An LHA member may ask for up to 64 MiB of output from a few bytes (the
// loader refuses more), and unpacking that much takes seconds; inputs
// asking for more than a mebibyte and no more than that are skipped so the
// run keeps its pace. Big members have cases in the malformed-file corpus.
const uint32_t MAX_QUICK_UNPACKED_SIZE = 1u << 20;
const uint32_t MAX_UNPACKED_SIZE = 64u << 20;

bool asksForHugeMember(const uint8_t* data, size_t size) {
    const size_t headerSize = 22, methodAt = 2, unpackedAt = 11, levelAt = 20;
    if (size < headerSize || data[0] == 0 || memcmp(data + methodAt, "-lh5-", 5) != 0 || data[levelAt] != 0)
        return false;
    const uint32_t unpacked = data[unpackedAt] | (uint32_t(data[unpackedAt + 1]) << 8) |
                              (uint32_t(data[unpackedAt + 2]) << 16) | (uint32_t(data[unpackedAt + 3]) << 24);
    return unpacked > MAX_QUICK_UNPACKED_SIZE && unpacked <= MAX_UNPACKED_SIZE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (asksForHugeMember(data, size)) return -1;  // -1: not added to the corpus
    songfuzz::loadAndExercise(data, size, songfuzz::inputHash(data, size));
    return 0;
}
