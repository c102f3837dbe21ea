// What the panel writes for a song, without a terminal: the track keys,
// the kind, comment and duration fields, the help line of songs with
// several tracks, and Atari ST texts as one-column characters.
#include <gtest/gtest.h>

#include <locale.h>
#include <string.h>

#include <string>

#include "../../frontend/player/PanelTexts.h"

namespace {

TEST(PanelTexts, TrackKeysChooseATrackOnlyInSongsOfSeveralTracks) {
    struct Case {
        int key;
        int32_t track;
        int32_t trackCount;
        int32_t chosen;
    };
    const Case cases[] = {
        {'1', 1, 1, 0},   // one track: no key acts, not even 1
        {'<', 1, 1, 0},
        {'>', 1, 1, 0},
        {'2', 1, 0, 0},   // an empty song
        {'1', 2, 6, 1},
        {'6', 2, 6, 6},
        {'7', 2, 6, 0},   // past the last track
        {'9', 1, 12, 9},  // tracks 10 on are reached with >
        {'0', 1, 12, 0},
        {'2', 2, 6, 2},   // the track playing: it starts again
        {'<', 3, 6, 2},
        {'<', 1, 6, 0},   // nothing before the first
        {'>', 3, 6, 4},
        {'>', 6, 6, 0},   // nothing after the last
        {'>', 9, 12, 10},
        {'z', 2, 6, 0},
        {'!', 2, 6, 0},
        {-1, 2, 6, 0},    // no key this pass
    };
    for (const Case& c : cases) {
        EXPECT_EQ(panel::trackForKey(c.key, c.track, c.trackCount), c.chosen)
            << "key " << c.key << " on track " << c.track << " of " << c.trackCount;
    }
}

TEST(PanelTexts, TheKindFieldNamesTheTrackOfSongsWithSeveral) {
    EXPECT_EQ(panel::kindField("YM 6", 1, 1), "YM 6") << "one track: the type as it always was";
    EXPECT_EQ(panel::kindField("MIX1", 0, 0), "MIX1");
    EXPECT_EQ(panel::kindField("SNDH", 2, 6), "SNDH  track 2/6  ");
    EXPECT_EQ(panel::kindField("SNDH", 12, 63), "SNDH  track 12/63  ");
    EXPECT_EQ(panel::kindField("SNDH", 1, 1, true), "SNDH STE") << "a tune that used the STE's sound";
    EXPECT_EQ(panel::kindField("SNDH", 2, 6, true), "SNDH STE  track 2/6  ");
    EXPECT_EQ(panel::kindField("SNDH", 2, 6, false), "SNDH  track 2/6  ");
}

TEST(PanelTexts, TheCommentFieldShowsTheYearOnlyWhenThereIsNoComment) {
    EXPECT_STREQ(panel::commentField("a comment", "1989"), "a comment");
    EXPECT_STREQ(panel::commentField("", "1989"), "1989");
    EXPECT_STREQ(panel::commentField("", ""), "");
    EXPECT_STREQ(panel::commentField("", nullptr), "");
}

TEST(PanelTexts, TheDurationIsMinutesAndSecondsOrUnknownForAnSndhTrack) {
    struct Case {
        const char* type;
        int32_t durationMs;
        const char* shown;
    };
    const Case cases[] = {
        {"YM 6", 185000, " 3:05"}, {"YM 6", 185999, " 3:05"}, {"YM 6", 6000000, "100:00"},
        {"YM 6", 0, " 0:00"},      {"MIX1", 0, " 0:00"},      {"SNDH", 0, "--:--"},
        {"SNDH", 65000, " 1:05"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(panel::durationField(c.type, c.durationMs), c.shown) << c.type << " " << c.durationMs;
    }
}

TEST(PanelTexts, TheTrackHelpFitsBetweenTheBordersAndNamesTheKeysThatAct) {
    struct Case {
        int32_t trackCount;
        bool withSeek;
        const char* text;
    };
    const Case cases[] = {
        {6, true, "|   n - <<   |   m - >>   | 1-6 - track | < - previous | > - next |"},
        {2, false, "| 1-2 - track | < - previous | > - next |"},
        {63, true, "|   n - <<   |   m - >>   | 1-9 - track | < - previous | > - next |"},
    };
    for (const Case& c : cases) {
        const panel::HelpLine help = panel::trackHelp(c.trackCount, c.withSeek);
        EXPECT_EQ(help.text, c.text);
        EXPECT_GE(help.column, 1);
        EXPECT_LE(help.column + int(help.text.size()), 79) << "the right border is column 79";
        EXPECT_LE(std::abs((help.column - 1) - (79 - help.column - int(help.text.size()))), 1) << "centred";
    }
    EXPECT_EQ(panel::seekHelp().column, 27);
    EXPECT_EQ(panel::seekHelp().text, "|   n - <<   |   m - >>   | ");
}

// Switches the character type of the C library for one test.
struct InLocale {
    std::string before;
    bool set = false;
    explicit InLocale(const char* name) {
        before = setlocale(LC_CTYPE, nullptr);
        set = setlocale(LC_CTYPE, name) != nullptr;
    }
    ~InLocale() { setlocale(LC_CTYPE, before.c_str()); }
};

TEST(PanelTexts, AtariTextsAreOneCharacterAByteInUnicode) {
    InLocale utf8("C.UTF-8");
    if (!utf8.set) {
        GTEST_SKIP() << "no C.UTF-8 locale here";
    }
    struct Case {
        const char* bytes;
        std::wstring cells;
    };
    const Case cases[] = {
        {"H\x81lsbeck", L"H\u00FClsbeck"},
        {"\x9e\xe1\xfe\x7f", L"\u00DF\u03B2\u00B3\u2302"},
        {"\x1b[2J", L"\u241B[2J"},              // ESC is a sign, not a control
        {"\x9b" "31m\x85", L"\u00A2" L"31m\u00E0"},  // so are CSI and NEL
        {"\x01\x07\x0e", L"\u21E7\U0001FBBF\uFFFD"},  // arrow, face part, half an Atari logo
        {"\x09\x0a", L"\u25F7\u237E"},        // clock and bell: one-column signs for two-column emoji
        {"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(panel::cellsOf(c.bytes) == c.cells) << c.bytes;
        EXPECT_EQ(panel::cellsOf(c.bytes).size(), strlen(c.bytes)) << "one column a byte";
    }
    EXPECT_TRUE(panel::cellsOf(nullptr).empty());
    for (int byte = 1; byte < 256; ++byte) {
        EXPECT_EQ(wcwidth(panel::cellFor(uint8_t(byte))), 1) << "byte " << byte;
    }
}

TEST(PanelTexts, InAnAsciiLocaleOtherCharactersBecomeQuestionMarks) {
    InLocale ascii("C");
    ASSERT_TRUE(ascii.set);
    EXPECT_TRUE(panel::cellsOf("H\x81lsbeck \x1b\x7f~") == L"H?lsbeck ??~");
}

}  // namespace
