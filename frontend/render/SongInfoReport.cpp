#include "SongInfoReport.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "../common/AtariCharset.h"
#include "../common/SongCharset.h"
#include "SongTracks.h"
#include "songHandle.h"

namespace {

const int32_t SECONDS_PER_MINUTE = 60;
const uint32_t MS_PER_SECOND = 1000;

// The facts beyond SongInfo, by their names in songGetMetadata; --info
// shows each only when the song has it, so today's register dumps and
// sample songs list what they always did.
const char* const SONG_FACT_KEYS[] = {"year",  "ripper",     "converter", "timer",
                                      "rate",  "flags",      "unemulated", "machine"};

// The control characters JSON writes as a backslash and a letter, and their letters.
const char JSON_ESCAPED[] = "\b\f\n\r\t";
const char JSON_ESCAPE_LETTERS[] = "bfnrt";

bool isControlByte(unsigned char byte) { return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F); }

void printInfoText(const char* key, const char* text) {
    printf("%s: ", key);
    printEscapedText(stdout, text);
    putchar('\n');
}

// A song text in the song's character set: ".ay" texts (Latin-1) as UTF-8,
// the control bytes escaped; other kinds' bytes as they are.
void printSongText(SongCharset charset, const char* key, const char* text) {
    if (charset == SongCharset::AtariSt) {
        printInfoText(key, text);
        return;
    }
    printf("%s: ", key);
    for (const char* cursor = text ? text : ""; *cursor; ++cursor) {
        const unsigned char byte = static_cast<unsigned char>(*cursor);
        if (isControlByte(byte)) {
            printf("\\x%02X", byte);
        } else {
            char encoded[4];
            fwrite(encoded, 1, atarist::encodeUtf8(char32_t(byte), encoded), stdout);
        }
    }
    putchar('\n');
}

void printInfoBlock(SongHandle song) {
    SongInfo info;
    songGetInfo(song, &info);
    const SongCharset charset = charsetOfType(info.type);
    printSongText(charset, "name", info.name);
    printSongText(charset, "author", info.author);
    printSongText(charset, "comment", info.comment);
    printInfoText("type", info.type);
    printInfoText("player", info.player);
    printf("duration: %d:%02d\n", int(info.durationSec / SECONDS_PER_MINUTE),
           int(info.durationSec % SECONDS_PER_MINUTE));
    printf("durationMs: %d\n", int(info.durationMs));
    const int32_t trackCount = songGetTrackCount(song);
    if (listsTracks(song)) {
        printf("track: %d\ntracks: %d\n", int(songGetTrack(song)), int(trackCount));
        for (int32_t track = 1; track <= trackCount; ++track) {
            const uint32_t ms = songGetTrackDurationMs(song, track);
            const uint32_t seconds = ms / MS_PER_SECOND;
            // "track N: DURATION", then " - NAME" where the file names its tracks.
            char label[32];
            snprintf(label, sizeof label, "track %d", int(track));
            char duration[64];
            if (ms == 0) {
                snprintf(duration, sizeof duration, "unknown");
            } else {
                snprintf(duration, sizeof duration, "%u:%02u (%u ms)", unsigned(seconds / SECONDS_PER_MINUTE),
                         unsigned(seconds % SECONDS_PER_MINUTE), unsigned(ms));
            }
            const char* name = songGetTrackName(song, track);
            if (*name) {
                const std::string line = std::string(duration) + " - " + name;
                printSongText(charset, label, line.c_str());
            } else {
                printf("%s: %s\n", label, duration);
            }
        }
    }
    for (const char* key : SONG_FACT_KEYS) {
        const char* text = songGetMetadata(song, key);
        if (*text) {
            printInfoText(key, text);
        }
    }
}

