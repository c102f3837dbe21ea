#include "Screen.h"

// NCURSES_WIDECHAR (set by the build) gives the wide-character calls.
#include <curses.h>
#include <locale.h>
#include <stdio.h>

#include <string>

#include "PanelTexts.h"

namespace {

// Escape quits, so it should act at once instead of after curses' usual
// second of waiting for a function-key sequence; 25 ms still joins the
// bytes of a function key from any terminal nearby.
const int ESCAPE_DELAY_MS = 25;

const int RULE_WIDTH = PANEL_COLUMNS - 2;
constexpr char TOP_RULE[] =
    "---- Melodrimix v0.21a (64bit) - Atari ST (16-bit) YM music files player -----";
constexpr char MIDDLE_RULE[] =
    "------------------------------------------------------------------------------";
constexpr char CREDIT_LINE[] =
    "--------- chiptoon - chip-music songs played in your terminal, one key each --";
static_assert(sizeof(TOP_RULE) - 1 == RULE_WIDTH, "rules span the panel between its borders");
static_assert(sizeof(MIDDLE_RULE) - 1 == RULE_WIDTH, "rules span the panel between its borders");
static_assert(sizeof(CREDIT_LINE) - 1 == RULE_WIDTH, "rules span the panel between its borders");
const char* const KEYS_HELP = "| z - play | x - pause | c - stop | r - repeat | q - quit |";
const char BORDER[] = "|";

// Rows and columns here count from the panel's top left corner, not the terminal's.
const int RULE_COLUMN = 1;
const int MIDDLE_RULE_ROW = 8;
const int CREDIT_ROW = 12;
const int RIGHT_BORDER_COLUMN = PANEL_COLUMNS - 1;

const int LABEL_COLUMN = 5;
const int TEXT_COLUMN = 16;
const int FIELD_LABEL_COLUMN = 58;
const int FIELD_COLUMN = 67;

const int PATH_ROW = 1;
const int KIND_ROW = 5;
// Shares its row with the kind field, which starts further left at TEXT_COLUMN.
const int TIME_ROW = 5;
const int STATUS_ROW = 6;
const int DURATION_ROW = 7;
const int REPEAT_ROW = 7;
const int KEYS_HELP_ROW = 9;
const int KEYS_HELP_COLUMN = 11;
const int SEEK_HELP_ROW = 10;

const int SECONDS_PER_MINUTE = 60;
// Wipes what a longer duration of an earlier track left.
const char* const DURATION_WIPE = "  ";

struct PanelText {
    int row;
    int column;
    const char* text;
};

const PanelText ALWAYS_DRAWN[] = {
    {1, LABEL_COLUMN, "Filename.:"},
    {2, LABEL_COLUMN, "Name.....:"},
    {3, LABEL_COLUMN, "Author...:"},
    {4, LABEL_COLUMN, "Comment..:"},
    {5, LABEL_COLUMN, "Type.....:"},
    {6, LABEL_COLUMN, "Player...:"},
    {STATUS_ROW, FIELD_LABEL_COLUMN, "Status.:"},
    {REPEAT_ROW, FIELD_LABEL_COLUMN, "Repeat.:"},
    {KEYS_HELP_ROW, KEYS_HELP_COLUMN, KEYS_HELP},
};

const PanelText DRAWN_WITH_TIME[] = {
    {TIME_ROW, FIELD_LABEL_COLUMN, "Time...:"},
    {DURATION_ROW, LABEL_COLUMN, "Duration.:"},
};

// Moves to a panel position; false when curses cannot place the cursor.
bool moveInPanel(const PanelOrigin& origin, int row, int column) {
    return move(int(origin.top) + row, int(origin.left) + column) != ERR;
}

void writeAt(const PanelOrigin& origin, int row, int column, const char* text) {
    if (moveInPanel(origin, row, column)) {
        addstr(text);
    }
}

// The path comes from the command line: printable ASCII goes out as it is,
// anything else in caret or meta notation, so that no byte of it can act
// as a terminal control (C0, DEL or C1).
void writeControlFree(unsigned char byte) {
    // Bytes with the top bit set get "M-" and are then treated as their lower seven bits, so both
    // notations can combine: 0x9B becomes 0x1B and prints as "M-^[", 0xC3 prints as "M-C", and DEL
    // prints as "^?". One byte may thus take up to four columns.
    const unsigned char FIRST_PRINTABLE = 0x20;
    const unsigned char DELETE = 0x7F;
    const unsigned char META_BIT = 0x80;
    const unsigned char CARET_FLIP = 0x40;
    if (byte & META_BIT) {
        addstr("M-");
        byte = static_cast<unsigned char>(byte & ~META_BIT);
    }
    if (byte < FIRST_PRINTABLE || byte == DELETE) {
        addch('^');
        addch(chtype(byte ^ CARET_FLIP));
    } else {
        addch(chtype(byte));
    }
}

void writePathAt(const PanelOrigin& origin, int row, int column, const char* text) {
    if (!moveInPanel(origin, row, column)) {
        return;
    }
    // A null path writes nothing.
    for (const char* cursor = text ? text : ""; *cursor; ++cursor) {
        writeControlFree(static_cast<unsigned char>(*cursor));
    }
}

// Song texts are in the Atari ST character set, or Latin-1 for ".ay"
// songs: each byte is shown as its Unicode character in one column, which
// none can turn into a control.
void writeSongTextAt(const PanelOrigin& origin, int row, int column, const char* text,
                     SongCharset charset = SongCharset::AtariSt) {
    if (!moveInPanel(origin, row, column)) {
        return;
    }
    const std::wstring cells = panel::cellsOf(text, charset);
    addnwstr(cells.c_str(), int(cells.size()));
}

// The duration is at least five characters and grows from 100 minutes on. After "100:00", a track
// of 200000 ms writes " 3:20" and the first blank of the wipe covers the leftover sixth character.
void writeDuration(const PanelOrigin& origin, const PanelSong& song, const char* wipe) {
    if (moveInPanel(origin, DURATION_ROW, TEXT_COLUMN)) {
        addstr(panel::durationField(song.info.type, song.info.durationMs).c_str());
        addstr(wipe);
    }
}

// Parks the cursor in the corner, for terminals that cannot hide it, and sends the pending changes
// to the screen.
void homeAndRefresh() {
    move(0, 0);
    refresh();
}

}  // namespace

