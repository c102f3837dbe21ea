// chiptoon-render over many songs (--info, --info --json, --out-dir),
// songs from standard input, and WAV files that appear only when complete.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <thread>

#include "EndToEndHarness.h"
#include "RenderToolRuns.h"
#include "EndToEndSongs.h"

namespace {

using e2e::Bytes;
using e2e::ProcessResult;
using e2e::RunOptions;
using e2e::render;
using e2e::shell;

// Size of the WAV header before the first sample. The tests add it to the block bytes for an exact
// file size, and the signal test reads a file longer than this as one that already holds samples.
const size_t WAV_HEADER_BYTES = 44;

// Collects the entry names of a folder as a sorted set, so a comparison doesn't depend on the
// order readdir gives. A folder that can't be opened yields an empty set, just like an empty
// folder.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Only the two standard entries are left out. Other names with a leading dot stay in
            // the set, so a hidden temporary file would show up in a comparison.
            if (name != "." && name != "..") names.insert(name);
        }
        closedir(dir);
    }
    return names;
}

// Exact --info text for songA. Its 100 frames at 50 per second make 2 s, hence 0:02 and 2000.
const char* const INFO_A =
    "name: Song A\nauthor: Writer A\ncomment: first\ntype: YM 6\nplayer: YM-Chip driver.\n"
    "duration: 0:02\ndurationMs: 2000\n";
// Exact --info text for songB. SetUp passes none of these texts, as they come from the mix1Song
// helper itself, and the duration is expected as 0.
const char* const INFO_B =
    "name: digi name\nauthor: digi author\ncomment: digi comment\ntype: MIX1\n"
    "player: Digi-Mix driver.\nduration: 0:00\ndurationMs: 0\n";

// Gives each test its own folder with one register-dump song, one sample song and a path where no
// file exists. The folder member must stay first, because members are initialised in order of
// declaration and the three paths are built from it.
struct RenderCollection : ::testing::Test {
    e2e::TempDir dir;
    std::string songA = dir.file("a.ym");
    std::string songB = dir.file("b.mix");
    // SetUp leaves this path without a file. Tests pass it to make one song fail to load among
    // others that work.
    std::string missing = dir.file("missing.ym");

    void SetUp() override {
        e2e::writeFile(songA, e2e::ym6Song(100, "Song A", "Writer A", "first"));
        e2e::writeFile(songB, e2e::mix1Song(4000, {{0, 4000, 3, 11025}}));
    }
    // Creates a folder inside the test's own folder and returns its path. The check is an EXPECT
    // because a fatal ASSERT can't be used in a function that returns a value, so after a failed
    // mkdir the caller still gets the path.
    std::string makeFolder(const std::string& name) const {
        const std::string path = dir.file(name);
        EXPECT_EQ(mkdir(path.c_str(), 0777), 0) << path;
        return path;
    }
};

// Runs --info over several lists of songs and compares status, standard output and standard error
// exactly. One bad song must turn the status to 1 without stopping the songs after it.
TEST_F(RenderCollection, InfoListsEverySongAndReportsTheOnesThatFail) {
    struct Case {
        const char* what;
        std::vector<std::string> songs;
        int status;
        std::string out;
        std::string err;
    };
    // A "file:" line appears when more than one song is given, even if only one of them loads, as
    // in "a failure first". The blank line stands between printed songs, so that case must not
    // begin with one. A folder given as a song fails with the same text as a missing file.
    const Case cases[] = {
        {"one song: as before", {songA}, 0, INFO_A, ""},
        {"two songs", {songA, songB}, 0,
         "file: " + songA + "\n" + INFO_A + "\nfile: " + songB + "\n" + INFO_B, ""},
        {"a failure in the middle", {songA, missing, songB}, 1,
         "file: " + songA + "\n" + INFO_A + "\nfile: " + songB + "\n" + INFO_B,
         "Error in loading file " + missing + ": File not Found\n"},
        {"a failure first", {dir.path, songB}, 1, "file: " + songB + "\n" + INFO_B,
         "Error in loading file " + dir.path + ": File not Found\n"},
        {"one song that fails", {missing}, 1, "",
         "Error in loading file " + missing + ": File not Found\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--info"};
        arguments.insert(arguments.end(), c.songs.begin(), c.songs.end());
        const ProcessResult run = render(arguments);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
    }
}

