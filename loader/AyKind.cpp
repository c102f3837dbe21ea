// The ".ay" kind: the file decoded into the song's facts, texts and
// payload. The Z80 code and data stay in the song's bytes for the engine.
#include <stdlib.h>
#include <string.h>

#include "AyFile.h"
#include "KindDecoders.h"

namespace {

const char UNKNOWN_TEXT[] = "Unknown";
const char SPECTRUM_PLAYER_TEXT[] = "ZX Spectrum Z80 replay";
const char CPC_PLAYER_TEXT[] = "Amstrad CPC Z80 replay";
// Bytes up to this one are trimmed from both ends of a shown text, and
// these whole texts mean "unknown" (libgme's rules, AY.md §1.6).
const ymu8 TRIMMED_UP_TO = 0x20;
const char* const UNKNOWN_MARKS[] = {"?", "<?>", "< ? >"};

// Appends text, trimmed, and its NUL at next, returning where the copy starts.
const char* keepTrimmed(const AyText& text, char*& next) {
    const ymu8* start = text.bytes;
    yms32 length = text.length;
    while (length > 0 && start[0] <= TRIMMED_UP_TO) start++, length--;
    while (length > 0 && start[length - 1] <= TRIMMED_UP_TO) length--;
    char* copy = next;
    if (length > 0) memcpy(copy, start, static_cast<size_t>(length));
    copy[length] = '\0';
    next += length + 1;
    return copy;
}

// True when a shown text says nothing: empty or one of the unknown marks.
bool saysUnknown(const char* text) {
    if (text[0] == '\0') return true;
    for (const char* mark : UNKNOWN_MARKS) {
        if (strcmp(text, mark) == 0) return true;
    }
    return false;
}

}  // namespace

bool probeAyKind(const ymu8* bytes, yms32 size) { return probeAyFile(bytes, size); }

const char* decodeAy(DecodedSong& song) {
    AyData& ay = song.payload.emplace<AyData>();
    if (const char* message = decodeAyFile(song.bytes.get(), song.byteCount, ay)) return message;

    size_t textBytes = static_cast<size_t>(ay.author.length) + 1 + static_cast<size_t>(ay.misc.length) + 1;
    for (yms32 index = 0; index < ay.songCount; index++)
        textBytes += static_cast<size_t>(ay.songs[index].name.length) + 1;
    song.textList.reset(static_cast<char*>(malloc(textBytes)));
    if (!song.textList) return "MALLOC Error";
    char* next = song.textList.get();
    ay.authorText = keepTrimmed(ay.author, next);
    ay.miscText = keepTrimmed(ay.misc, next);
    for (yms32 index = 0; index < ay.songCount; index++)
        ay.songs[index].nameText = keepTrimmed(ay.songs[index].name, next);

    const AySong& first = ay.songs[ay.firstSong];
    song.name = saysUnknown(first.nameText) ? UNKNOWN_TEXT : first.nameText;
    song.author = saysUnknown(ay.authorText) ? UNKNOWN_TEXT : ay.authorText;
    song.comment = saysUnknown(ay.miscText) ? "" : ay.miscText;
    song.type = ayTypeText(ay.machine);
    song.player = ay.machine == AY_MACHINE_CPC ? CPC_PLAYER_TEXT : SPECTRUM_PLAYER_TEXT;

    // The song's frames are the default song's length and fade, 0 when
    // unknown; each song's own duration is in its entry.
    song.facts.kind = SongKind::Ay;
    song.facts.frameRate = AY_FRAME_RATE_HZ;
    song.facts.frameCount = first.lengthFrames > 0 ? first.lengthFrames + first.fadeFrames : 0;
    song.facts.loopFrame = 0;
    // Seeking re-runs the program from its start, as for SNDH.
    song.facts.seekable = true;
    // A file whose default song cannot start has nothing to play at load;
    // another song's fault is met when that song is chosen.
    return first.fault;
}
