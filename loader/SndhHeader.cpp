// Decoding an SNDH header: the entry branches, then one scan of the tag
// area that stops at "HDNS", at bytes that are no tag, or at the bound.
#include "SndhHeader.h"

#include <string.h>

const char* const SNDH_TOO_SHORT = "SNDH file too short";
const char* const SNDH_NOT_SNDH = "Not an SNDH file";
const char* const SNDH_INIT_NOT_DECODABLE = "SNDH init branch points outside the file";
const char* const SNDH_PLAY_NOT_DECODABLE = "SNDH play branch points outside the file";

namespace {

enum {
    INIT_SLOT = 0,
    EXIT_SLOT = 4,
    PLAY_SLOT = 8,
    OPCODE_BRA_W = 0x6000,
    OPCODE_BRA_MASK = 0xFF00,
    OPCODE_JMP_PC = 0x4EFA,
    OPCODE_NOP = 0x4E71,
    MS_PER_SECOND = 1000,
};

const char SNDH_MAGIC[4] = {'S', 'N', 'D', 'H'};

ymu32 word(const ymu8* bytes, yms64 at) { return (ymu32(bytes[at]) << 8) | bytes[at + 1]; }

// The offset an entry branch leads to, or -1 when it leads outside the file.
yms64 decodeEntry(const ymu8* bytes, yms64 size, yms64 slot) {
    yms64 at = slot;
    while (at + 2 <= size && word(bytes, at) == OPCODE_NOP) at += 2;
    if (at + 2 > size) return -1;
    const ymu32 opcode = word(bytes, at);
    yms64 target = at;  // no branch: the code starts at the slot itself
    if (opcode == OPCODE_BRA_W || opcode == OPCODE_JMP_PC) {
        if (at + 4 > size) return -1;
        const ymu32 displacement = word(bytes, at + 2);
        target = at + 2 + yms16(displacement);
        // A displacement of $8000 and up meant as unsigned (one PLAY branch
        // of the archive): taken when only that reading lands in the file.
        const yms64 unsignedTarget = at + 2 + yms64(displacement);
        if ((target < 0 || target >= size) && unsignedTarget < size) target = unsignedTarget;
    } else if ((opcode & OPCODE_BRA_MASK) == OPCODE_BRA_W) {
        target = at + 2 + yms8(opcode & 0xFF);
    }
    return target >= 0 && target < size ? target : -1;
}

bool isDigit(ymu8 c) { return c >= '0' && c <= '9'; }
bool isBlank(ymu8 c) { return c == ' ' || c == '\t'; }

SndhText trimmed(const ymu8* bytes, yms64 from, yms64 to) {
    while (from < to && isBlank(bytes[from])) from++;
    while (to > from && isBlank(bytes[to - 1])) to--;
    SndhText text;
    text.bytes = bytes + from;
    text.length = yms32(to - from);
    return text;
}

SndhText noText(const ymu8* bytes) {
    SndhText text;
    text.bytes = bytes;
    text.length = 0;
    return text;
}

// Table tags whose size depends on the track count, kept to be decoded
// once the scan has seen "##" and the timer.
struct TablePlace {
    yms64 at;  // offset of the table's first entry; -1 when absent
    yms32 entries;
};

// One pass over the tag area. Tables hold one entry per track: as "##"
// says, or assumedCount before "##" has been seen.
struct TagScan {
    const ymu8* bytes;
    yms64 size;
    yms64 bound;
    yms32 assumedCount;
    SndhHeader& out;
    yms64 at;
    bool countSeen;
    bool tableBeforeCount;
    TablePlace time;
    TablePlace frames;

    bool startsWith(const char* name) const {
        const yms64 length = yms64(strlen(name));
        return at + length <= bound && memcmp(bytes + at, name, size_t(length)) == 0;
    }

    // Offset of the NUL that ends the text at from, or -1 when none comes
    // before the bound.
    yms64 nulFrom(yms64 from) const {
        for (yms64 i = from; i < bound; i++)
            if (bytes[i] == 0) return i;
        return -1;
    }

    // A text tag's value; false when the scan must stop (no NUL before the
    // bound: the text runs up to it).
    bool text(yms64 from, SndhText& value) {
        const yms64 nul = nulFrom(from);
        value = trimmed(bytes, from, nul < 0 ? bound : nul);
        if (nul < 0) {
            at = bound;
            return false;
        }
        at = nul + 1;
        return true;
    }

    // A decimal number ended by NUL. False when the scan must stop; valid
    // is false for a malformed number, which the caller ignores.
    bool number(yms64 from, yms64 limit, bool& valid, yms64& value) {
        const yms64 nul = nulFrom(from);
        valid = nul > from;
        value = 0;
        for (yms64 i = from; valid && i < nul; i++) {
            valid = isDigit(bytes[i]);
            value = value * 10 + (bytes[i] - '0');
            if (value > limit) valid = false;
        }
        if (!valid) out.ignoredTagCount++;
        if (nul < 0) return false;
        at = nul + 1;
        return true;
    }

