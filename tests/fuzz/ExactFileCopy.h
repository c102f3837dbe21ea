// What the fuzz targets of the loaders' decoders share: the file they built
// from the input, copied into a heap block of exactly its size so that the
// address sanitizer sees a read one byte past its end, and the check that
// turns a broken promise into a finding.
#ifndef CHIPTOON_FUZZ_EXACTFILECOPY_H
#define CHIPTOON_FUZZ_EXACTFILECOPY_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "ymTypes.h"

namespace fuzzfile {

// Abort, so that libFuzzer keeps the input.
inline void check(bool condition) {
    if (!condition) abort();
}

// Owns the block; `bytes` is null when the allocation failed.
struct ExactFileCopy {
    uint8_t* bytes;
    yms32 size;

    explicit ExactFileCopy(const std::vector<uint8_t>& file)
        : bytes(static_cast<uint8_t*>(malloc(file.empty() ? 1 : file.size()))), size(static_cast<yms32>(file.size())) {
        if (bytes && !file.empty()) memcpy(bytes, file.data(), file.size());
    }
    ~ExactFileCopy() { free(bytes); }
    ExactFileCopy(const ExactFileCopy&) = delete;
    ExactFileCopy& operator=(const ExactFileCopy&) = delete;
};

}  // namespace fuzzfile

#endif
