// Each song decoder behind a valid tag (and "PeLoRiN!" where the kind has
// one), so that inputs spend their bytes on the headers, tables and frames
// instead of on finding a tag. The first input byte picks the tag.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "SongExercise.h"

namespace {

struct Kind {
    const char* tag;
    bool hasSignature;
};

const Kind KINDS[] = {
    {"YM2!", false}, {"YM3!", false}, {"YM3b", false}, {"YM4!", false}, {"YM5!", true},
    {"YM6!", true},  {"MIX1", true},  {"YMT1", true},  {"YMT2", true},
};
const size_t KIND_COUNT = sizeof KINDS / sizeof KINDS[0];
const char SIGNATURE[] = "PeLoRiN!";
const size_t TAG_LENGTH = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Kind& kind = KINDS[data[0] % KIND_COUNT];
    std::vector<uint8_t> song(kind.tag, kind.tag + TAG_LENGTH);
    if (kind.hasSignature) song.insert(song.end(), SIGNATURE, SIGNATURE + strlen(SIGNATURE));
    song.insert(song.end(), data + 1, data + size);
    songfuzz::loadAndExercise(song.data(), song.size(), songfuzz::inputHash(data, size));
    return 0;
}