// Writes UTF-8 text as a JSON string: the quote and the backslash are
// escaped, and the control characters (Atari ST texts in UTF-8 hold none;
// a Latin-1 text may hold CR LF).
void printJsonUtf8(const std::string& text) {
    putchar('"');
    for (const char byte : text) {
        const unsigned char code = static_cast<unsigned char>(byte);
        if (byte == '"' || byte == '\\') {
            putchar('\\');
            putchar(byte);
        } else if (code < 0x20 || code == 0x7F) {
            // JSON's one-letter escapes where it has them.
            const char* const letter = strchr(JSON_ESCAPED, byte);
            if (byte != '\0' && letter) {
                putchar('\\');
                putchar(JSON_ESCAPE_LETTERS[letter - JSON_ESCAPED]);
            } else {
                printf("\\u%04x", code);
            }
        } else {
            putchar(byte);
        }
    }
    putchar('"');
}

// A song text, in the song's character set, as a JSON string of its
// Unicode characters.
void printJsonSongText(const char* key, const char* text, SongCharset charset = SongCharset::AtariSt) {
    printf(",\"%s\":", key);
    printJsonUtf8(songTextToUtf8(charset, text));
}

// Paths and messages are bytes of no known encoding: each byte becomes
// the code point of its number (so bytes above 0x7F are two UTF-8 bytes),
// and the control bytes are escaped, which keeps every line valid JSON.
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
        const SongCharset charset = charsetOfType(info.type);
        printJsonSongText("name", info.name, charset);
        printJsonSongText("author", info.author, charset);
        printJsonSongText("comment", info.comment, charset);
        printJsonSongText("type", info.type);
        printJsonSongText("player", info.player);
        printf(",\"durationMs\":%d,\"seekable\":%s", int(info.durationMs),
               songIsSeekable(song) ? "true" : "false");
        const int32_t trackCount = songGetTrackCount(song);
        printf(",\"track\":%d,\"tracks\":[", int(songGetTrack(song)));
        for (int32_t track = 1; track <= trackCount; ++track) {
            printf("%s{\"durationMs\":%u", track > 1 ? "," : "", unsigned(songGetTrackDurationMs(song, track)));
            // The kinds that name their tracks (".ay") give each its name.
            if (isAyType(info.type)) {
                printf(",\"name\":");
                printJsonUtf8(songTextToUtf8(charset, songGetTrackName(song, track)));
            }
            putchar('}');
        }
        putchar(']');
        printJsonSongText("year", songGetMetadata(song, "year"));
        printJsonSongText("ripper", songGetMetadata(song, "ripper"));
        printJsonSongText("converter", songGetMetadata(song, "converter"));
        printJsonSongText("timer", songGetMetadata(song, "timer"));
        // The rate is decimal digits or empty; no rate is null.
        const char* rate = songGetMetadata(song, "rate");
        if (*rate) {
            printf(",\"rateHz\":%lu", strtoul(rate, nullptr, 10));
        } else {
            printf(",\"rateHz\":null");
        }
        printJsonSongText("flags", songGetMetadata(song, "flags"));
        printJsonSongText("unemulated", songGetMetadata(song, "unemulated"));
        printJsonSongText("machine", songGetMetadata(song, "machine"));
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
        if (song && options.machine) {
            songSetMachine(song, options.machine);
        }
        if (song && options.panning) {
            songSetPanning(song, options.panning);
        }
        if (!song) {
            fprintf(stderr, "chiptoon-render: out of memory\n");
            return 1;
        }
        const bool loaded = songLoadFile(song, loadablePath(songPath)) != 0;
        // The listing so far goes out before any message, in order.
        fflush(stdout);
        if (!loaded) {
            fprintf(stderr, "Error in loading file %s: %s\n", songPath, songGetLastError(song));
        }
        const bool trackChosen = loaded && selectAskedTrack(song, options.track, songPath);
        anyFailed = anyFailed || !trackChosen;
        const std::string noTrack = "no track " + std::to_string(options.track);
        if (options.json) {
            printJsonLine(song, songPath,
                          trackChosen ? nullptr : loaded ? noTrack.c_str() : songGetLastError(song));
        } else if (trackChosen) {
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
