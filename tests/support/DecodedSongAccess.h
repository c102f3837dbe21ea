// Tests' way into a decoded song's per-kind payload.
#ifndef CHIPTOON_TESTS_DECODEDSONGACCESS_H
#define CHIPTOON_TESTS_DECODEDSONGACCESS_H

#include <variant>

#include "DecodedSong.h"

// The payload of kind Data, or an empty one (null views, zero counts) when
// the song holds another, so that a check of a field fails on the wrong kind.
template <typename Data>
const Data& payloadOf(const DecodedSong& song) {
    static const Data none{};
    const Data* data = std::get_if<Data>(&song.payload);
    return data ? *data : none;
}

#endif