PanelSong panelSongOf(SongHandle song) {
    PanelSong facts;
    songGetInfo(song, &facts.info);
    facts.year = songGetMetadata(song, "year");
    facts.track = songGetTrack(song);
    facts.trackCount = songGetTrackCount(song);
    facts.steSound = *songGetMetadata(song, "stesound") != '\0';
    return facts;
}

ScreenOpenStatus screenOpen(PanelOrigin& origin) {
    // The terminal's character set, so that song texts reach it in Unicode.
    setlocale(LC_ALL, "");
    // The locale has to be set before this call, which also fills in stdscr, COLS and LINES used
    // below.
    initscr();
    cbreak();
    noecho();
    curs_set(0);
    // Function and arrow keys then arrive as single codes; otherwise their sequences would start
    // with a plain Escape, which quits the player.
    keypad(stdscr, TRUE);
    // getch returns ERR at once when no key waits, so the playback loop is not held up.
    nodelay(stdscr, TRUE);
    set_escdelay(ESCAPE_DELAY_MS);
    // Halving the spare space centres the panel: 100 columns around a panel of 80 give left 10. In
    // a smaller terminal origin stays unset.
    if (COLS >= PANEL_COLUMNS && LINES >= PANEL_ROWS) {
        origin.top = uint32_t(LINES - PANEL_ROWS) / 2;
        origin.left = uint32_t(COLS - PANEL_COLUMNS) / 2;
        return SCREEN_OPENED;
    }
    // Curses is shut down before the message, so that it lands on the normal terminal; the sizes
    // are copied while curses still runs.
    const int columns = COLS;
    const int lines = LINES;
    screenClose();
    printf("COLS: %d, LINES: %d\n", columns, lines);
    puts("Sorry, you need a terminal with at least 80 cols and 13 lines.");
    return SCREEN_TOO_SMALL;
}

// Blanks the screen and moves to the last line before endwin, so that later output starts below
// the cleared area. Needs curses to be running.
void screenClose(void) {
    wclear(stdscr);
    move(0, 0);
    refresh();
    move(LINES - 1, 0);
    refresh();
    nodelay(stdscr, FALSE);
    echo();
    nocbreak();
    endwin();
    putchar('\n');
}

