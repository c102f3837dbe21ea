// The SNDH header decoder: every tag from files the test builds, the entry
// branches, the missing and malformed cases the format tolerates, and every
// file of the SNDH sample (ICE ones unpacked first).
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "IceDepacker.h"
#include "SndhBuilding.h"
#include "SndhHeader.h"
#include "SampleFolder.h"
#include "TestSongs.h"

namespace {

using sndhbuilding::Bytes;
using sndhbuilding::SndhBuilder;

// SndhText is a pointer and a length into the file's bytes, without a NUL to rely on, so both go
// into the copy.
std::string str(const SndhText& t) { return std::string(reinterpret_cast<const char*>(t.bytes), size_t(t.length)); }
std::string text(const char* message) { return message ? message : "(none)"; }

// The decoded header together with the bytes it points into. The two must live and move together:
// moving a vector keeps its buffer, so returning a Decoded leaves the texts valid, but in a copy
// they would still point into the original's file.
struct Decoded {
    Bytes file;  // the texts point into it
    SndhHeader header;
    const char* error;
};

// Decodes d.file, not the argument. Callers often pass a temporary such as b.build(), which is
// gone after the call, while the texts in d.header are read later.
Decoded decode(const Bytes& file) {
    Decoded d;
    d.file = file;
    d.error = decodeSndhHeader(d.file.data(), int32_t(d.file.size()), d.header);
    return d;
}

// A file of the sample as the header decoder sees it: unpacked in place
// when Pack-Ice packed it. The depacker's error, or nullptr.
const char* unpackIfIcePacked(Bytes& file) {
    if (!isIcePacked(file.data(), int32_t(file.size()))) return nullptr;
    ymu8* unpacked = nullptr;
    int32_t unpackedSize = 0;
    const char* error = unpackIce(file.data(), int32_t(file.size()), unpacked, unpackedSize);
    if (!error) file.assign(unpacked, unpacked + unpackedSize);
    free(unpacked);
    return error;
}

// The shared start of most built headers: a title and a composer, 22 bytes of tags (4 + 5 and 4 +
// 9). end() is left to the caller, so that a test can add tags first or leave HDNS out.
SndhBuilder basicTags() {
    SndhBuilder b;
    b.text("TITL", "Tune").text("COMM", "Composer");
    return b;
}

}  // namespace

TEST(SndhHeader, ProbeWantsTheMagicAtTwelve) {
    const Bytes file = basicTags().end().build();
    EXPECT_TRUE(probeSndh(file.data(), int32_t(file.size())));
    EXPECT_FALSE(probeSndh(file.data(), 15));
    EXPECT_FALSE(probeSndh(nullptr, 0));
    Bytes moved = file;
    // One byte in front moves the magic to 13: it must be looked for at its place, not searched
    // for.
    moved.insert(moved.begin(), 0x00);
    EXPECT_FALSE(probeSndh(moved.data(), int32_t(moved.size())));
    Bytes lower = file;
    lower[12] = 's';
    EXPECT_FALSE(probeSndh(lower.data(), int32_t(lower.size())));
}

