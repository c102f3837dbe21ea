// The ".ay" file decoder on any bytes. Odd first byte: the rest is the
// whole file. Even first byte: the rest follows "ZXAYEMUL", so that every
// input reaches the header, the song table and the blocks. The decoder must
// stay inside the bytes (the sanitizers watch), every view and block it
// gives must lie in the file (and every block in the Z80's 64 KiB), and the
// kind's decoder must give NUL-terminated texts whose UTF-8 form fits the
// length the conversion reports.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "AyFile.h"
#include "ExactFileCopy.h"
#include "KindDecoders.h"
#include "Latin1Text.h"

namespace {

using fuzzfile::check;

bool inside(const AyText& text, const uint8_t* bytes, yms32 size) {
    return text.length == 0 || (text.length > 0 && text.length <= AY_MAX_TEXT_LENGTH && text.bytes >= bytes &&
                                text.bytes + text.length <= bytes + size && !memchr(text.bytes, 0, size_t(text.length)));
}

bool recordInside(yms32 offset, yms32 need, yms32 size) {
    return offset == -1 || (offset >= 0 && int64_t(offset) + need <= size);
}

// The UTF-8 form of text, in a buffer of exactly the reported size.
void convert(const AyText& text) {
    const yms32 needed = latin1ToUtf8(text.bytes, text.length, nullptr, 0);
    check(needed >= text.length && needed <= 2 * text.length);
    std::vector<char> out(size_t(needed) + 1, 'x');
    check(latin1ToUtf8(text.bytes, text.length, out.data(), needed + 1) == needed);
    check(strlen(out.data()) == size_t(needed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> file;
    if (!(data[0] & 1)) {
        for (char c : {'Z', 'X', 'A', 'Y', 'E', 'M', 'U', 'L'}) file.push_back(uint8_t(c));
    }
    file.insert(file.end(), data + 1, data + size);
    const fuzzfile::ExactFileCopy copy(file);
    if (!copy.bytes) return 0;
    const uint8_t* const bytes = copy.bytes;
    const yms32 fileSize = copy.size;

    AyData ay;
    const char* error = decodeAyFile(bytes, fileSize, ay);
    if (error) {
        check(error[0] != 0);
        return 0;
    }
    check(probeAyFile(bytes, fileSize));
    check(ay.file == bytes && ay.fileSize == fileSize);
    check(ay.songCount >= 1 && ay.songCount <= AY_MAX_SONGS);
    check(ay.firstSong >= 0 && ay.firstSong < ay.songCount);
    check(recordInside(ay.songTableOffset, ay.songCount * AY_SONG_ENTRY_SIZE, fileSize) && ay.songTableOffset >= 0);
    check(recordInside(ay.specialPlayerOffset, 1, fileSize));
    check(inside(ay.author, bytes, fileSize) && inside(ay.misc, bytes, fileSize));
    convert(ay.author);
    convert(ay.misc);
    for (yms32 s = 0; s < ay.songCount; s++) {
        const AySong& song = ay.songs[s];
        check(inside(song.name, bytes, fileSize));
        convert(song.name);
        check(recordInside(song.dataOffset, AY_SONG_DATA_SIZE, fileSize));
        check(recordInside(song.pointsOffset, AY_POINTS_SIZE, fileSize));
        check(recordInside(song.blockListOffset, 2, fileSize));
        check(song.durationMs == (song.lengthFrames > 0 ? (int64_t(song.lengthFrames) + song.fadeFrames) * AY_MS_PER_FRAME : 0));
        check(song.loadedBlockCount >= 0 && song.loadedBlockCount <= song.blockCount);
        check(song.canStart() == (song.fault == nullptr));
        if (song.canStart()) check(song.loadedBlockCount > 0 && song.pointsOffset >= 0 && song.dataOffset >= 0);
        yms32 loaded = 0;
        for (yms32 k = 0; k < song.blockCount; k++) {
            const AyBlock block = ay.block(s, k);
            check(block.address != 0);
            if (!block.loads()) {
                check(block.length == 0);
                continue;
            }
            loaded++;
            check(block.length > 0 && block.length <= block.fileLength);
            check(int64_t(block.offset) + block.length <= fileSize);
            check(int64_t(block.address) + block.length <= AY_MEMORY_SIZE);
            // Touch the first and last byte, so the sanitizer checks the span.
            volatile uint8_t ends = bytes[block.offset] ^ bytes[block.offset + block.length - 1];
            (void)ends;
        }
        check(loaded == song.loadedBlockCount);
        check(!ay.block(s, song.blockCount).loads());
    }

    // The kind's decoder on the song's own copy.
    DecodedSong song;
    song.bytes.reset(static_cast<ymu8*>(malloc(size_t(fileSize))));
    if (!song.bytes) return 0;
    memcpy(song.bytes.get(), bytes, size_t(fileSize));
    song.byteCount = fileSize;
    const char* kindError = decodeAy(song);
    check(kindError == ay.songs[ay.firstSong].fault);
    if (!kindError) {
        check(song.facts.kind == SongKind::Ay && song.facts.frameRate == AY_FRAME_RATE_HZ);
        const char* const texts[] = {song.name, song.author, song.comment, song.type, song.player};
        for (const char* text : texts) check(text != nullptr && strlen(text) <= AY_MAX_TEXT_LENGTH);
    }
    return 0;
}