// Checks --info --json in two steps: the tool writes one object per line to a file, then Python
// parses each line and prints it in a fixed form. The comparison therefore covers keys and values,
// not the tool's own key order or spacing.
TEST_F(RenderCollection, InfoAsJsonIsOneValidObjectPerSong) {
    // Song texts are in the Atari ST character set: its glyphs at the C0
    // and C1 bytes and DEL, its letters above 0x7F (0xE9 is Theta, not
    // e-acute), quotes and backslashes must all come out as valid JSON.
    const std::string odd = dir.file("odd \"name\".ym");
    // The 50 frames at 25 per second again make 2000 ms. The texts mix a quote, a backslash, a
    // tab, DEL and high bytes, and the quotes and space in the file name put the path through the
    // same escaping.
    e2e::writeFile(odd, e2e::ym6Song(50, "Caf\xE9 \"Q\"\\", "tab\there\x7F\x85", "\x01\xFF", 25));
    const std::string jsonLines = dir.file("lines.json");
    const ProcessResult run = e2e::runProgram(
        {"/bin/sh", "-c",
         e2e::shellQuote(CHIPTOON_RENDER_PATH) + " --info --json " + e2e::shellQuote(songA) + " " +
             e2e::shellQuote(missing) + " " + e2e::shellQuote(odd) + " " + e2e::shellQuote(songB) +
             " >" + e2e::shellQuote(jsonLines)});
    // The redirection takes standard output only, so the error text still arrives in run.err. The
    // renderer is the shell's last command, which makes its status the shell's status.
    EXPECT_EQ(run.status, 1) << "one song failed";
    EXPECT_EQ(run.err, "Error in loading file " + missing + ": File not Found\n");

    // Python's parser reads every line; what it read is written back in
    // one canonical form (sorted keys, ASCII escapes) for the comparison.
    const std::string script =
        "import json, sys\n"
        "for line in open(sys.argv[1], encoding='utf-8'):\n"
        "    assert line.endswith('\\n') and '\\n' not in line[:-1]\n"
        "    print(json.dumps(json.loads(line), sort_keys=True))\n";
    // With -c, Python puts the arguments after the script into sys.argv from index 1, which is how
    // the script receives the path of the lines file.
    const ProcessResult parsed = e2e::runProgram({"/usr/bin/env", "python3", "-c", script, jsonLines});
    // Fatal, because without parsed lines the comparison below would only add noise. A line that
    // isn't valid JSON, or doesn't end in a newline, makes Python exit with an error.
    ASSERT_EQ(parsed.status, 0) << parsed.err;
    // What a song of one track and none of the SNDH facts has in the new keys.
    const auto oneTrack = [](const char* durationMs) {
        // Builds the keys that sort between "player" and "type", so it must be spliced in exactly
        // there. Only a duration of "0" gives seekable false: "2000" yields true, and the same
        // number is repeated inside the tracks list.
        return std::string(", \"rateHz\": null, \"ripper\": \"\", \"seekable\": ") +
               (strcmp(durationMs, "0") == 0 ? "false" : "true") +
               ", \"timer\": \"\", \"track\": 1, \"tracks\": [{\"durationMs\": " + durationMs + "}], ";
    };
    const std::string expected =
        "{\"author\": \"Writer A\", \"comment\": \"first\", \"converter\": \"\", \"durationMs\": 2000, "
        "\"file\": \"" + songA + "\", \"flags\": \"\", \"machine\": \"\", \"name\": \"Song A\", \"player\": \"YM-Chip driver.\"" +
        oneTrack("2000") + "\"type\": \"YM 6\", \"unemulated\": \"\", \"year\": \"\"}\n"
        "{\"error\": \"File not Found\", \"file\": \"" + missing + "\"}\n"
        "{\"author\": \"tab\\ud83d\\udd52here\\u2302\\u00e0\", \"comment\": \"\\u21e7\\u00af\", "
        "\"converter\": \"\", \"durationMs\": 2000, \"file\": \"" + dir.path + "/odd \\\"name\\\".ym\", "
        "\"flags\": \"\", \"machine\": \"\", \"name\": \"Caf\\u0398 \\\"Q\\\"\\\\\", \"player\": \"YM-Chip driver.\"" +
        oneTrack("2000") + "\"type\": \"YM 6\", \"unemulated\": \"\", \"year\": \"\"}\n"
        "{\"author\": \"digi author\", \"comment\": \"digi comment\", \"converter\": \"\", \"durationMs\": 0, "
        "\"file\": \"" + songB + "\", \"flags\": \"\", \"machine\": \"\", \"name\": \"digi name\", \"player\": \"Digi-Mix driver.\"" +
        oneTrack("0") + "\"type\": \"MIX1\", \"unemulated\": \"\", \"year\": \"\"}\n";
    EXPECT_EQ(parsed.out, expected);
}

