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

// True unless the song is a Digi-Mix song ("MIX1" type text): decides
// whether time, duration and the seek help are drawn and seeking acts.
// Set once by the entry point before the screen opens.
extern bool timeDisplay;

// Starts curses; a terminal smaller than the panel closes it again, prints
// why and ends the process with status 0. Returns 0.
int32_t screenOpen(void);
// Gives the terminal back in its normal mode.
void screenClose(void);
// Border, rule lines, labels and key help.
void screenDrawFrame(void);
// The path and the five song texts, and the duration when time is shown.
void screenShowSong(const SongInfo* info, const char* path);
// Elapsed time in whole seconds.
void screenShowTime(int32_t seconds);
// Texts of the status and repeat fields; they appear at the next refresh.
void screenShowStatus(const char* text);
void screenShowRepeat(const char* text);

#endif
