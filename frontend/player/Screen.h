// The player's fixed 80 x 13 curses panel: song texts, duration, elapsed
// time, play status, loop setting and key help, centred in the terminal.
#ifndef CHIPTOON_SCREEN_H
#define CHIPTOON_SCREEN_H

#include <stdint.h>

#include "songHandle.h"

enum {
    PANEL_COLUMNS = 80,
    PANEL_ROWS = 13,
};

enum ScreenOpenStatus {
    SCREEN_OPENED,
    // The terminal is smaller than the panel: curses is closed again and
    // the sizes have been printed.
    SCREEN_TOO_SMALL,
};

// What the panel shows of the loaded song. The texts are borrowed from
// the song object, as SongInfo's.
struct PanelSong {
    SongInfo info;
    // Shown in the comment field when the song has no comment.
    const char* year;
    // The track playing, from 1, of trackCount; one track shows no number.
    int32_t track;
    int32_t trackCount;
    // The tune has used the STE's sound (songGetMetadata "stesound").
    bool steSound;
};

// Reads the panel's facts of the song loaded in the handle.
PanelSong panelSongOf(SongHandle song);

// The screen row and column of the panel's top-left corner.
struct PanelOrigin {
    uint32_t top;
    uint32_t left;
};

// Starts curses and centres the panel in the terminal: origin is set when
// the panel fits.
ScreenOpenStatus screenOpen(PanelOrigin& origin);
// Gives the terminal back in its normal mode.
void screenClose(void);
// Border, rule lines, labels and key help; showTime adds the time and
// duration labels and the seek help, several tracks the track keys' help.
void screenDrawFrame(const PanelOrigin& origin, bool showTime, int32_t trackCount);
// The path and the five song texts (the Atari ST's characters in
// Unicode), and with showTime the duration.
void screenShowSong(const PanelOrigin& origin, const PanelSong& song, const char* path, bool showTime);
// After a change of track, or of the STE's sound being used: the kind
// field and, with showTime, the duration.
void screenShowTrack(const PanelOrigin& origin, const PanelSong& song, bool showTime);
// Elapsed time in whole seconds.
void screenShowTime(const PanelOrigin& origin, int32_t seconds);
// Texts of the status and repeat fields; they appear at the next refresh.
void screenShowStatus(const PanelOrigin& origin, const char* text);
void screenShowRepeat(const PanelOrigin& origin, const char* text);

#endif
