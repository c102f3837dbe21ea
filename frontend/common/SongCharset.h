// Which character set a song's texts are in, by its kind: the Atari ST's
// for SNDH and YM files, Latin-1 for ".ay" files (AY.md 1.6), and their
// conversion to UTF-8 for the panel, --info and --json (the C interface
// keeps the bytes). Header-only and constant.
#ifndef CHIPTOON_SONGCHARSET_H
#define CHIPTOON_SONGCHARSET_H

#include <stdint.h>
#include <string.h>

#include <string>

#include "AtariCharset.h"

enum class SongCharset { AtariSt, Latin1 };

// The type texts of ".ay" songs (songGetMetadata "type").
inline bool isAyType(const char* type) {
    return type && (strcmp(type, "ZX AY") == 0 || strcmp(type, "CPC AY") == 0);
}

inline SongCharset charsetOfType(const char* type) {
    return isAyType(type) ? SongCharset::Latin1 : SongCharset::AtariSt;
}

// The code point of one byte: Latin-1 bytes are their own code points.
inline char32_t codePointIn(SongCharset charset, uint8_t byte) {
    return charset == SongCharset::Latin1 ? char32_t(byte) : atarist::codePoint(byte);
}

// The UTF-8 of a NUL-terminated text (a null pointer gives "").
inline std::string songTextToUtf8(SongCharset charset, const char* text) {
    if (charset == SongCharset::AtariSt) return atarist::toUtf8(text);
    std::string out;
    if (!text) return out;
    char encoded[4];
    for (const char* p = text; *p; p++) out.append(encoded, atarist::encodeUtf8(char32_t(uint8_t(*p)), encoded));
    return out;
}

#endif
