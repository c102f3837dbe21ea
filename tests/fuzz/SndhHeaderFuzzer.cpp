// The SNDH header decoder on any bytes. Odd first byte: the rest is the
// whole file, entry branches included. Even first byte: the rest is the tag
// area, behind three branches to the code after it and the magic, so that
// every input reaches the tag scan. The decoder must stay inside the bytes
// (the sanitizers watch) and every fact it gives must lie in its range.
//
// One input's work: one scan of the tags, bounded by the input's size;
// nothing runs.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "ExactFileCopy.h"
#include "SndhHeader.h"

namespace {

using fuzzfile::check;

bool inside(const SndhText& text, const uint8_t* bytes, size_t size) {
    return text.length == 0 || (text.length > 0 && text.bytes >= bytes && text.bytes + text.length <= bytes + size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> file;
    if (data[0] & 1) {
        file.assign(data + 1, data + size);
    } else {
        const size_t codeStart = SNDH_TAGS_OFFSET + (size - 1);
        for (size_t slot = 0; slot < 3; slot++) {
            const size_t displacement = codeStart + 2 * slot - (4 * slot + 2);
            file.push_back(0x60);
            file.push_back(0x00);
            file.push_back(static_cast<uint8_t>(displacement >> 8));
            file.push_back(static_cast<uint8_t>(displacement));
        }
        for (char c : {'S', 'N', 'D', 'H'}) file.push_back(static_cast<uint8_t>(c));
        file.insert(file.end(), data + 1, data + size);
        for (int i = 0; i < 3; i++) file.push_back(0x4E), file.push_back(0x75);
    }
    const fuzzfile::ExactFileCopy copy(file);
    if (!copy.bytes) return 0;
    const uint8_t* const bytes = copy.bytes;
    const yms32 fileSize = copy.size;

    SndhHeader header;
    const char* error = decodeSndhHeader(bytes, fileSize, header);
    if (!error) {
        check(probeSndh(bytes, fileSize));
        check(header.initOffset >= 0 && header.initOffset < fileSize);
        check(header.playOffset >= 0 && header.playOffset < fileSize);
        check(header.exitOffset >= -1 && header.exitOffset < fileSize);
        check(header.tagBound <= fileSize && header.tagEnd <= header.tagBound);
        check(header.trackCount >= 1 && header.trackCount <= SNDH_MAX_TRACKS);
        check(header.defaultTrack >= 1 && header.defaultTrack <= header.trackCount);
        check(header.rateHz >= 1 && header.rateHz <= SNDH_MAX_RATE_HZ);
        const SndhText texts[] = {header.title, header.composer, header.ripper, header.converter, header.year};
        for (const SndhText& text : texts) check(inside(text, bytes, file.size()));
        for (yms32 track = 0; track < SNDH_MAX_TRACKS; track++) {
            check(inside(header.trackNames[track], bytes, file.size()));
            check(inside(header.trackFlags[track], bytes, file.size()));
            check(header.durationMs[track] >= 0);
        }
        for (yms32 track = 1; track <= header.trackCount; track++)
            check(inside(header.flagsOf(track), bytes, file.size()));
    } else {
        check(error[0] != 0);
    }
    return 0;
}
