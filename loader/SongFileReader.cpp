#include "SongFileReader.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

const char* const NOT_FOUND = "File not Found";
const char* const NO_MEMORY = "MALLOC Error";
const char* const CORRUPTED = "File is corrupted.";
const size_t FIRST_STREAM_CAPACITY = 64 << 10;

// A file that seeks: its size first, then one read.
const char* readSeekable(FILE* file, ymu8*& bytes, yms32& size) {
    long length = -1;
    if (fseek(file, 0, SEEK_END) == 0) length = ftell(file);
    if (length < 0 || fseek(file, 0, SEEK_SET) != 0) return CORRUPTED;
    // Sizes are signed 32-bit throughout; such a buffer cannot be held.
    if (length > 0x7FFFFFFFL) return NO_MEMORY;
    size = static_cast<yms32>(length);
    // One byte at least, so an empty file reaches the size checks.
    bytes = static_cast<ymu8*>(malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (!bytes) return NO_MEMORY;
    if (fread(bytes, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size)) {
        free(bytes);
        bytes = nullptr;
        return CORRUPTED;
    }
    return nullptr;
}

// A pipe, terminal or socket: read until the end in a growing buffer that
// may hold one byte more than the limit, so an overlong stream is seen.
const char* readStream(FILE* file, ymu8*& bytes, yms32& size) {
    const size_t limit = static_cast<size_t>(MAX_STREAMED_SONG_BYTES);
    size_t capacity = 0;
    size_t length = 0;
    ymu8* buffer = nullptr;
    for (;;) {
        if (length == capacity) {
            if (capacity > limit) {
                free(buffer);
                return NO_MEMORY;
            }
            size_t grown = capacity ? capacity * 2 : FIRST_STREAM_CAPACITY;
            if (grown > limit + 1) grown = limit + 1;
            ymu8* larger = static_cast<ymu8*>(realloc(buffer, grown));
            if (!larger) {
                free(buffer);
                return NO_MEMORY;
            }
            buffer = larger;
            capacity = grown;
        }
        const size_t got = fread(buffer + length, 1, capacity - length, file);
        length += got;
        if (got == 0 || length < capacity) {
            if (ferror(file)) {
                free(buffer);
                return CORRUPTED;
            }
            if (feof(file)) break;
        }
    }
    bytes = buffer;
    size = static_cast<yms32>(length);
    return nullptr;
}

}  // namespace

const char* readSongFile(const char* path, ymu8*& bytes, yms32& size) {
    bytes = nullptr;
    size = 0;
    FILE* file = path ? fopen(path, "rb") : nullptr;
    if (!file) return NOT_FOUND;
    struct stat status;
    const char* problem = NOT_FOUND;
    if (fstat(fileno(file), &status) == 0 && !S_ISDIR(status.st_mode)) {
        const bool seekable = S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
        problem = seekable ? readSeekable(file, bytes, size) : readStream(file, bytes, size);
    }
    fclose(file);
    return problem;
}
