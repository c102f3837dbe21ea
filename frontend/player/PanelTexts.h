// What the panel writes for a song, apart from curses: its texts as
// characters one column each, the kind field with the track, the comment
// field's year, the duration, the track keys and their help line.
// Header-only, so that the tests check it without a terminal.
#ifndef CHIPTOON_PANELTEXTS_H
#define CHIPTOON_PANELTEXTS_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <string>

#include "../common/AtariCharset.h"
#include "../common/SongCharset.h"

namespace panel {

// Characters that the ST shows in one cell but Unicode gives two (the
// clock and the bell), and the one-column signs that stand for them.
struct NarrowStandIn {
    wchar_t wide;
    wchar_t narrow;
};
constexpr NarrowStandIn NARROW_STAND_INS[] = {
    {0x1F552, 0x25F7},  // clock face three o'clock: white circle with upper right quadrant
    {0x1F514, 0x237E},  // bell: bell symbol
};

// One column for a character, as the terminal's locale counts it.
inline bool takesOneColumn(wchar_t character) { return wcwidth(character) == 1; }

// The character that shows one byte of a song text (the Atari ST's
// character set unless told) in one column: its Unicode character, else a
// narrow stand-in, else U+FFFD, else '?' (a locale without them, such as
// C). Never a control, so a text cannot drive the terminal.
inline wchar_t cellFor(uint8_t byte, SongCharset charset = SongCharset::AtariSt) {
    const wchar_t character = wchar_t(codePointIn(charset, byte));
    if (takesOneColumn(character)) {
        return character;
    }
    for (const NarrowStandIn& standIn : NARROW_STAND_INS) {
        if (standIn.wide == character && takesOneColumn(standIn.narrow)) {
            return standIn.narrow;
        }
    }
    const wchar_t replacement = wchar_t(atarist::REPLACEMENT);
    return takesOneColumn(replacement) ? replacement : L'?';
}

// A song text of the Atari ST character set, one character per byte: the
// panel's texts keep their widths in columns, one column a byte.
inline std::wstring cellsOf(const char* text, SongCharset charset = SongCharset::AtariSt) {
    std::wstring cells;
    for (const char* cursor = text ? text : ""; *cursor; ++cursor) {
        cells.push_back(cellFor(uint8_t(*cursor), charset));
    }
    return cells;
}

// The kind field: the type text, " STE" after it for a tune that used
// the STE's sound (DMA or microwire), and for songs of several tracks the
// one playing ("SNDH STE  track 2/6"). Two trailing blanks wipe what a
// longer track number left.
inline std::string kindField(const char* type, int32_t track, int32_t trackCount, bool steSound = false) {
    std::string field = type ? type : "";
    if (steSound) {
        field += " STE";
    }
    if (trackCount > 1) {
        field += "  track " + std::to_string(track) + "/" + std::to_string(trackCount) + "  ";
    }
    return field;
}

// The comment field: the comment, or the year when there is no comment.
inline const char* commentField(const char* comment, const char* year) {
    return comment && *comment ? comment : year ? year : "";
}

// The duration field, "%2d:%02d"; "--:--" for an SNDH or ".ay" track whose
// length the file does not give, which plays on until stopped.
inline std::string durationField(const char* type, int32_t durationMs) {
    const int32_t SECONDS_PER_MINUTE = 60;
    const int32_t MS_PER_SECOND = 1000;
    if (durationMs == 0 && type && (strcmp(type, "SNDH") == 0 || isAyType(type))) {
        return "--:--";
    }
    const int32_t seconds = durationMs / MS_PER_SECOND;
    char field[16];
    snprintf(field, sizeof field, "%2d:%02d", int(seconds / SECONDS_PER_MINUTE), int(seconds % SECONDS_PER_MINUTE));
    return field;
}

// The track a key chooses in a song of trackCount tracks now playing
// track: 1 to 9 that track, < the previous, > the next. 0 when the key
// chooses none: not a track key, a song of one track, a track past the
// last, or none before the first or after the last.
inline int32_t trackForKey(int key, int32_t track, int32_t trackCount) {
    if (trackCount <= 1) {
        return 0;
    }
    int32_t chosen = 0;
    if (key >= '1' && key <= '9') {
        chosen = key - '0';
    } else if (key == '<') {
        chosen = track - 1;
    } else if (key == '>') {
        chosen = track + 1;
    }
    return chosen >= 1 && chosen <= trackCount ? chosen : 0;
}

// Where a help line goes in the panel, and its text.
struct HelpLine {
    int column;
    std::string text;
};

// The seek help of songs with one track, as it always was.
inline HelpLine seekHelp() { return {27, "|   n - <<   |   m - >>   | "}; }

// Row 10 for songs of several tracks: the track keys after the seek help
// when the song seeks, alone otherwise; centred between the borders.
inline HelpLine trackHelp(int32_t trackCount, bool withSeek) {
    const int PANEL_COLUMNS = 80;
    const int32_t LAST_DIGIT_KEY = 9;
    const int32_t lastKey = trackCount < LAST_DIGIT_KEY ? trackCount : LAST_DIGIT_KEY;
    std::string text = withSeek ? "|   n - <<   |   m - >>   " : "";
    text += "| 1-" + std::to_string(lastKey) + " - track | < - previous | > - next |";
    return {(PANEL_COLUMNS - int(text.size())) / 2, text};
}

}  // namespace panel

#endif