TEST(SndhHeader, DecodesEveryTagOfABuiltFile) {
    // Three tracks with a name each, a replay rate of 200 Hz, and FRMS counts of 30000, 0 and 1.
    // "FLAG~" is the form with one string for all tracks, as against the table with one offset per
    // track.
    SndhBuilder b;
    b.text("TITL", "  Built Tune ")
        .text("COMM", "Jochen Hippel")
        .text("RIPP", "Grazey")
        .text("CONV", "Converter")
        .text("YEAR", "198?/1999")
        .tracks(3)
        .number("!#", 2)
        .stringTable("!#SN", {"First", "Second", "Third"})
        .number("TC", 200)
        .frames({200 * 150, 0, 1})
        .text("FLAG~", "aby")
        .end();
    const Decoded d = decode(b.build());
    ASSERT_EQ(d.error, nullptr) << d.error;
    const SndhHeader& h = d.header;
    EXPECT_EQ(str(h.title), "Built Tune") << "blanks trimmed";
    EXPECT_EQ(str(h.composer), "Jochen Hippel");
    EXPECT_EQ(str(h.ripper), "Grazey");
    EXPECT_EQ(str(h.converter), "Converter");
    EXPECT_EQ(str(h.year), "198?/1999");
    EXPECT_EQ(h.trackCount, 3);
    EXPECT_EQ(h.defaultTrack, 2);
    EXPECT_EQ(str(h.trackNames[0]), "First");
    EXPECT_EQ(str(h.trackNames[1]), "Second");
    EXPECT_EQ(str(h.trackNames[2]), "Third");
    EXPECT_EQ(h.timer, SNDH_TIMER_C);
    EXPECT_EQ(h.rateHz, 200);
    EXPECT_EQ(h.durationSource, SNDH_DURATION_FRMS);
    EXPECT_EQ(h.durationValue[0], 30000u);
    // 30000 calls at 200 Hz last 150 s; further down, the single call of track 3 lasts 1000 / 200
    // = 5 ms.
    EXPECT_EQ(h.durationMs[0], 150000) << "FRMS counts PLAY calls at the replay rate";
    EXPECT_EQ(h.durationMs[1], 0) << "0 means unknown";
    EXPECT_EQ(h.durationMs[2], 5);
    // Track numbers count from 1 in flagsOf(), while the arrays count from 0. The one string
    // answers for tracks 1 to 3; track 4 is past the count and gets an empty text.
    EXPECT_EQ(str(h.flagsOf(1)), "aby");
    EXPECT_EQ(str(h.flagsOf(3)), "aby");
    EXPECT_TRUE(h.flagsOf(2).contains('b'));
    EXPECT_FALSE(h.flagsOf(2).contains('e'));
    EXPECT_TRUE(h.flagsOf(4).empty());
    EXPECT_FALSE(h.perTrackFlags);
    EXPECT_TRUE(h.endTagFound);
    EXPECT_FALSE(h.stoppedAtUnknownBytes);
    EXPECT_EQ(h.ignoredTagCount, 0);
    // The builder's three entry slots, at 0, 4 and 8, lead to three places 2 bytes apart at the
    // start of the code. INIT is the lowest of them, and the lowest target is where the tags must
    // end: tagBound.
    const int32_t codeStart = int32_t(b.codeStart());
    EXPECT_EQ(h.initOffset, codeStart);
    EXPECT_EQ(h.exitOffset, codeStart + 2);
    EXPECT_EQ(h.playOffset, codeStart + 4);
    EXPECT_EQ(h.tagBound, codeStart);
    EXPECT_EQ(h.tagEnd, int32_t(16 + b.tags.size()));
}

TEST(SndhHeader, EachTimerTagAndItsRate) {
    struct Case {
        const char* tag;
        long rate;
        SndhTimer timer;
        int32_t rateHz;
    };
    // rate is what the tag says and rateHz what must come out. They differ in the last row: a rate
    // of 0 still selects timer C but is replaced by 50.
    const Case cases[] = {
        {"TA", 120, SNDH_TIMER_A, 120}, {"TB", 75, SNDH_TIMER_B, 75},   {"TC", 50, SNDH_TIMER_C, 50},
        {"TD", 960, SNDH_TIMER_D, 960}, {"!V", 60, SNDH_TIMER_VBL, 60}, {"TC", 0, SNDH_TIMER_C, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + std::to_string(c.rate));
        const Decoded d = decode(basicTags().number(c.tag, c.rate).frames({1000}).end().build());
        ASSERT_EQ(d.error, nullptr) << d.error;
        EXPECT_EQ(d.header.timer, c.timer);
        EXPECT_EQ(d.header.rateHz, c.rateHz);
        // 1000 calls at the decoded rate, in whole milliseconds rounded down: 120 Hz gives 8333,
        // 960 Hz gives 1041.
        EXPECT_EQ(d.header.durationMs[0], 1000 * 1000 / c.rateHz);
    }
    const Decoded none = decode(basicTags().end().build());
    ASSERT_EQ(none.error, nullptr);
    EXPECT_EQ(none.header.timer, SNDH_TIMER_NONE);
    EXPECT_EQ(none.header.rateHz, 50);
}

