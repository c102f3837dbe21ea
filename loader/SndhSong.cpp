// The SNDH kind: the header decoded into the song's facts, texts and
// payload. The program itself stays in the song's bytes for the engine.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "KindDecoders.h"
#include "SndhHeader.h"

namespace {

const char SNDH_TYPE_TEXT[] = "SNDH";
const char SNDH_PLAYER_TEXT[] = "Atari ST 68000 replay";
const char UNKNOWN_TEXT[] = "Unknown";
// Decimal of a rate up to SNDH_MAX_RATE_HZ, and its NUL.
const yms32 RATE_TEXT_SIZE = 12;

const char* timerNameOf(SndhTimer timer) {
    switch (timer) {
        case SNDH_TIMER_A: return "A";
        case SNDH_TIMER_B: return "B";
        case SNDH_TIMER_D: return "D";
        case SNDH_TIMER_VBL: return "VBL";
        case SNDH_TIMER_C:
        case SNDH_TIMER_NONE: break;  // no tag plays from Timer C at 50 Hz
    }
    return "C";
}

// Appends text and its NUL at next, returning where the copy starts.
const char* keepText(const SndhText& text, char*& next) {
    char* start = next;
    if (text.length > 0) memcpy(start, text.bytes, static_cast<size_t>(text.length));
    start[text.length] = '\0';
    next += text.length + 1;
    return start;
}

}  // namespace

bool probeSndhKind(const ymu8* bytes, yms32 size) { return probeSndh(bytes, size); }

const char* decodeSndh(DecodedSong& song) {
    SndhData& sndh = song.payload.emplace<SndhData>();
    SndhHeader& header = sndh.header;
    if (const char* message = decodeSndhHeader(song.bytes.get(), song.byteCount, header)) return message;

    const SndhText* const texts[] = {&header.title, &header.composer, &header.ripper, &header.converter,
                                     &header.year};
    size_t textBytes = RATE_TEXT_SIZE;
    for (const SndhText* text : texts) textBytes += static_cast<size_t>(text->length) + 1;
    for (yms32 track = 1; track <= header.trackCount; track++)
        textBytes += static_cast<size_t>(header.flagsOf(track).length) + 1;
    song.textList.reset(static_cast<char*>(malloc(textBytes)));
    if (!song.textList) return "MALLOC Error";

    char* next = song.textList.get();
    const char* title = keepText(header.title, next);
    const char* composer = keepText(header.composer, next);
    sndh.ripper = keepText(header.ripper, next);
    sndh.converter = keepText(header.converter, next);
    sndh.year = keepText(header.year, next);
    for (yms32 track = 1; track <= SNDH_MAX_TRACKS; track++)
        sndh.trackFlags[track - 1] = track <= header.trackCount ? keepText(header.flagsOf(track), next) : "";
    snprintf(next, RATE_TEXT_SIZE, "%d", static_cast<int>(header.rateHz));
    sndh.rateText = next;
    sndh.timerName = timerNameOf(header.timer);

    song.name = header.title.empty() ? UNKNOWN_TEXT : title;
    song.author = header.composer.empty() ? UNKNOWN_TEXT : composer;
    song.comment = "";
    song.type = SNDH_TYPE_TEXT;
    song.player = SNDH_PLAYER_TEXT;

    // The song's own frames are the default track's PLAY calls, as far as
    // the header tells them; the engine reports each track's own duration.
    const yms32 defaultIndex = header.defaultTrack - 1;
    const yms64 defaultFrames = header.durationSource == SNDH_DURATION_TIME
                                    ? yms64(header.durationValue[defaultIndex]) * header.rateHz
                                    : yms64(header.durationValue[defaultIndex]);
    song.facts.kind = SongKind::Sndh;
    song.facts.frameRate = header.rateHz;
    song.facts.frameCount = defaultFrames <= 0x7FFFFFFF ? static_cast<yms32>(defaultFrames) : 0;
    song.facts.loopFrame = 0;
    // Seeking re-runs the program from INIT.
    song.facts.seekable = true;
    return nullptr;
}