    yms32 tableCount() {
        if (!countSeen) tableBeforeCount = true;
        return countSeen ? out.trackCount : assumedCount;
    }

    // A table of tableCount entries of entrySize bytes at from. False (and
    // the tag ignored) when it runs past the bound.
    bool table(yms64 from, yms64 entrySize, TablePlace& place) {
        const yms32 entries = tableCount();
        const yms64 end = from + entrySize * entries;
        if (end > bound) {
            out.ignoredTagCount++;
            return false;
        }
        place.at = from;
        place.entries = entries;
        at = end;
        return true;
    }

    // A table of word offsets (counted from the tag's first byte) to
    // NUL-terminated strings: track names or flags. The tag ends after its
    // last string. False when the offsets themselves run past the bound.
    bool stringTable(SndhText* values) {
        const yms32 entries = tableCount();
        const yms64 tagStart = at;
        const yms64 offsets = at + 4;
        yms64 end = offsets + 2 * yms64(entries);
        if (end > bound) {
            out.ignoredTagCount++;
            return false;
        }
        for (yms32 i = 0; i < entries; i++) {
            const yms64 from = tagStart + word(bytes, offsets + 2 * i);
            if (from >= size) continue;  // an entry pointing outside the file is ignored
            yms64 nul = from;
            while (nul < size && bytes[nul] != 0) nul++;
            values[i] = trimmed(bytes, from, nul);
            const yms64 stringEnd = nul < size ? nul + 1 : size;
            if (stringEnd > end) end = stringEnd;
        }
        at = end;
        return true;
    }

    // One tag at `at`; false when the scan ends.
    bool tag() {
        if (startsWith("HDNS")) {
            out.endTagFound = true;
            at += 4;
            return false;
        }
        static const struct {
            const char* name;
            SndhText SndhHeader::*field;
        } TEXT_TAGS[] = {{"TITL", &SndhHeader::title},
                         {"COMM", &SndhHeader::composer},
                         {"RIPP", &SndhHeader::ripper},
                         {"CONV", &SndhHeader::converter},
                         {"YEAR", &SndhHeader::year}};
        for (const auto& textTag : TEXT_TAGS)
            if (startsWith(textTag.name)) return text(at + 4, out.*textTag.field);
        if (startsWith("##")) {
            // Exactly two digits; the NUL after them is optional.
            if (at + 4 <= bound && isDigit(bytes[at + 2]) && isDigit(bytes[at + 3])) {
                const yms32 count = (bytes[at + 2] - '0') * 10 + (bytes[at + 3] - '0');
                out.trackCount = count == 0 ? 1 : count;
                countSeen = true;
                at += 4;
                return true;
            }
            bool valid = false;
            yms64 ignored = 0;
            return number(at + 2, 0, valid, ignored);
        }
        if (startsWith("!#SN")) return stringTable(out.trackNames);
        if (startsWith("!#")) {
            bool valid = false;
            yms64 track = 0;
            const bool more = number(at + 2, SNDH_MAX_TRACKS, valid, track);
            if (valid) out.defaultTrack = yms32(track);
            return more;
        }
        if (startsWith("TIME")) return table(at + 4, 2, time);
        if (startsWith("FRMS")) return table(at + 4, 4, frames);
        if (startsWith("FLAG~")) {
            out.perTrackFlags = false;
            return text(at + 5, out.trackFlags[0]);
        }
        if (startsWith("FLAG")) {
            out.perTrackFlags = true;
            return stringTable(out.trackFlags);
        }
        static const struct {
            const char* name;
            SndhTimer timer;
        } TIMER_TAGS[] = {{"TA", SNDH_TIMER_A}, {"TB", SNDH_TIMER_B}, {"TC", SNDH_TIMER_C},
                          {"TD", SNDH_TIMER_D}, {"!V", SNDH_TIMER_VBL}};
        for (const auto& timerTag : TIMER_TAGS) {
            if (!startsWith(timerTag.name)) continue;
            bool valid = false;
            yms64 rate = 0;
            const bool more = number(at + 2, SNDH_MAX_RATE_HZ, valid, rate);
            if (valid) {
                out.timer = timerTag.timer;
                // A rate of 0 would never call PLAY.
                out.rateHz = rate == 0 ? SNDH_DEFAULT_RATE_HZ : yms32(rate);
            }
            return more;
        }
        out.stoppedAtUnknownBytes = true;
        return false;
    }