TEST(SndhHeader, DurationsFromTimeOrFrames) {
    // TIME counts seconds; FRMS counts PLAY calls and wins when both are
    // there; a timer tag after FRMS still sets its rate.
    const Decoded time = decode(basicTags().tracks(2).time({148, 0}).number("TC", 50).end().build());
    ASSERT_EQ(time.error, nullptr);
    EXPECT_EQ(time.header.durationSource, SNDH_DURATION_TIME);
    EXPECT_EQ(time.header.durationMs[0], 148000);
    EXPECT_EQ(time.header.durationMs[1], 0);

    // 92160 calls at 960 Hz are 96 s, not the 10 s of TIME. Converted at the default of 50 Hz they
    // would be about 1843 s, so the durations must be worked out with the rate of the TC tag that
    // comes after the table.
    const Decoded both =
        decode(basicTags().tracks(2).time({10, 20}).frames({960 * 96, 4294967295u}).number("TC", 960).end().build());
    ASSERT_EQ(both.error, nullptr);
    EXPECT_EQ(both.header.durationSource, SNDH_DURATION_FRMS);
    EXPECT_EQ(both.header.durationMs[0], 96000);
    EXPECT_EQ(both.header.durationValue[1], 4294967295u);
    // 4294967295 * 1000 needs 64 bits, and even the result, 4473924265 ms, is above the 32-bit
    // range.
    EXPECT_EQ(both.header.durationMs[1], int64_t(4294967295u) * 1000 / 960) << "no 32-bit overflow";

    const Decoded neither = decode(basicTags().tracks(2).end().build());
    ASSERT_EQ(neither.error, nullptr);
    EXPECT_EQ(neither.header.durationSource, SNDH_DURATION_NONE);
    EXPECT_EQ(neither.header.durationMs[0], 0);
}

TEST(SndhHeader, PerTrackFlagsMayShareTheirStrings) {
    // Offsets that share strings, as a file of the archive does: entry 3 is
    // the tail "y" of "ay", entry 5 the same string as entry 2.
    SndhBuilder b = basicTags();
    // The offsets count from the F of FLAG. The tag and five words take 14 bytes, so "ay" lies at
    // 14, its tail "y" at 15, "bdy" at 17 and "e" at 21. TC50 follows at 23, behind the string
    // that lies furthest back; a scan that went on after the string of the last entry, 17, would
    // land at 21, still among the strings.
    b.tracks(5).raw("FLAG");
    for (uint32_t offset : {14, 17, 15, 21, 17}) b.word(offset);
    b.raw("ay").byte(0).raw("bdy").byte(0).raw("e").byte(0).raw("TC50").byte(0).end();
    const Decoded d = decode(b.build());
    ASSERT_EQ(d.error, nullptr) << d.error;
    EXPECT_TRUE(d.header.perTrackFlags);
    const char* expected[] = {"ay", "bdy", "y", "e", "bdy"};
    for (int track = 1; track <= 5; track++) EXPECT_EQ(str(d.header.flagsOf(track)), expected[track - 1]) << track;
    EXPECT_EQ(d.header.timer, SNDH_TIMER_C) << "the scan goes on after the last string";
    EXPECT_TRUE(d.header.endTagFound);
}