// Renders five songs plus one missing file into a folder, then renders each song alone with the
// same options and requires identical bytes.
TEST_F(RenderCollection, OutDirRendersEachSongLikeASingleRender) {
    const std::string out = makeFolder("out");
    // The dot in this folder's name matters: for nested.d/plain, a cut at the last dot of the
    // whole path would fall inside the folder part.
    const std::string nested = makeFolder("nested.d");
    // File names and the WAV names they give.
    struct Name {
        std::string song;
        std::string wav;
    };
    // The WAV name is the song's file name with its last extension replaced. Only the last dot
    // counts, so two.dots.ym gives two.dots.wav, and a leading dot starts no extension, so .hidden
    // keeps its whole name.
    const Name names[] = {
        {songA, "a.wav"},
        {songB, "b.wav"},
        {nested + "/two.dots.ym", "two.dots.wav"},
        {nested + "/plain", "plain.wav"},
        {nested + "/.hidden", ".hidden.wav"},
    };
    for (const Name& name : names) {
        // SetUp has already written songA and songB. The other names get a copy of songA, since
        // only their paths matter here.
        if (name.song != songA && name.song != songB) e2e::writeFile(name.song, e2e::readFile(songA));
    }
    // An old WAV of the same name is replaced.
    e2e::writeFile(out + "/a.wav", std::string("old"));

    std::vector<std::string> arguments = {"--seconds", "1", "--out-dir", out};
    for (const Name& name : names) arguments.push_back(name.song);
    // Index 4 is just past the two options and their values, so the missing file becomes the first
    // song. All the real songs then have to be rendered after a failure.
    arguments.insert(arguments.begin() + 4, missing);
    const ProcessResult run = render(arguments);
    EXPECT_EQ(run.status, 1) << "the missing song counts as a failure";
    EXPECT_EQ(run.err, "Error in loading file " + missing + ": File not Found\n")
        << "no progress when standard error is not a terminal";
    EXPECT_EQ(run.out, "");

    std::set<std::string> expectedNames;
    for (const Name& name : names) {
        expectedNames.insert(name.wav);
        // The same single.wav is overwritten on each pass. The status check below must stay fatal,
        // or a failed render could leave the previous song's samples there for the comparison.
        const ProcessResult single = render({"--seconds", "1", name.song, dir.file("single.wav")});
        ASSERT_EQ(single.status, 0) << single.err;
        const Bytes wav = e2e::readFile(out + "/" + name.wav);
        // One second is 44100 samples, which is 10.8 blocks of 4096 and so rounds up to 11. Each
        // song must last long enough to fill them.
        EXPECT_EQ(wav.size(), WAV_HEADER_BYTES + 11 * e2e::BLOCK_BYTES) << name.wav;
        EXPECT_TRUE(wav == e2e::readFile(dir.file("single.wav"))) << name.wav;
    }
    // Compares the full set of names, so a WAV that is missing and a file that is left over both
    // fail.
    EXPECT_EQ(namesIn(out), expectedNames) << "nothing else, no temporary file left";
}

