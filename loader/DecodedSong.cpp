#include "DecodedSong.h"

#include <stdlib.h>
#include <string.h>

namespace {
const char EMPTY_TEXT[] = "";
}

DecodedSong::DecodedSong()
    : name(EMPTY_TEXT), author(EMPTY_TEXT), comment(EMPTY_TEXT), type(EMPTY_TEXT), player(EMPTY_TEXT) {}

DecodedSong::~DecodedSong() {
    free(bytes);
    free(rowFrames);
    free(sampleList);
    free(blockList);
}

DecodedSong::DecodedSong(DecodedSong&& other) noexcept : DecodedSong() { *this = static_cast<DecodedSong&&>(other); }

// Every field is plain data, so a move is a byte swap: the other side
// leaves with this side's old memory and releases it.
DecodedSong& DecodedSong::operator=(DecodedSong&& other) noexcept {
    if (this != &other) {
        unsigned char held[sizeof(DecodedSong)];
        memcpy(held, static_cast<void*>(this), sizeof(DecodedSong));
        memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(DecodedSong));
        memcpy(static_cast<void*>(&other), held, sizeof(DecodedSong));
    }
    return *this;
}
