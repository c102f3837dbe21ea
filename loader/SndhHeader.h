// The header of an SNDH file (an Atari ST 68000 program that plays music):
// its three entry branches and the tag area with the song's facts. Pure: it
// reads the unpacked bytes and touches nothing else.
#ifndef CHIPTOON_SNDHHEADER_H
#define CHIPTOON_SNDHHEADER_H

#include "ymTypes.h"

enum {
    SNDH_MAGIC_OFFSET = 12,
    SNDH_TAGS_OFFSET = 16,
    // "##" carries two decimal digits.
    SNDH_MAX_TRACKS = 99,
    SNDH_DEFAULT_RATE_HZ = 50,
    // A replay rate above this is taken as a malformed tag.
    SNDH_MAX_RATE_HZ = 100000,
};

// The interrupt the header asks PLAY to be called from.
enum SndhTimer {
    SNDH_TIMER_NONE,  // no timer tag: Timer C at 50 Hz is the format's default
    SNDH_TIMER_A,
    SNDH_TIMER_B,
    SNDH_TIMER_C,
    SNDH_TIMER_D,
    SNDH_TIMER_VBL,  // "!V": the vertical blank
};

// Where the track durations came from.
enum SndhDurationSource {
    SNDH_DURATION_NONE,
    SNDH_DURATION_TIME,  // seconds per track
    SNDH_DURATION_FRMS,  // PLAY calls per track
};

// A text of the header: a view into the decoded bytes (which must outlive
// it), in the Atari ST character set, blanks trimmed, no terminating NUL.
// Length 0 means absent or empty.
struct SndhText {
    const ymu8* bytes;
    yms32 length;

    bool empty() const { return length == 0; }
    // True when the text holds the byte c (a flag letter, say).
    bool contains(char c) const;
};

struct SndhHeader {
    // Entry points as offsets into the file, decoded from the branches at
    // 0, 4 and 8 before any code runs (INIT may overwrite them). initOffset
    // and playOffset always lie inside the file; exitOffset is -1 when the
    // exit branch points outside it.
    yms32 initOffset;
    yms32 exitOffset;
    yms32 playOffset;
    // Tags lie in [16, tagBound): the lowest entry target above 16, or the
    // file size.
    yms32 tagBound;
    // Where the tag scan stopped, and how: at "HDNS", at bytes that are no
    // tag (tolerated; code often follows directly), or at tagBound.
    yms32 tagEnd;
    bool endTagFound;
    bool stoppedAtUnknownBytes;
    // Tags that were malformed and ignored (non-digits in a number, a table
    // past the bound, ...).
    yms32 ignoredTagCount;

    SndhText title;
    SndhText composer;
    SndhText ripper;
    SndhText converter;
    SndhText year;  // free text ("1990", "198?/1999")

    yms32 trackCount;    // 1 .. SNDH_MAX_TRACKS; "##" or 1
    yms32 defaultTrack;  // 1 .. trackCount; "!#" or 1

    SndhTimer timer;
    yms32 rateHz;  // the timer tag's rate; SNDH_DEFAULT_RATE_HZ without one or for a rate of 0

    SndhDurationSource durationSource;  // FRMS is preferred when both are present
    // Per track (index 0 is track 1): the tag's raw value (seconds or PLAY
    // calls) and the duration in milliseconds; 0 = unknown or endless.
    ymu32 durationValue[SNDH_MAX_TRACKS];
    yms64 durationMs[SNDH_MAX_TRACKS];

    // Per-track names from "!#SN"; empty without the tag.
    SndhText trackNames[SNDH_MAX_TRACKS];
    // Flag letters per track: from "FLAG~" (the same for every track) or
    // the per-track "FLAG" table; empty without either.
    SndhText trackFlags[SNDH_MAX_TRACKS];
    bool perTrackFlags;

    // Flags of track (1 .. trackCount); empty for any other number.
    SndhText flagsOf(yms32 track) const;
};

// The messages of a header that cannot be read.
extern const char* const SNDH_TOO_SHORT;            // "SNDH file too short"
extern const char* const SNDH_NOT_SNDH;             // "Not an SNDH file"
extern const char* const SNDH_INIT_NOT_DECODABLE;   // "SNDH init branch points outside the file"
extern const char* const SNDH_PLAY_NOT_DECODABLE;   // "SNDH play branch points outside the file"

// True when bytes hold "SNDH" at offset 12 (after the three branches).
// An ICE-packed file is unpacked first; this does not look for "ICE!".
bool probeSndh(const ymu8* bytes, yms32 size);

// Decodes the header of the unpacked file into out. Null on success, else
// one of the messages above (out is then not valid). Missing "HDNS",
// unknown bytes and malformed tags are tolerated; the texts of out point
// into bytes.
const char* decodeSndhHeader(const ymu8* bytes, yms32 size, SndhHeader& out);

#endif