// Covers two kinds of refusal, both with status 2: output names that clash, and option
// combinations that make no sense. The folder's contents are checked after the runs to show that
// the refusal came before any output.
TEST_F(RenderCollection, OutDirRefusesCollisionsAndOverwritingASongBeforeWritingAnything) {
    const std::string out = makeFolder("out");
    const std::string other = makeFolder("other");
    e2e::writeFile(other + "/a.lha", e2e::readFile(songA));
    // A song stored under a .wav name inside the output folder. Its own WAV name is again c.wav in
    // that folder, so rendering it would destroy the input.
    const std::string wavSong = out + "/c.wav";
    e2e::writeFile(wavSong, e2e::readFile(songA));
    struct Case {
        const char* what;
        std::vector<std::string> songs;
        std::vector<std::string> messages;
    };
    // In the first and last case songB has no conflict and comes first. If the names were checked
    // one song at a time, b.wav would already be in the folder when the clash was found.
    const Case cases[] = {
        {"two songs, one WAV name", {songB, songA, other + "/a.lha"},
         {songA + " and " + other + "/a.lha would both be written to " + out + "/a.wav"}},
        {"the same song twice", {songA, songA}, {songA + " and " + songA + " would both"}},
        {"a WAV over a song", {songB, wavSong},
         {"the WAV of " + wavSong + " would overwrite the song " + wavSong}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--out-dir", out};
        arguments.insert(arguments.end(), c.songs.begin(), c.songs.end());
        const ProcessResult run = render(arguments);
        EXPECT_EQ(run.status, 2) << c.what;
        // Each message is looked for as a part of standard error, so other text may surround it.
        for (const std::string& message : c.messages) {
            EXPECT_NE(run.err.find(message), std::string::npos) << c.what << ": " << run.err;
        }
        EXPECT_EQ(namesIn(out), std::set<std::string>{"c.wav"}) << c.what << ": nothing written";
        EXPECT_TRUE(e2e::readFile(wavSong) == e2e::readFile(songA)) << c.what;
    }

    struct Refusal {
        std::vector<std::string> arguments;
        const char* message;
    };
    // A path that doesn't exist and a path to a plain file are refused with the same words.
    // Standard input can't be used with --out-dir, and for --info it can be named once only, as
    // its bytes are gone after the first read.
    const Refusal refusals[] = {
        {{"--out-dir", dir.file("none"), songA}, "existing folder"},
        {{"--out-dir", songA, songB}, "existing folder"},
        {{"--out-dir", out, "-"}, "standard input"},
        {{"--out-dir", out}, "no SONG"},
        {{"--out-dir", out, "--info", songA}, "--info"},
        {{"--json", songA}, "--json goes with --info"},
        {{"--info", "-", "-"}, "only once"},
    };
    for (const Refusal& r : refusals) {
        const ProcessResult run = render(r.arguments);
        EXPECT_EQ(run.status, 2) << r.message;
        EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    }
    // One check after all the refusals is enough, because a file written by any of them would
    // still be here.
    EXPECT_EQ(namesIn(out), std::set<std::string>{"c.wav"});
}

// Runs the tool inside tmux so that its standard error is a real terminal, the condition under
// which progress is shown.
TEST_F(RenderCollection, OutDirShowsProgressOnATerminal) {
    if (!e2e::haveTmux()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    const std::string out = makeFolder("out");
    e2e::Tmux tmux;
    // The echo prints the exit status as a marker to wait for. The sleep then keeps the pane open,
    // so the screen can still be read after the renderer has ended.
    const std::string command = e2e::shellQuote(CHIPTOON_RENDER_PATH) + " --out-dir " +
                                e2e::shellQuote(out) + " " + e2e::shellQuote(songA) + " " +
                                e2e::shellQuote(songB) + "; echo \"[ended $?]\"; exec sleep 600";
    ASSERT_TRUE(tmux.start(80, 13, command));
    // Waits for status 0 in particular. A render that fails prints another number, so the wait
    // runs out and the screen is shown as the reason.
    ASSERT_TRUE(e2e::waitUntil([&] { return tmux.screenText().find("[ended 0]") != std::string::npos; }))
        << tmux.screenText();
    // Position 0 means these lines are at the top of the screen with nothing before them. Progress
    // gives the count and the title stored in the song, not its file name.
    EXPECT_EQ(tmux.screenText().find("1/2 Song A\n2/2 digi name\n[ended 0]\n"), 0u) << tmux.screenText();
}

// Takes an ordinary render as the reference and requires the same WAV when the song arrives as a
// file or a pipe on standard input. It also covers --info with a dash and empty input.
TEST_F(RenderCollection, ADashReadsTheSongFromStandardInput) {
    const std::string wav = dir.file("from-file.wav");
    ASSERT_EQ(render({songA, wav}).status, 0);
    const Bytes expected = e2e::readFile(wav);

    // A file on standard input, and a pipe that cannot seek.
    const int file = open(songA.c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    RunOptions fromFile;
    // The child gets this descriptor as its standard input. The test still owns its own copy and
    // closes it once the run is over.
    fromFile.stdinFd = file;
    const ProcessResult viaFile = render({"-", dir.file("stdin-file.wav")}, fromFile);
    close(file);
    EXPECT_EQ(viaFile.status, 0) << viaFile.err;
    EXPECT_TRUE(e2e::readFile(dir.file("stdin-file.wav")) == expected);

    // The renderer is last in the pipeline, so the shell returns its status and not that of cat.
    const ProcessResult viaPipe = shell("cat " + e2e::shellQuote(songA) + " | " +
                                        e2e::shellQuote(CHIPTOON_RENDER_PATH) + " - " +
                                        e2e::shellQuote(dir.file("stdin-pipe.wav")));
    EXPECT_EQ(viaPipe.status, 0) << viaPipe.err;
    EXPECT_TRUE(e2e::readFile(dir.file("stdin-pipe.wav")) == expected);

    const ProcessResult info = shell("cat " + e2e::shellQuote(songA) + " | " +
                                     e2e::shellQuote(CHIPTOON_RENDER_PATH) + " --info - " +
                                     e2e::shellQuote(songB));
    EXPECT_EQ(info.status, 0) << info.err;
    // The dash is shown as the file name and counts as one of two songs, which is why both get a
    // "file:" line.
    EXPECT_EQ(info.out, std::string("file: -\n") + INFO_A + "\nfile: " + songB + "\n" + INFO_B);

    // Nothing on standard input (the harness gives /dev/null).
    const ProcessResult empty = render({"-", dir.file("empty.wav")});
    EXPECT_EQ(empty.status, 1);
    // Empty input opens without error and fails on its size, so the message differs from the one
    // for a missing file.
    EXPECT_EQ(empty.err, "Error in loading file -: File too small\n");
    EXPECT_FALSE(e2e::fileExists(dir.file("empty.wav")));
}

// --- a WAV appears only when complete ---

struct Spawned {
    // Use this only after start has returned true. To kill and waitpid, -1 doesn't mean "no
    // process": it stands for every process that may be signalled, or for any child.
    pid_t pid = -1;
    // Starts the renderer and returns at once, so that the caller can send it a signal while it is
    // working. The caller must call wait afterwards to collect the child.
    bool start(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {CHIPTOON_RENDER_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        // These pointers lead into the strings of argv, so argv must be complete before this loop.
        // Growing it later could move the strings and leave the pointers dangling.
        for (std::string& argument : argv) pointers.push_back(&argument[0]);
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const bool started = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        return started;
    }
    // Blocks until the child ends and reports a death by signal as a shell does: SIGTERM, number
    // 15, gives 143. A normal end gives the exit status.
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
};

// Interrupts a render that is already writing, once for each of three signals. The old file must
// keep its contents and the temporary file must be gone.
TEST_F(RenderCollection, ASignalMidRenderLeavesTheOldFileAndNoPartialOne) {
    const std::string out = makeFolder("out");
    const std::string wav = out + "/song.wav";
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        e2e::writeFile(wav, std::string("the previous render"));
        Spawned renderer;
        // An hour of looped song: far longer than the test waits.
        ASSERT_TRUE(renderer.start({"--loop", "--seconds", "3600", songA, wav}));
        // Mid-render: the temporary file beside OUT has samples in it.
        const bool writing = e2e::waitUntil([&] {
            // The renderer picks the temporary name, so any entry other than song.wav counts. The
            // stat call may fail if the file vanishes in between, and the next poll simply looks
            // again.
            for (const std::string& name : namesIn(out)) {
                struct stat status;
                if (name != "song.wav" && stat((out + "/" + name).c_str(), &status) == 0 &&
                    status.st_size > off_t(WAV_HEADER_BYTES)) {
                    return true;
                }
            }
            return false;
        });
        // The signal goes out before the ASSERT on writing. If that ASSERT came first and failed,
        // the test would leave with an hour-long render still running.
        kill(renderer.pid, signalNumber);
        EXPECT_EQ(renderer.wait(), 128 + signalNumber) << "it dies of the signal, as a shell expects";
        ASSERT_TRUE(writing) << "the render never started writing";
        EXPECT_EQ(e2e::readText(wav), "the previous render");
        EXPECT_EQ(namesIn(out), std::set<std::string>{"song.wav"});
    }
}

// Writes through a symbolic link to an existing file. The link must survive, and its target must
// get the new samples while keeping its permissions.
TEST_F(RenderCollection, ACompleteRenderReplacesTheFileKeepingItsModeAndLinks) {
    const std::string wav = dir.file("song.wav");
    e2e::writeFile(wav, std::string("old"));
    // Set by chmod, so the umask has no influence on the mode that is compared later.
    ASSERT_EQ(chmod(wav.c_str(), 0640), 0);
    const std::string link = dir.file("link.wav");
    ASSERT_EQ(symlink(wav.c_str(), link.c_str()), 0);
    const ProcessResult run = render({songA, link});
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat status;
    // lstat looks at the link itself, while the stat below follows it to the file with the
    // samples.
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link stays a link";
    ASSERT_EQ(stat(wav.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode_t(0640));
    EXPECT_EQ(size_t(status.st_size), WAV_HEADER_BYTES + 22 * e2e::BLOCK_BYTES);  // 2 s of song
    // The extra parentheses keep the commas in the braces from being read as separators of macro
    // arguments.
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"a.ym", "b.mix", "link.wav", "song.wav"}));
}

TEST_F(RenderCollection, AFullDiskLeavesTheOldFileAndNoPartialOne) {
    // A private mount namespace with a 128 KiB tmpfs: the mount goes away
    // with the shell, whatever happens. The song's WAV needs about 200 KiB.
    const std::string full = makeFolder("full");
    // Status 77 says the mount failed and 78 that the folder couldn't be entered. The renderer's
    // own status is printed, not returned, and the echo must follow it directly, as any command in
    // between would change $?.
    const std::string script =
        "mount -t tmpfs -o size=128k tmpfs " + e2e::shellQuote(full) + " 2>/dev/null || exit 77\n"
        "cd " + e2e::shellQuote(full) + " || exit 78\n"
        "printf 'the previous render' >song.wav\n" +
        e2e::shellQuote(CHIPTOON_RENDER_PATH) + " " + e2e::shellQuote(songA) + " song.wav\n"
        "echo \"status $?\"\n"
        "cat song.wav; echo\n"
        "ls -A\n";
    const ProcessResult run = e2e::runProgram({"/usr/bin/unshare", "--mount", "/bin/sh", "-c", script});
    // The script ends with ls, so a render that fails with 1 doesn't end the script with 1. These
    // statuses therefore point to the setup: the mount, a program that wasn't found, or unshare
    // being refused.
    if (run.status == 77 || run.status == 127 || run.status == 1) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root or user namespaces): " << run.err;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    // The old text has no newline of its own, so the script's extra echo supplies it. ls -A also
    // lists hidden names, which makes song.wav the only file left.
    EXPECT_EQ(run.out, "status 1\nthe previous render\nsong.wav\n");
    EXPECT_NE(run.err.find("writing song.wav: No space left on device"), std::string::npos) << run.err;
}

}  // namespace
