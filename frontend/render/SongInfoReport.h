// --info: the texts and duration of one or more songs, as text blocks or
// as one JSON object per line.
#ifndef CHIPTOON_SONGINFOREPORT_H
#define CHIPTOON_SONGINFOREPORT_H

#include <stdio.h>

#include "RenderOptions.h"

// Loads and describes every song of the options; a song that fails is
// reported on standard error and the others are still listed. Returns the
// exit status: 1 when any song failed or standard output failed.
int reportSongInfo(const RenderOptions& options);

// Writes a song text with its control bytes (C0, DEL, C1) as \xNN, so it
// can neither break a line nor drive a terminal.
void printEscapedText(FILE* stream, const char* text);

#endif
