#include "SongInfoReport.h"

#include <stdio.h>

#include "songHandle.h"

namespace {

const int32_t SECONDS_PER_MINUTE = 60;

bool isControlByte(unsigned char byte) { return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F); }

void printInfoText(const char* key, const char* text) {
    printf("%s: ", key);
    printEscapedText(stdout, text);
    putchar('\n');
}

void printInfoBlock(SongHandle song) {
    SongInfo info;
    songGetInfo(song, &info);
    printInfoText("name", info.name);
    printInfoText("author", info.author);
    printInfoText("comment", info.comment);
    printInfoText("type", info.type);
    printInfoText("player", info.player);
    printf("duration: %d:%02d\n", int(info.durationSec / SECONDS_PER_MINUTE),
           int(info.durationSec % SECONDS_PER_MINUTE));
    printf("durationMs: %d\n", int(info.durationMs));
}

// Song texts are bytes of no known encoding: each byte becomes the code
// point of its number (so bytes above 0x7F are two UTF-8 bytes), and the
// control bytes are escaped, which keeps every line valid JSON.
void printJsonString(const char* text) {
    putchar('"');
    for (const char* cursor = text ? text : ""; *cursor; ++cursor) {
        const unsigned char byte = static_cast<unsigned char>(*cursor);
        if (byte == '"' || byte == '\\') {
            putchar('\\');
            putchar(byte);
        } else if (isControlByte(byte)) {
            printf("\\u%04x", byte);
        } else if (byte < 0x80) {
            putchar(byte);
        } else {
            putchar(0xC0 | (byte >> 6));
            putchar(0x80 | (byte & 0x3F));
        }
    }
    putchar('"');
}

void printJsonField(const char* key, const char* text) {
    printf(",\"%s\":", key);
    printJsonString(text);
}

void printJsonLine(SongHandle song, const char* songPath, const char* error) {
    printf("{\"file\":");
    printJsonString(songPath);
    if (error) {
        printJsonField("error", error);
    } else {
        SongInfo info;
        songGetInfo(song, &info);
        printJsonField("name", info.name);
        printJsonField("author", info.author);
        printJsonField("comment", info.comment);
        printJsonField("type", info.type);
        printJsonField("player", info.player);
        printf(",\"durationMs\":%d,\"seekable\":%s", int(info.durationMs),
               songIsSeekable(song) ? "true" : "false");
    }
    printf("}\n");
}

}  // namespace

void printEscapedText(FILE* stream, const char* text) {
    for (const char* cursor = text ? text : ""; *cursor; ++cursor) {
        const unsigned char byte = static_cast<unsigned char>(*cursor);
        if (isControlByte(byte)) {
            fprintf(stream, "\\x%02X", byte);
        } else {
            putc(byte, stream);
        }
    }
}

int reportSongInfo(const RenderOptions& options) {
    const bool severalSongs = options.songCount > 1;
    bool anyFailed = false;
    bool blockPrinted = false;
    for (int i = 0; i < options.songCount; ++i) {
        const char* songPath = options.songPaths[i];
        // A fresh song object each time: nothing of one song can show in
        // the next one's report.
        SongHandle song = songCreate();
        if (!song) {
            fprintf(stderr, "chiptoon-render: out of memory\n");
            return 1;
        }
        const bool loaded = songLoadFile(song, loadablePath(songPath)) != 0;
        if (!loaded) {
            anyFailed = true;
            // The listing so far goes out before the message, in order.
            fflush(stdout);
            fprintf(stderr, "Error in loading file %s: %s\n", songPath, songGetLastError(song));
        }
        if (options.json) {
            printJsonLine(song, songPath, loaded ? nullptr : songGetLastError(song));
        } else if (loaded) {
            if (severalSongs) {
                if (blockPrinted) {
                    putchar('\n');
                }
                printInfoText("file", songPath);
            }
            printInfoBlock(song);
            blockPrinted = true;
        }
        songDestroy(song);
    }
    const bool written = fflush(stdout) == 0 && !ferror(stdout);
    return anyFailed || !written ? 1 : 0;
}
