// The player's panel in a real terminal (tmux): size checks, placement of
// every item, quitting, and song texts that try to act on the terminal.
#include <gtest/gtest.h>

#include "EndToEndHarness.h"
#include "EndToEndSongs.h"

namespace {

using e2e::PlayerRun;
using e2e::columnsAt;
using e2e::textAt;

// Runs the player inside tmux terminals of chosen sizes and compares the captured screen with text
// at fixed rows and columns. A test writes a song into the directory of its run, starts the player
// on it and, where the panel is expected, waits for "Play" before it captures, since the player is
// a separate process that draws in its own time. Such a run ends with a quit key and a check of
// the exit status. The skip is a macro because GTEST_SKIP returns from the function it is expanded
// in, which has to be the test itself.
#define SKIP_WITHOUT_TERMINAL_TOOLS()                            \
    if (const char* missing = e2e::missingTerminalTools()) {     \
        GTEST_SKIP() << missing;                                 \
    }

const char* const SIZE_MESSAGE = "Sorry, you need a terminal with at least 80 cols and 13 lines.";
// Exactly 78 characters, so it fills the row between the borders at columns 0 and 79.
const char* const TOP_RULE =
    "---- Melodrimix v0.21a (64bit) - Atari ST (16-bit) YM music files player -----";
const char* const KEYS_HELP = "| z - play | x - pause | c - stop | r - repeat | q - quit |";
const char* const SEEK_HELP = "|   n - <<   |   m - >>   | ";

const size_t SONG_FRAMES = 600;  // 12 seconds

// Call it before the player starts: the returned path goes on its command line and reappears in
// the Filename item.
std::string writeSong(const PlayerRun& run, const e2e::Bytes& bytes, const char* name = "song.ym") {
    const std::string path = run.dir.file(name);
    e2e::writeFile(path, bytes);
    return path;
}

TEST(PlayerScreen, ATerminalBelow80By13EndsWithTheSizeMessages) {
    SKIP_WITHOUT_TERMINAL_TOOLS();
    struct Case {
        int columns;
        int lines;
    };
    // Each case misses the minimum by one in a single dimension and meets it in the other, so both
    // checks are exercised separately.
    for (const Case c : {Case{79, 13}, Case{80, 12}}) {
        PlayerRun run;
        const std::string song = writeSong(run, e2e::ym3Song(SONG_FRAMES));
        ASSERT_TRUE(run.start({song}, c.columns, c.lines));
        // No key is sent here: the player has to end by itself, and with status 0.
        EXPECT_EQ(run.waitForExit(), 0) << c.columns << "x" << c.lines << run.stderrText();
        const std::string sizes =
            "COLS: " + std::to_string(c.columns) + ", LINES: " + std::to_string(c.lines);
        const std::string shown = run.tmux.screenText();
        // The size line has to be followed directly by the message. At 62 characters the message
        // fits on one line even at 79 columns, so no wrapping breaks the match.
        EXPECT_NE(shown.find(sizes + "\n" + SIZE_MESSAGE + "\n"), std::string::npos) << shown;
        EXPECT_TRUE(run.terminalModesRestored());
    }
}

// A terminal size and the zero-based row and column where the panel's top left corner is expected
// in it.
struct PanelPlacement {
    int columns;
    int lines;
    size_t top;
    size_t left;
};

class PlayerPanelLayout : public ::testing::TestWithParam<PanelPlacement> {};

TEST_P(PlayerPanelLayout, EveryItemSitsAtItsPlaceInThePanel) {
    SKIP_WITHOUT_TERMINAL_TOOLS();
    const PanelPlacement placement = GetParam();
    PlayerRun run;
    const std::string song = writeSong(
        run, e2e::ym6Song(SONG_FRAMES, "Panel Song", "Panel Author", "Panel Comment"));
    ASSERT_TRUE(run.start({song}, placement.columns, placement.lines));
    const size_t top = placement.top;
    const size_t left = placement.left;
    // Values sit at column 67 because their labels start at 58 and take nine columns with the
    // space, as in "Status.: ". Both fields are awaited before the single capture below, which is
    // not repeated if something is still undrawn.
    ASSERT_TRUE(run.waitForText(top + 6, left + 67, "Play")) << run.tmux.screenText();
    ASSERT_TRUE(run.waitForText(top + 7, left + 67, "No ")) << run.tmux.screenText();

    // Rows and columns count from the panel's corner, so one table serves each placement.
    struct Item {
        size_t row;
        size_t column;
        std::string text;
    };
    const Item items[] = {
        {0, 1, TOP_RULE},
        {1, 5, "Filename.: " + song},
        {2, 5, "Name.....: Panel Song"},
        {3, 5, "Author...: Panel Author"},
        {4, 5, "Comment..: Panel Comment"},
        {5, 5, "Type.....: YM 6"},
        {5, 58, "Time...:"},
        {6, 5, "Player...: YM-Chip driver."},
        {6, 58, "Status.: Play"},
        {7, 5, "Duration.:  0:12"},
        {7, 58, "Repeat.: No "},
        {8, 1, std::string(78, '-')},
        {9, 11, KEYS_HELP},
        {10, 27, SEEK_HELP},
        {11, 1, std::string(78, ' ')},
        {12, 1, "--------- chiptoon - chip-music songs played in your terminal, one key each --"},
    };
    const std::vector<std::string> screen = run.screen();
    // Only as many characters as the item has are compared, so "Status.: Play" says nothing about
    // what follows it on the row.
    for (const Item& item : items) {
        EXPECT_EQ(textAt(screen, top + item.row, left + item.column, item.text.size()), item.text)
            << "panel row " << item.row << ", column " << item.column;
    }
    for (size_t row = 0; row < 13; ++row) {
        EXPECT_EQ(textAt(screen, top + row, left, 1), "|") << "left border, row " << row;
        EXPECT_EQ(textAt(screen, top + row, left + 79, 1), "|") << "right border, row " << row;
    }
    // Nothing of the panel above or to the left of it.
    if (top > 0) {
        // Samples the row just above the panel, and below it the columns left of the panel's
        // second row. Of the placements listed, only 100x24 leaves such margins.
        EXPECT_EQ(textAt(screen, top - 1, 0, size_t(placement.columns)),
                  std::string(size_t(placement.columns), ' '));
    }
    if (left > 0) {
        EXPECT_EQ(textAt(screen, top + 1, 0, left), std::string(left, ' '));
    }
    run.tmux.sendKeys("q");
    EXPECT_EQ(run.waitForExit(), 0) << run.stderrText();
}

// The panel of 80 by 13 is centred with halves rounded down: 100x24 gives (24 - 13) / 2 = 5 and
// (100 - 80) / 2 = 10, while the single spare row and column of 81x14 still give 0 and 0.
INSTANTIATE_TEST_SUITE_P(TerminalSizes, PlayerPanelLayout,
                         ::testing::Values(PanelPlacement{80, 13, 0, 0}, PanelPlacement{81, 14, 0, 0},
                                           PanelPlacement{100, 24, 5, 10}),
                         [](const ::testing::TestParamInfo<PanelPlacement>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them unique, hence "80x13" rather than a form with
                             // punctuation.
                             return std::to_string(info.param.columns) + "x" +
                                    std::to_string(info.param.lines);
                         });

TEST(PlayerScreen, DurationsShowMinutesTwoWideAndWiderPastNinetyNine) {
    SKIP_WITHOUT_TERMINAL_TOOLS();
    struct Case {
        size_t seconds;
        std::string shown;
    };
    // One frame a second keeps long songs small.
    for (const Case& c : {Case{185, " 3:05 "}, Case{6000, "100:00 "}}) {
        PlayerRun run;
        // The last argument is the frame rate: 6000 seconds take 6000 frames here instead of the
        // 300000 needed at 50 a second.
        const std::string song = writeSong(run, e2e::ym6Song(c.seconds, "long", "", "", 1));
        ASSERT_TRUE(run.start({song}, 80, 13));
        ASSERT_TRUE(run.waitForText(6, 67, "Play")) << run.tmux.screenText();
        // Starts at column 15, the blank after the label, and ends with the blank after the time.
        // This catches a misplaced field: 185 s is 3 * 60 + 5 and is padded to " 3:05", while 6000
        // s grows to the right as "100:00".
        EXPECT_EQ(textAt(run.screen(), 7, 15, c.shown.size() + 1), " " + c.shown) << c.seconds;
        run.tmux.sendKeys("q");
        EXPECT_EQ(run.waitForExit(), 0) << run.stderrText();
    }
}

TEST(PlayerScreen, QAndEscapeQuitAndGiveTheTerminalBack) {
    SKIP_WITHOUT_TERMINAL_TOOLS();
    for (const char* key : {"q", "Escape"}) {
        PlayerRun run;
        const std::string song = writeSong(run, e2e::ym3Song(SONG_FRAMES));
        ASSERT_TRUE(run.start({song}, 80, 24));
        // In 24 lines the panel starts at row (24 - 13) / 2 = 5, and the status is its row 6.
        ASSERT_TRUE(run.waitForText(5 + 6, 67, "Play")) << key << "\n" << run.tmux.screenText();
        EXPECT_EQ(run.tmux.paneFormat("#{cursor_flag}"), "0") << "cursor hidden while playing";
        run.tmux.sendKeys(key);
        EXPECT_EQ(run.waitForExit(), 0) << key << run.stderrText();
        EXPECT_TRUE(run.terminalModesRestored()) << key;
        EXPECT_TRUE(e2e::waitUntil([&] { return run.sink.closed(); })) << key << ": device left open";
        // tmux handles the pane's output in order, so once this text shows, the sequences written
        // before it have taken effect. Reading the cursor and screen flags earlier could still
        // find the old state.
        EXPECT_TRUE(e2e::waitUntil([&] {
            return run.tmux.screenText().find("[player ended]") != std::string::npos;
        })) << key;
        EXPECT_EQ(run.tmux.paneFormat("#{cursor_flag}"), "1") << key << ": cursor not shown again";
        // Zero means the pane is back on its normal screen and not on the alternate one.
        EXPECT_EQ(run.tmux.paneFormat("#{alternate_on}"), "0") << key;
    }
}

TEST(PlayerScreen, UpperCaseKeysDoNothing) {
    SKIP_WITHOUT_TERMINAL_TOOLS();
    PlayerRun run;
    const std::string song = writeSong(run, e2e::ym3Song(SONG_FRAMES));
    ASSERT_TRUE(run.start({song}, 80, 13));
    ASSERT_TRUE(run.waitForText(6, 67, "Play"));
    run.tmux.sendKeys("QXCR", true);
    // Let well over four passes go by: each consumes one block.
    const size_t seen = run.sink.byteCount();
    // Counting from the bytes seen after the keys were sent keeps earlier output from passing as
    // progress. The checks below then tell the keys apart: Q would end the run, X or C would
    // change the status, R the repeat field.
    ASSERT_TRUE(run.sink.waitForBytes(seen + 16 * e2e::BLOCK_BYTES));
    EXPECT_FALSE(run.ended());
    EXPECT_EQ(textAt(run.screen(), 6, 67, 5), "Play ");
    EXPECT_EQ(textAt(run.screen(), 7, 67, 3), "No ");
    run.tmux.sendKeys("q");
    EXPECT_EQ(run.waitForExit(), 0) << run.stderrText();
}

TEST(PlayerScreen, SongTextsAreShownLiterallyAndCannotDriveTheTerminal) {
    SKIP_WITHOUT_TERMINAL_TOOLS();
    // The literals below are split after some hex escapes because such an escape takes in as many
    // hex digits as follow: "\x07B" would be the single byte 0x7B.
    PlayerRun run;
    // A format-looking name, a title-setting and screen-clearing author, and
    // a comment with C1 controls (CSI 0x9B, NEL 0x85) and a tab. Song texts
    // are in the Atari ST character set, whose glyphs at those bytes are no
    // controls: ESC is the escape sign, BEL a bit-mapped face, CSI the cent
    // sign, NEL a-grave, and tab a clock (two columns in Unicode, so the
    // one-column clock sign stands in).
    const std::string song = writeSong(
        run, e2e::ym6Song(SONG_FRAMES, "100% %s%n%d %%", "A\x1b]2;PWNED\x07" "B\x1b[2J",
                          "C\x9b" "31mD\x85" "E\tF"));
    ASSERT_TRUE(run.start({song}, 80, 13));
    ASSERT_TRUE(run.waitForText(6, 67, "Play")) << run.tmux.screenText();
    const std::vector<std::string> screen = run.screen();
    const std::string name = "100% %s%n%d %%";
    const std::string author = "A\u241B]2;PWNED\U0001FBBF" "B\u241B[2J";
    const std::string comment = "C\u00A2" "31mD\u00E0" "E\u25F7" "F";
    EXPECT_EQ(textAt(screen, 2, 16, name.size() + 1), name + " ");
    // Compared by columns because these strings are longer in bytes than on screen: U+241B alone
    // takes three bytes in UTF-8. The final blank shows that the text ends there.
    EXPECT_EQ(columnsAt(screen, 3, 16, 17), author + " ") << "16 bytes, 16 columns";
    EXPECT_EQ(columnsAt(screen, 4, 16, 11), comment + " ") << "10 bytes, 10 columns";
    // The rest of the panel survived, one column a byte, and the terminal
    // took no command.
    EXPECT_EQ(textAt(screen, 0, 1, 78), TOP_RULE);
    EXPECT_EQ(textAt(screen, 5, 5, 10), "Type.....:");
    // The right border would move if a replaced character took more or less than one column.
    for (size_t row : {3, 4}) {
        EXPECT_EQ(columnsAt(screen, row, 79, 1), "|") << "row " << row;
    }
    EXPECT_NE(run.tmux.paneFormat("#{pane_title}"), "PWNED");
    // A plain capture drops colours, so -e asks for the styling too. Had 0x9B acted as CSI, the
    // "31m" after it would have turned the text red.
    const std::string styled =
        run.tmux.run({"capture-pane", "-p", "-e", "-t", "main"}).out;
    EXPECT_EQ(styled.find("\x1b[31m"), std::string::npos) << "a colour reached the terminal";
    run.tmux.sendKeys("q");
    EXPECT_EQ(run.waitForExit(), 0) << run.stderrText();
}

TEST(PlayerScreen, AtariStTextsShowInUnicodeOrAsOneColumnSignsInAnAsciiLocale) {
    SKIP_WITHOUT_TERMINAL_TOOLS();
    struct Case {
        const char* locale;
        std::string author;
        std::string comment;
    };
    // 0x81 u-diaeresis, 0x9E sharp s, 0xE1 beta, 0xFE superscript three;
    // the path stays in caret and meta notation.
    const Case cases[] = {
        {"C.UTF-8", "H\u00FClsbeck", "\u00DF\u03B2\u00B3"},
        {"C", "H?lsbeck", "???"},
    };
    for (const Case& c : cases) {
        PlayerRun run;
        // Has to be set before start, as it chooses the locale the player runs in.
        run.locale = c.locale;
        const std::string song =
            writeSong(run, e2e::ym6Song(SONG_FRAMES, "Name", "H\x81lsbeck", "\x9e\xe1\xfe"), "s\xfc.ym");
        ASSERT_TRUE(run.start({song}, 80, 13));
        ASSERT_TRUE(run.waitForText(6, 67, "Play")) << run.tmux.screenText();
        const std::vector<std::string> screen = run.screen();
        EXPECT_EQ(columnsAt(screen, 3, 16, 9), c.author + " ") << c.locale;
        EXPECT_EQ(columnsAt(screen, 4, 16, 4), c.comment + " ") << c.locale;
        // A file name is bytes, not Atari ST text: 0xFC is shown as M- and the character 0xFC -
        // 0x80 = 0x7C, which is "|", in both locales.
        const std::string path = run.dir.file("s") + "M-|.ym";
        EXPECT_EQ(textAt(screen, 1, 16, path.size() + 1), path + " ") << c.locale;
        for (size_t row = 2; row <= 4; ++row) {
            EXPECT_EQ(columnsAt(screen, row, 79, 1), "|") << c.locale << ", row " << row;
        }
        run.tmux.sendKeys("q");
        EXPECT_EQ(run.waitForExit(), 0) << run.stderrText();
    }
}

}  // namespace