TEST(SndhHeader, EntryBranches) {
    // A file with room for code at 0x40; the slot is patched per case.
    const Bytes base = basicTags().end().build();
    // code overwrites the start of one entry slot: 0 is INIT, 4 the exit, 8 PLAY.
    struct Case {
        const char* name;
        int slot;
        std::vector<uint8_t> code;
        int32_t expected;  // -1: the message of that slot
    };
    // A displacement counts from 2 bytes behind the start of its opcode, hence slot + 2 +
    // displacement, and 2 more when a nop comes first. Short displacements of 0x80 and up are
    // negative: 0xFE is -2, so 8 + 2 - 2 leads back to 8, and 0x80 is -128, so 0 + 2 - 128 lies
    // before the file. An rts has no target; the slot itself counts as the routine.
    const Case cases[] = {
        {"bra.w", 8, {0x60, 0x00, 0x00, 0x20}, 8 + 2 + 0x20},
        {"bra.s", 8, {0x60, 0x16}, 8 + 2 + 0x16},
        {"bra.s backwards to its own slot", 8, {0x60, 0xFE}, 8},
        {"jmp d16(pc)", 0, {0x4E, 0xFA, 0x00, 0x1E}, 0 + 2 + 0x1E},
        {"nop, then bra.s", 0, {0x4E, 0x71, 0x60, 0x10}, 2 + 2 + 0x10},
        {"rts: the slot itself", 4, {0x4E, 0x75}, 4},
        {"bra.w before the file", 0, {0x60, 0x00, 0xFF, 0x00}, -1},
        {"bra.w past the file", 8, {0x60, 0x00, 0x7F, 0x00}, -1},
        {"bra.s before the file", 0, {0x60, 0x80}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = base;
        for (size_t i = 0; i < c.code.size(); i++) file[size_t(c.slot) + i] = c.code[i];
        const Decoded d = decode(file);
        if (c.expected < 0) {
            EXPECT_EQ(text(d.error), text(c.slot == 0 ? SNDH_INIT_NOT_DECODABLE : SNDH_PLAY_NOT_DECODABLE));
            continue;
        }
        ASSERT_EQ(d.error, nullptr) << d.error;
        const int32_t decoded =
            c.slot == 0 ? d.header.initOffset : c.slot == 4 ? d.header.exitOffset : d.header.playOffset;
        EXPECT_EQ(decoded, c.expected);
    }
    // An exit branch outside the file is tolerated: nothing calls it.
    Bytes badExit = base;
    // Byte 6 is the high byte of the exit slot's displacement, so the target moves beyond 0x7F00,
    // far past this small file. The offset becomes -1 and the header still decodes.
    badExit[6] = 0x7F;
    const Decoded d = decode(badExit);
    ASSERT_EQ(d.error, nullptr) << d.error;
    EXPECT_EQ(d.header.exitOffset, -1);
}

TEST(SndhHeader, UnsignedDisplacementWhenOnlyItLandsInTheFile) {
    // PLAY as bra.w $8000: read signed it goes to -32758; the intended
    // target is $800A.
    SndhBuilder b = basicTags();
    b.end();
    Bytes file = b.build();
    // 0x8010 bytes are enough to hold 0x800A, while -32758 stays outside whatever the size, so
    // only the unsigned reading is left.
    file.resize(0x8010, 0);
    file[8] = 0x60, file[9] = 0x00, file[10] = 0x80, file[11] = 0x00;
    const Decoded d = decode(file);
    ASSERT_EQ(d.error, nullptr) << d.error;
    EXPECT_EQ(d.header.playOffset, 0x800A);
    EXPECT_EQ(d.header.tagBound, int32_t(b.codeStart())) << "the bound is the lowest target";
    file.resize(0x8000);
    EXPECT_EQ(text(decode(file).error), text(SNDH_PLAY_NOT_DECODABLE)) << "neither reading lands in the file";
}

TEST(SndhHeader, HeadersThatCannotBeRead) {
    const Bytes good = basicTags().end().build();
    Bytes notSndh = good;
    notSndh[15] = 'X';
    const struct {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"empty", Bytes(), SNDH_TOO_SHORT},
        {"15 bytes", Bytes(good.begin(), good.begin() + 15), SNDH_TOO_SHORT},
        {"no magic", notSndh, SNDH_NOT_SNDH},
        {"16 bytes: the branches lead past the end", Bytes(good.begin(), good.begin() + 16), SNDH_INIT_NOT_DECODABLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SndhHeader h;
        EXPECT_EQ(text(decodeSndhHeader(c.file.data(), int32_t(c.file.size()), h)), text(c.message));
    }
}

// The tolerated cases: each row builds a header and checks what survives.
TEST(SndhHeader, MissingAndMalformedTagsAreTolerated) {
    struct Case {
        const char* name;
        SndhBuilder builder;
        // A plain function pointer: the lambdas below capture nothing, so each check sees only the
        // decoded header.
        void (*check)(const SndhHeader&);
    };
    std::vector<Case> cases;
    {
        SndhBuilder b = basicTags();
        b.number("TC", 50);
        cases.push_back({"no HDNS: the tags end at the code", b, [](const SndhHeader& h) {
                             EXPECT_FALSE(h.endTagFound);
                             EXPECT_FALSE(h.stoppedAtUnknownBytes);
                             EXPECT_EQ(h.timer, SNDH_TIMER_C);
                             EXPECT_EQ(h.tagEnd, h.tagBound);
                         }});
    }
    {
        SndhBuilder b = basicTags();
        // The bytes that are no tag start at 16 + 9 + 13 = 38, behind TITL with "Tune" and COMM
        // with "Composer"; tagEnd must stay there, and the YEAR behind them must not be found.
        b.raw("XYZW").text("YEAR", "1990");
        cases.push_back({"unknown bytes end the header", b, [](const SndhHeader& h) {
                             EXPECT_TRUE(h.stoppedAtUnknownBytes);
                             EXPECT_EQ(str(h.composer), "Composer");
                             EXPECT_TRUE(h.year.empty()) << "nothing after the unknown bytes is read";
                             EXPECT_EQ(h.tagEnd, 16 + 5 + 4 + 4 + 9);
                         }});
    }
    {
        SndhBuilder b = basicTags();
        // YEAR without the NUL that b.text() would add: the bound ends the text in its place, and
        // no byte of the code gets into it.
        b.raw("YEAR1991");
        b.alignCode = false;
        cases.push_back({"text without NUL before the bound", b, [](const SndhHeader& h) {
                             EXPECT_EQ(str(h.year), "1991");
                             EXPECT_EQ(h.tagEnd, h.tagBound);
                         }});
    }
    {
        SndhBuilder b;
        b.text("TITL", "").text("COMM", "   ").text("RIPP", "r").end();
        cases.push_back({"empty texts", b, [](const SndhHeader& h) {
                             EXPECT_TRUE(h.title.empty());
                             EXPECT_TRUE(h.composer.empty());
                             EXPECT_EQ(str(h.ripper), "r");
                         }});
    }
    {
        SndhBuilder b = basicTags();
        // Three number tags with a wrong character each; in "5O" it is the letter O. Each is
        // counted as ignored and leaves its default in place: one track, track 1, no timer at 50
        // Hz. Skipping to the NUL is what lets the YEAR behind them be found.
        b.raw("##x1").byte(0).text("!#", "2a").text("TC", "5O").text("YEAR", "1990").end();
        cases.push_back({"numbers with non-digits are skipped to their NUL", b, [](const SndhHeader& h) {
                             EXPECT_EQ(h.ignoredTagCount, 3);
                             EXPECT_EQ(h.trackCount, 1);
                             EXPECT_EQ(h.defaultTrack, 1);
                             EXPECT_EQ(h.timer, SNDH_TIMER_NONE);
                             EXPECT_EQ(h.rateHz, 50);
                             EXPECT_EQ(str(h.year), "1990") << "later tags are kept";
                             EXPECT_TRUE(h.endTagFound);
                         }});
    }
    {
        SndhBuilder b = basicTags();
        // Both tags are ignored and no timer is set. That differs from a rate of 0, which keeps
        // its timer and takes 50 Hz.
        b.text("TC", "").text("!V", "100001").end();
        cases.push_back({"a rate with no digits or above the limit", b, [](const SndhHeader& h) {
                             EXPECT_EQ(h.ignoredTagCount, 2);
                             EXPECT_EQ(h.timer, SNDH_TIMER_NONE);
                             EXPECT_TRUE(h.endTagFound);
                         }});
    }
    {
        SndhBuilder b = basicTags();
        // The count of 0 is raised to 1, and TIME is then read as a table of one word; with none,
        // the scan would go on at the duration instead of at HDNS.
        b.tracks(0).time({30}).end();
        cases.push_back({"##00 is one track", b, [](const SndhHeader& h) {
                             EXPECT_EQ(h.trackCount, 1);
                             EXPECT_EQ(h.durationMs[0], 30000);
                             EXPECT_TRUE(h.endTagFound);
                         }});
    }
    {
        SndhBuilder b = basicTags();
        b.tracks(3).number("!#", 4).end();
        cases.push_back({"default track past the count", b, [](const SndhHeader& h) { EXPECT_EQ(h.defaultTrack, 1); }});
    }
    {
        SndhBuilder b = basicTags();
        b.tracks(3).number("!#", 0).end();
        cases.push_back({"default track 0", b, [](const SndhHeader& h) { EXPECT_EQ(h.defaultTrack, 1); }});
    }
    {
        SndhBuilder b = basicTags();
        // Forty tracks need 80 bytes of words, but only 4 are given before the code. The whole tag
        // is dropped instead of reading code as durations, and the count of 40 stays.
        b.tracks(40).raw("TIME").word(1).word(2);
        cases.push_back({"TIME table past the bound", b, [](const SndhHeader& h) {
                             EXPECT_EQ(h.trackCount, 40);
                             EXPECT_EQ(h.durationSource, SNDH_DURATION_NONE);
                             EXPECT_EQ(h.ignoredTagCount, 1);
                         }});
    }
    {
        SndhBuilder b = basicTags();
        b.tracks(40).raw("FRMS").longWord(1);
        cases.push_back({"FRMS table past the bound", b, [](const SndhHeader& h) {
                             EXPECT_EQ(h.durationSource, SNDH_DURATION_NONE);
                             EXPECT_EQ(h.ignoredTagCount, 1);
                         }});
    }
    {
        SndhBuilder b = basicTags();
        // 84 = 4 + 2 * 40 is the offset at which the first string would lie behind a full table.
        // Only one of the 40 offsets is there, so the tag is ignored as a whole.
        b.tracks(40).raw("!#SN").word(84);
        cases.push_back({"!#SN table past the bound", b, [](const SndhHeader& h) {
                             EXPECT_TRUE(h.trackNames[0].empty());
                             EXPECT_EQ(h.ignoredTagCount, 1);
                         }});
    }
    {
        SndhBuilder b = basicTags();
        b.tracks(40).raw("FLAG").word(84);
        cases.push_back({"FLAG table past the bound", b, [](const SndhHeader& h) {
                             EXPECT_TRUE(h.flagsOf(1).empty());
                             EXPECT_EQ(h.ignoredTagCount, 1);
                         }});
    }
    {
        SndhBuilder b = basicTags();
        // With two tracks the table ends at 4 + 2 * 2 = 8, where "two" lies. 0xFFF0 points far
        // outside the file: that name alone becomes empty, the other is read and the scan goes on
        // to HDNS.
        b.tracks(2).raw("!#SN").word(0xFFF0).word(8).raw("two").byte(0).end();
        cases.push_back({"a name offset outside the file", b, [](const SndhHeader& h) {
                             EXPECT_TRUE(h.trackNames[0].empty());
                             EXPECT_EQ(str(h.trackNames[1]), "two");
                             EXPECT_TRUE(h.endTagFound);
                         }});
    }
    {
        SndhBuilder b = basicTags();
        // When FRMS comes up the number of tracks is not known yet; the ## further on has to be
        // taken into account to know that the table has 3 entries of 4 bytes. The rate also comes
        // later: 100, 200 and 300 calls at 100 Hz are 1, 2 and 3 s.
        b.frames({100, 200, 300}).number("TC", 100).tracks(3).end();
        cases.push_back({"a table before ##", b, [](const SndhHeader& h) {
                             EXPECT_EQ(h.trackCount, 3);
                             EXPECT_EQ(h.durationMs[0], 1000);
                             EXPECT_EQ(h.durationMs[1], 2000);
                             EXPECT_EQ(h.durationMs[2], 3000);
                             EXPECT_EQ(h.rateHz, 100);
                             EXPECT_TRUE(h.endTagFound);
                         }});
    }
    {
        SndhBuilder b = basicTags();
        // The first ## in the bytes belongs to the text of YEAR. Taking 5 from it would end the
        // table after 10 of its 24 bytes, and the scan would go on in the middle of the durations.
        // The count must come from the real ## tag, 12, behind it.
        b.time({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).raw("YEAR##05").byte(0).tracks(12).end();
        cases.push_back({"a table before ##, and a decoy ## inside a text", b, [](const SndhHeader& h) {
                             EXPECT_EQ(h.trackCount, 12);
                             EXPECT_EQ(h.durationMs[11], 12000);
                             EXPECT_EQ(str(h.year), "##05");
                             EXPECT_TRUE(h.endTagFound);
                         }});
    }
    {
        SndhBuilder b = basicTags();
        // With no count to be found the table is read as one entry, and the YEAR directly after
        // that entry confirms the length.
        b.time({7}).text("YEAR", "1990").end();
        cases.push_back({"a table and no ##: one track", b, [](const SndhHeader& h) {
                             EXPECT_EQ(h.trackCount, 1);
                             EXPECT_EQ(h.durationMs[0], 7000);
                             EXPECT_EQ(str(h.year), "1990");
                         }});
    }
    {
        SndhBuilder b = basicTags();
        // Without a NUL, the second digit is the last byte before the code. A bound check one byte
        // too strict would lose the tag and report one track.
        b.number("TC", 50).raw("##07");
        cases.push_back({"the last tag ends exactly at the bound", b, [](const SndhHeader& h) {
                             EXPECT_EQ(h.trackCount, 7);
                             EXPECT_EQ(h.tagEnd, h.tagBound);
                         }});
    }
    {
        SndhBuilder b;
        // The nine bytes of "##02TC50" and its NUL start at 24, so TIME starts at 33 and tagEnd is
        // 45. The durations are thus words at odd offsets, and the two digits alone must end the
        // ## tag.
        b.text("TITL", "odd").raw("##02TC50").byte(0).time({1, 2}).end();
        b.alignCode = false;
        cases.push_back({"tags at odd offsets, ## without its NUL", b, [](const SndhHeader& h) {
                             EXPECT_EQ(h.trackCount, 2);
                             EXPECT_EQ(h.timer, SNDH_TIMER_C);
                             EXPECT_EQ(h.durationMs[1], 2000);
                             EXPECT_TRUE(h.endTagFound);
                             EXPECT_EQ(h.tagEnd % 2, 1);
                         }});
    }
    {
        SndhBuilder b = basicTags();
        b.byte(0).byte(0).byte(0).text("YEAR", "1987").end();
        cases.push_back({"NUL padding between tags", b, [](const SndhHeader& h) {
                             EXPECT_EQ(str(h.year), "1987");
                             EXPECT_TRUE(h.endTagFound);
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(c.builder.build());
        ASSERT_EQ(d.error, nullptr) << d.error;
        c.check(d.header);
    }
}

TEST(SndhHeader, DamagedHeadersStayInsideTheBytes) {
    // Every byte of a full header set to a few values, and every cut: the
    // decoder either refuses with a message or decodes within the bytes
    // (the sanitizer build checks the reads).
    SndhBuilder b;
    // A small header with offset tables, duration tables and plain texts, so that damage reaches
    // counts, offsets and strings alike.
    b.text("TITL", "T").text("COMM", "C").tracks(3).stringTable("!#SN", {"a", "b", "c"}).number("TC", 50);
    b.frames({1, 2, 3}).stringTable("FLAG", {"ay", "y", "e"}).time({4, 5, 6}).end();
    const Bytes file = b.build();
    // 0x23 is "#" and 0x30 is "0", which can make new tags and digits; the others lie at or next
    // to the ends of the signed and unsigned byte ranges.
    const uint8_t values[] = {0x00, 0x01, 0x23, 0x30, 0x7F, 0x80, 0xFF};
    size_t refused = 0;
    // Starts at 0, so the entry slots and the magic are hit as well as the tags.
    for (size_t at = 0; at < file.size(); at++) {
        for (uint8_t value : values) {
            Bytes damaged = file;
            damaged[at] = value;
            const Decoded d = decode(damaged);
            if (d.error) {
                refused++;
                continue;
            }
            const SndhHeader& h = d.header;
            // What a successful decode promises whatever the bytes: at least one track, a default
            // among them, and tags that end no later than the code begins, inside the file.
            EXPECT_GE(h.trackCount, 1);
            EXPECT_LE(h.trackCount, SNDH_MAX_TRACKS);
            EXPECT_GE(h.defaultTrack, 1);
            EXPECT_LE(h.defaultTrack, h.trackCount);
            EXPECT_LE(h.tagEnd, h.tagBound);
            EXPECT_LE(h.tagBound, int32_t(damaged.size()));
            for (int32_t t = 0; t < h.trackCount; t++) {
                const SndhText& name = h.trackNames[t];
                // Checked against d.file, the copy the decoder read; damaged is another buffer. An
                // empty name may have any pointer.
                EXPECT_TRUE(name.empty() || (name.bytes >= d.file.data() &&
                                             name.bytes + name.length <= d.file.data() + d.file.size()));
            }
        }
    }
    // The result is dropped: a cut may decode or be refused, and only the reads matter here.
    for (size_t cut = 0; cut < file.size(); cut++) (void)decode(Bytes(file.begin(), file.begin() + long(cut)));
    EXPECT_GT(refused, 0u);
}

// The real files: each decodes, and the sample agrees with what the format
// measured over the whole archive.
TEST(SndhHeader, EveryFileOfTheSampleDecodes) {
    const std::vector<std::string> paths = SampleFolder::sndh().paths(".sndh");
    if (paths.empty()) GTEST_SKIP() << "no SNDH sample at " << SampleFolder::sndh().path;
    std::map<std::string, int> timers, flagLetters, sources;
    std::map<int32_t, int> trackCounts;
    int files = 0, tracks = 0, withoutEndTag = 0, unknownBytes = 0, withNames = 0, perTrackFlags = 0, noFlags = 0;
    int zeroDurations = 0, defaultNotOne = 0, exitOutside = 0;
    // Indexed by the SndhTimer value, so the order must follow that enumeration.
    const char* const TIMER_NAMES[] = {"none", "TA", "TB", "TC", "TD", "!V"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        Bytes file = testsongs::readFile(path);
        ASSERT_FALSE(file.empty());
        // Changes file in place when it is an ICE file, so everything after this line sees plain
        // SNDH bytes.
        ASSERT_EQ(unpackIfIcePacked(file), nullptr);
        ASSERT_TRUE(probeSndh(file.data(), int32_t(file.size())));
        const Decoded d = decode(file);
        ASSERT_EQ(d.error, nullptr) << d.error;
        const SndhHeader& h = d.header;
        files++;
        tracks += h.trackCount;
        trackCounts[h.trackCount]++;
        std::string timer = TIMER_NAMES[h.timer];
        if (h.timer != SNDH_TIMER_NONE) timer += std::to_string(h.rateHz);
        timers[timer]++;
        sources[h.durationSource == SNDH_DURATION_FRMS ? "FRMS" : h.durationSource == SNDH_DURATION_TIME ? "TIME" : "none"]++;
        if (!h.endTagFound) withoutEndTag++;
        if (h.stoppedAtUnknownBytes) unknownBytes++;
        if (!h.trackNames[0].empty()) withNames++;
        if (h.perTrackFlags) perTrackFlags++;
        if (h.defaultTrack != 1) defaultNotOne++;
        if (h.exitOffset < 0) exitOutside++;
        bool anyFlags = false;
        std::string letters;
        // t counts from 1, as flagsOf() wants it; the duration array needs t - 1.
        for (int32_t t = 1; t <= h.trackCount; t++) {
            const SndhText flags = h.flagsOf(t);
            for (int32_t i = 0; i < flags.length; i++)
                if (letters.find(char(flags.bytes[i])) == std::string::npos) letters += char(flags.bytes[i]);
            anyFlags = anyFlags || !flags.empty();
            // A 0 only counts when a table is there; without one all durations are 0.
            if (h.durationSource != SNDH_DURATION_NONE && h.durationMs[t - 1] == 0) zeroDurations++;
        }
        for (char c : letters) flagLetters[std::string(1, c)]++;
        if (!anyFlags) noFlags++;

        // What the archive shows for every one of its 6,448 files.
        EXPECT_FALSE(h.title.empty()) << "every file of the archive has a title";
        EXPECT_FALSE(h.composer.empty()) << "every file of the archive has a composer";
        EXPECT_EQ(h.ignoredTagCount, 0) << "no file of the archive has a malformed tag";
        EXPECT_TRUE(h.endTagFound || h.tagEnd == h.tagBound || h.stoppedAtUnknownBytes);
        EXPECT_TRUE(h.timer == SNDH_TIMER_C || h.timer == SNDH_TIMER_VBL || h.timer == SNDH_TIMER_NONE)
            << "no file of the archive replays from timer A, B or D";
        if (h.timer == SNDH_TIMER_VBL) {
            EXPECT_EQ(h.rateHz, 50) << "every !V of the archive is 50";
        }
        EXPECT_LE(h.trackCount, 63);
        EXPECT_EQ(h.defaultTrack, 1) << "every !# of the archive is 01";
        EXPECT_NE(h.initOffset, h.playOffset);
    }
    printf("[ sample ] %d files, %d tracks; HDNS missing in %d (%d of them at unknown bytes)\n", files, tracks,
           withoutEndTag, unknownBytes);
    printf("[ sample ] track counts:");
    for (const auto& t : trackCounts) printf(" %d:%d", t.first, t.second);
    printf("\n[ sample ] timers:");
    for (const auto& t : timers) printf(" %s:%d", t.first.c_str(), t.second);
    printf("\n[ sample ] durations:");
    for (const auto& s : sources) printf(" %s:%d", s.first.c_str(), s.second);
    printf(" (%d tracks with 0)\n[ sample ] flags (files with the letter):", zeroDurations);
    for (const auto& f : flagLetters) printf(" %s:%d", f.first.c_str(), f.second);
    printf("; no flags %d, per-track FLAG %d; track names %d; exit outside %d\n", noFlags, perTrackFlags, withNames,
           exitOutside);
    // Guards against a partly present sample, in which the files that are there would pass and the
    // absent ones go unnoticed.
    EXPECT_EQ(files, 306) << "the sample's README counts 306 files";
}

TEST(SndhHeader, SampleFilesWithKnownOddities) {
    // "##" is the last thing before the code in these (a player that drops
    // such a tag sees one track), and one PLAY branch reads $8000.
    const struct {
        const char* name;
        int32_t trackCount;
        int32_t playOffset;  // -1: not checked
    } files[] = {
        {"0290c989c262c16bd4215a55f4dd3c28e44740df.sndh", 7, -1},
        {"1e841e2e7b13cfb6f8d239edd8ed4d3a2e6e41c5.sndh", 6, -1},
        {"a68441f40f5592a04b781a20e39ccadc92a2053c.sndh", 7, 0x800A},
    };
    if (SampleFolder::sndh().paths(".sndh").empty()) GTEST_SKIP() << "no SNDH sample at " << SampleFolder::sndh().path;
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        Bytes file = testsongs::readFile(SampleFolder::sndh().path + "/" + f.name);
        ASSERT_FALSE(file.empty());
        ASSERT_EQ(unpackIfIcePacked(file), nullptr);
        const Decoded d = decode(file);
        ASSERT_EQ(d.error, nullptr) << d.error;
        EXPECT_EQ(d.header.trackCount, f.trackCount);
        // 0x800A is 8 + 2 + $8000: the displacement of the PLAY slot read unsigned.
        if (f.playOffset >= 0) {
            EXPECT_EQ(d.header.playOffset, f.playOffset);
        }
    }
}