void screenDrawFrame(const PanelOrigin& origin, bool showTime, int32_t trackCount) {
    mvaddstr(int(origin.top), int(origin.left) + RULE_COLUMN, TOP_RULE);
    mvaddstr(int(origin.top) + MIDDLE_RULE_ROW, int(origin.left) + RULE_COLUMN, MIDDLE_RULE);
    mvaddstr(int(origin.top) + CREDIT_ROW, int(origin.left) + RULE_COLUMN, CREDIT_LINE);
    for (int row = 0; row < PANEL_ROWS; ++row) {
        writeAt(origin, row, 0, BORDER);
        writeAt(origin, row, RIGHT_BORDER_COLUMN, BORDER);
    }
    for (const PanelText& item : ALWAYS_DRAWN) {
        writeAt(origin, item.row, item.column, item.text);
    }
    if (showTime) {
        for (const PanelText& item : DRAWN_WITH_TIME) {
            writeAt(origin, item.row, item.column, item.text);
        }
    }
    // Both help lines use the same row, so only one is drawn; a song with one track and no time
    // line leaves it empty.
    if (trackCount > 1) {
        const panel::HelpLine help = panel::trackHelp(trackCount, showTime);
        writeAt(origin, SEEK_HELP_ROW, help.column, help.text.c_str());
    } else if (showTime) {
        const panel::HelpLine help = panel::seekHelp();
        writeAt(origin, SEEK_HELP_ROW, help.column, help.text.c_str());
    }
    homeAndRefresh();
}

void screenShowSong(const PanelOrigin& origin, const PanelSong& song, const char* path, bool showTime) {
    const SongInfo& info = song.info;
    const std::string kind = panel::kindField(info.type, song.track, song.trackCount, song.steSound);
    const char* const texts[] = {info.name, info.author, panel::commentField(info.comment, song.year),
                                 kind.c_str(), info.player};
    writePathAt(origin, PATH_ROW, TEXT_COLUMN, path);
    int row = PATH_ROW + 1;
    const SongCharset charset = charsetOfType(info.type);
    for (const char* text : texts) {
        writeSongTextAt(origin, row++, TEXT_COLUMN, text, charset);
    }
    if (showTime) {
        writeDuration(origin, song, "");
    }
    homeAndRefresh();
}

void screenShowTrack(const PanelOrigin& origin, const PanelSong& song, bool showTime) {
    // The blanks wipe the " STE" that a track before may have shown.
    const std::string kind = panel::kindField(song.info.type, song.track, song.trackCount, song.steSound) + "    ";
    writeSongTextAt(origin, KIND_ROW, TEXT_COLUMN, kind.c_str());
    // An .ay file names each track: the name row follows it, blanks wiping
    // a longer name before.
    if (isAyType(song.info.type)) {
        std::string name = song.info.name ? song.info.name : "";
        const size_t room = size_t(RIGHT_BORDER_COLUMN - TEXT_COLUMN);
        if (name.size() < room) name.append(room - name.size(), ' ');
        writeSongTextAt(origin, PATH_ROW + 1, TEXT_COLUMN, name.c_str(), SongCharset::Latin1);
    }
    if (showTime) {
        writeDuration(origin, song, DURATION_WIPE);
    }
    homeAndRefresh();
}

void screenShowTime(const PanelOrigin& origin, int32_t seconds) {
    if (moveInPanel(origin, TIME_ROW, FIELD_COLUMN)) {
        // The trailing blanks wipe leftovers when the time drops back from a longer one, as after
        // a seek; 754 seconds show as "12:34".
        printw("%2d:%02d  ", seconds / SECONDS_PER_MINUTE, seconds % SECONDS_PER_MINUTE);
    }
    homeAndRefresh();
}

// Does not refresh: the text appears with the next refresh, such as the one getch does. Callers
// pad it to cover the previous status.
void screenShowStatus(const PanelOrigin& origin, const char* text) {
    writeAt(origin, STATUS_ROW, FIELD_COLUMN, text);
}

void screenShowRepeat(const PanelOrigin& origin, const char* text) {
    writeAt(origin, REPEAT_ROW, FIELD_COLUMN, text);
}