    void run() {
        at = SNDH_TAGS_OFFSET;
        for (;;) {
            while (at < bound && bytes[at] == 0) at++;  // NUL padding between tags
            if (at >= bound) break;
            if (!tag()) break;
        }
        out.tagEnd = yms32(at < bound ? at : bound);
    }
};

void resetFacts(SndhHeader& out, const ymu8* bytes) {
    out.endTagFound = false;
    out.stoppedAtUnknownBytes = false;
    out.ignoredTagCount = 0;
    out.title = out.composer = out.ripper = out.converter = out.year = noText(bytes);
    out.trackCount = 1;
    out.defaultTrack = 1;
    out.timer = SNDH_TIMER_NONE;
    out.rateHz = SNDH_DEFAULT_RATE_HZ;
    out.durationSource = SNDH_DURATION_NONE;
    for (yms32 i = 0; i < SNDH_MAX_TRACKS; i++) {
        out.durationValue[i] = 0;
        out.durationMs[i] = 0;
        out.trackNames[i] = noText(bytes);
        out.trackFlags[i] = noText(bytes);
    }
    out.perTrackFlags = false;
}

}  // namespace

bool SndhText::contains(char c) const {
    for (yms32 i = 0; i < length; i++)
        if (bytes[i] == ymu8(c)) return true;
    return false;
}

SndhText SndhHeader::flagsOf(yms32 track) const {
    if (track < 1 || track > trackCount) return noText(trackFlags[0].bytes);
    return trackFlags[perTrackFlags ? track - 1 : 0];
}

bool probeSndh(const ymu8* bytes, yms32 size) {
    return bytes && size >= SNDH_TAGS_OFFSET && memcmp(bytes + SNDH_MAGIC_OFFSET, SNDH_MAGIC, 4) == 0;
}

const char* decodeSndhHeader(const ymu8* bytes, yms32 size, SndhHeader& out) {
    if (!bytes || size < SNDH_TAGS_OFFSET) return SNDH_TOO_SHORT;
    if (!probeSndh(bytes, size)) return SNDH_NOT_SNDH;

    const yms64 init = decodeEntry(bytes, size, INIT_SLOT);
    if (init < 0) return SNDH_INIT_NOT_DECODABLE;
    const yms64 play = decodeEntry(bytes, size, PLAY_SLOT);
    if (play < 0) return SNDH_PLAY_NOT_DECODABLE;
    const yms64 exit = decodeEntry(bytes, size, EXIT_SLOT);
    out.initOffset = yms32(init);
    out.playOffset = yms32(play);
    out.exitOffset = yms32(exit);

    // Code starts at the lowest entry target past the magic; the tags end
    // there, "HDNS" or not.
    yms64 bound = size;
    const yms64 targets[] = {init, exit, play};
    for (yms64 target : targets)
        if (target >= SNDH_TAGS_OFFSET && target < bound) bound = target;
    out.tagBound = yms32(bound);

    TablePlace frames = {-1, 0}, time = {-1, 0};
    // One scan, its tables sized for count before "##" is seen; true when
    // that size was right (or never needed).
    auto scanWith = [&](yms32 count) {
        resetFacts(out, bytes);
        TagScan scan{bytes, size, bound, count, out, 0, false, false, {-1, 0}, {-1, 0}};
        scan.run();
        frames = scan.frames;
        time = scan.time;
        return !scan.tableBeforeCount || (scan.countSeen && out.trackCount == count);
    };
    if (!scanWith(1)) {
        // A table came before "##" (no file of the archive does this), so
        // its size was a guess. Each "##nn" in the tag area proposes a
        // count; the first whose scan meets a "##" that agrees is taken,
        // else the first scan stands.
        bool tried[SNDH_MAX_TRACKS + 1] = {};
        tried[1] = true;
        bool settled = false;
        for (yms64 at = SNDH_TAGS_OFFSET; at + 4 <= bound && !settled; at++) {
            if (bytes[at] != '#' || bytes[at + 1] != '#' || !isDigit(bytes[at + 2]) || !isDigit(bytes[at + 3]))
                continue;
            const yms32 count = (bytes[at + 2] - '0') * 10 + (bytes[at + 3] - '0');
            if (count == 0 || tried[count]) continue;
            tried[count] = true;
            settled = scanWith(count);
        }
        if (!settled) scanWith(1);
    }
    if (out.defaultTrack < 1 || out.defaultTrack > out.trackCount) out.defaultTrack = 1;

    if (frames.at >= 0) {
        out.durationSource = SNDH_DURATION_FRMS;
        for (yms32 i = 0; i < frames.entries && i < out.trackCount; i++) {
            const yms64 at = frames.at + 4 * yms64(i);
            out.durationValue[i] = (word(bytes, at) << 16) | word(bytes, at + 2);
            out.durationMs[i] = yms64(out.durationValue[i]) * MS_PER_SECOND / out.rateHz;
        }
    } else if (time.at >= 0) {
        out.durationSource = SNDH_DURATION_TIME;
        for (yms32 i = 0; i < time.entries && i < out.trackCount; i++) {
            out.durationValue[i] = word(bytes, time.at + 2 * yms64(i));
            out.durationMs[i] = yms64(out.durationValue[i]) * MS_PER_SECOND;
        }
    }
    return nullptr;
}
