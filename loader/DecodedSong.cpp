/*
 * Starts a new song's texts as empty strings, never null.
 */
#include "DecodedSong.h"

namespace {
// Static storage shared by songs; must not be freed.
const char EMPTY_TEXT[] = "";
}

DecodedSong::DecodedSong()
    : name(EMPTY_TEXT), author(EMPTY_TEXT), comment(EMPTY_TEXT), type(EMPTY_TEXT), player(EMPTY_TEXT) {}
