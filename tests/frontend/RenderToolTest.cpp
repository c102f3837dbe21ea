// chiptoon-render as a command: options, outputs, refusals and failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "EndToEndHarness.h"
#include "RenderToolRuns.h"
#include "EndToEndSongs.h"

namespace {

using e2e::BLOCK_BYTES;
using e2e::Bytes;
using e2e::ProcessResult;
using e2e::RunOptions;
using e2e::render;
using e2e::shell;

// Used in two ways: somewhere in standard error after a bad option, and as the very start of the
// --help output.
const char* const USAGE_FIRST_LINE =
    "Usage: chiptoon-render [--seconds S] [--loop] SONG [OUT]\n";
const size_t WAV_HEADER_BYTES = 44;
// 150 frames at 50 per second end inside block 33 (sample 132300).
const size_t SONG_FRAMES = 150;
// 132300 samples are 32.3 blocks of 4096. The render is made of whole blocks, so it holds 33 of
// them, or 135168 samples.
const size_t SONG_BLOCKS = 33;

// Reads a little-endian 32-bit value byte by byte, so neither the byte order of the machine nor
// alignment matters. The caller must make sure that at + 3 is inside the bytes.
uint32_t le32(const Bytes& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// Each test gets a fresh folder holding one register-dump song of 3 s. Tests that damage or add
// files can't affect one another.
struct RenderTool : ::testing::Test {
    e2e::TempDir dir;
    std::string song = dir.file("song.ym");

    void SetUp() override { e2e::writeFile(song, e2e::ym3Song(SONG_FRAMES)); }
};

// Runs argument lists that must be refused before anything is rendered: status 2, empty standard
// output, the usage on standard error and no output file.
TEST_F(RenderTool, BadOptionsPrintTheUsageOnStandardErrorAndExit2) {
    const std::string out = dir.file("out.wav");
    // --loop needs --seconds, since a looped song has no end. The length must be a finite number
    // above zero with nothing after it, so "inf" and "2x" both fail. An option without its value
    // and a third file name are refused as well.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--loop", song},
        {"--loop", "--info", song},
        {"--seconds", "abc", song},
        {"--seconds", "0", song},
        {"--seconds", "-3", song},
        {"--seconds", "inf", song},
        {"--seconds", "2x", song},
        {song, "--seconds"},
        {"--bogus", song},
        {"-x", song},
        {song, out, "extra"},
    };
    for (const auto& arguments : cases) {
        const ProcessResult run = render(arguments);
        std::string shown;
        // Joins the arguments into one text so that a failure tells which list caused it.
        for (const std::string& argument : arguments) {
            shown += argument + " ";
        }
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_NE(run.err.find(USAGE_FIRST_LINE), std::string::npos) << shown << "\n" << run.err;
        EXPECT_FALSE(e2e::fileExists(out)) << shown;
    }
    EXPECT_NE(render({"--loop", song}).err.find("--seconds"), std::string::npos);
}

TEST_F(RenderTool, HelpAndVersionGoToStandardOutput) {
    const ProcessResult help = render({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.compare(0, strlen(USAGE_FIRST_LINE), USAGE_FIRST_LINE), 0) << help.out;
    EXPECT_EQ(help.err, "");
    const ProcessResult version = render({"--version"});
    EXPECT_EQ(version.status, 0);
    // 16 is the length of "chiptoon-render " with its space. More than 17 characters in all then
    // means at least one character of version text before the final newline.
    EXPECT_EQ(version.out.compare(0, 16, "chiptoon-render "), 0) << version.out;
    EXPECT_GT(version.out.size(), 17u);
    EXPECT_EQ(version.out.back(), '\n');
}

// Both a missing file and a readable file of unknown format must end with status 1. The error text
// is compared whole, so the usage must not be printed with it.
TEST_F(RenderTool, ALoadFailureNamesTheFileAndExits1) {
    const std::string unknown = dir.file("unknown.ym");
    // The file exists and can be read, but no known format starts like this, so it gets past
    // opening and fails when the format is recognised.
    e2e::writeFile(unknown, std::string("YM9!0123456789abcdef"));
    struct Case {
        std::string path;
        std::string error;
    };
    for (const Case& c : {Case{dir.file("missing.ym"), "File not Found"},
                          Case{unknown, "Unknown YM format !"}}) {
        const ProcessResult run = render({c.path, dir.file("out.wav")});
        EXPECT_EQ(run.status, 1) << c.path;
        EXPECT_EQ(run.err, "Error in loading file " + c.path + ": " + c.error + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(e2e::fileExists(dir.file("out.wav")));
    }
}

// Checks the WAV from three sides: soxi as an independent reader, the size fields read directly
// from the header, and a comparison with the raw output of the same song.
TEST_F(RenderTool, TheWavFileIsPcm16MonoAt44100AndHoldsTheRawSamples) {
    const std::string wav = dir.file("out.wav");
    const ProcessResult toFile = render({song, wav});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(toFile.err, "") << "no progress or notes when stderr is not a terminal";

    const size_t samples = SONG_BLOCKS * e2e::BLOCK_SAMPLES;
    struct SoxiField {
        const char* option;
        std::string value;
    };
    // Each soxi option prints a single value, so the output must be exactly that value and a
    // newline. The sample count expected here is 33 x 4096 = 135168.
    for (const SoxiField& field : {SoxiField{"-r", "44100"}, SoxiField{"-c", "1"},
                                   SoxiField{"-b", "16"}, SoxiField{"-s", std::to_string(samples)},
                                   SoxiField{"-e", "Signed Integer PCM"}}) {
        const ProcessResult soxi = shell(std::string("soxi ") + field.option + " " +
                                         e2e::shellQuote(wav));
        EXPECT_EQ(soxi.status, 0) << soxi.err;
        EXPECT_EQ(soxi.out, field.value + "\n") << "soxi " << field.option;
    }
    const Bytes file = e2e::readFile(wav);
    ASSERT_EQ(file.size(), WAV_HEADER_BYTES + samples * e2e::BYTES_PER_SAMPLE);
    // The RIFF size leaves out the 8 bytes of its own tag and size field: a file of 270380 bytes
    // stores 270372. The data size below is the samples alone, 270336 bytes.
    EXPECT_EQ(le32(file, 4), file.size() - 8) << "RIFF size";
    EXPECT_EQ(le32(file, 40), samples * e2e::BYTES_PER_SAMPLE) << "data size";

    // Leaving out OUT and giving a dash mean the same: bare samples on standard output, without a
    // header.
    for (const std::vector<std::string>& rawArguments :
         {std::vector<std::string>{song}, std::vector<std::string>{song, "-"}}) {
        const ProcessResult raw = render(rawArguments);
        ASSERT_EQ(raw.status, 0) << raw.err;
        EXPECT_EQ(raw.err, "");
        EXPECT_TRUE(Bytes(raw.out.begin(), raw.out.end()) ==
                    Bytes(file.begin() + WAV_HEADER_BYTES, file.end()))
            << "raw output differs from the WAV samples";
    }
}

// Returns 32 bits like le32, so that both can stand in one conditional expression in the stereo
// test. The caller must keep at + 1 inside the bytes.
uint32_t le16(const Bytes& bytes, size_t at) { return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8; }

// Renders the song in mono and in stereo, checks the stereo header field by field, then compares
// the samples of both outputs frame by frame.
TEST_F(RenderTool, StereoWritesTwoChannelsEachTheMonoSampleOfARegisterDump) {
    const ProcessResult mono = render({song});
    ASSERT_EQ(mono.status, 0) << mono.err;
    const std::string wav = dir.file("stereo.wav");
    const ProcessResult toFile = render({"--stereo", song, wav});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    const Bytes file = e2e::readFile(wav);
    const size_t frames = SONG_BLOCKS * e2e::BLOCK_SAMPLES;
    ASSERT_EQ(file.size(), WAV_HEADER_BYTES + frames * 2 * e2e::BYTES_PER_SAMPLE);
    // "wide" selects a 4-byte field instead of a 2-byte one. A frame is two channels of 2 bytes,
    // so 4 bytes, and a second takes 44100 x 4 = 176400.
    const struct {
        const char* what;
        size_t at;
        bool wide;
        uint32_t expect;
    } fields[] = {
        {"RIFF size", 4, true, uint32_t(file.size() - 8)},
        {"PCM", 20, false, 1},
        {"channels", 22, false, 2},
        {"rate", 24, true, 44100},
        {"bytes per second", 28, true, 44100 * 4},
        {"bytes per frame", 32, false, 4},
        {"bits", 34, false, 16},
        {"data size", 40, true, uint32_t(frames * 4)},
    };
    for (const auto& field : fields) {
        EXPECT_EQ(field.wide ? le32(file, field.at) : le16(file, field.at), field.expect) << field.what;
    }
    const ProcessResult soxi = shell("soxi -c " + e2e::shellQuote(wav));
    EXPECT_EQ(soxi.out, "2\n") << soxi.err;

    const ProcessResult raw = render({"--stereo", song, "-"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_TRUE(Bytes(raw.out.begin(), raw.out.end()) == Bytes(file.begin() + WAV_HEADER_BYTES, file.end()))
        << "raw stereo differs from the WAV's samples";
    // Left and right of each frame are the mono sample, byte for byte.
    ASSERT_EQ(raw.out.size(), 2 * mono.out.size());
    // Becomes true once a sample differs from the first one. Without it, two constant outputs
    // would match and the comparison would prove nothing.
    bool sounded = false;
    // i counts mono bytes, two per sample, and a stereo frame starts at 2 * i. For i = 2 the left
    // sample is at bytes 4 and 5 and the right one at 6 and 7. The equal-size check before the
    // loop keeps these positions in range.
    for (size_t i = 0; i < mono.out.size(); i += 2) {
        ASSERT_EQ(raw.out.substr(2 * i, 2), mono.out.substr(i, 2)) << "left of frame " << i / 2;
        ASSERT_EQ(raw.out.substr(2 * i + 2, 2), mono.out.substr(i, 2)) << "right of frame " << i / 2;
        sounded = sounded || mono.out.substr(i, 2) != mono.out.substr(0, 2);
    }
    EXPECT_TRUE(sounded);
    // --machine changes nothing for a register dump, in either output.
    const ProcessResult onSt = render({"--machine", "st", song});
    EXPECT_EQ(onSt.status, 0) << onSt.err;
    EXPECT_TRUE(onSt.out == mono.out);
}

// Checks the accepted machine names, the exact refusal of others, the options that don't go with
// --stereo, and that --help lists both options.
TEST_F(RenderTool, MachineTakesStOrSteAndRefusesAnythingElse) {
    for (const char* name : {"st", "ste"}) {
        const ProcessResult run = render({"--machine", name, "--seconds", "0.1", song});
        EXPECT_EQ(run.status, 0) << name << ": " << run.err;
        // 0.1 s is 4410 samples, just over one block of 4096, so two blocks come out.
        EXPECT_EQ(run.out.size(), 2 * BLOCK_BYTES) << name;
    }
    // Names are matched exactly: capitals, a trailing space and an empty value are all refused.
    for (const char* name : {"", "STE", "auto", "falcon", "st "}) {
        const ProcessResult run = render({"--machine", name, song});
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_EQ(run.out, "") << name;
        // rfind with position 0 only tries a match at the very start, so this demands that the
        // message comes first and the usage follows it directly.
        EXPECT_EQ(run.err.rfind("chiptoon-render: --machine needs st or ste\n" + std::string(USAGE_FIRST_LINE), 0), 0u)
            << name << ": " << run.err;
    }
    // Here the option is the last argument and has no value at all, which is a different case from
    // the empty value above.
    const ProcessResult missing = render({song, "--machine"});
    EXPECT_EQ(missing.status, 2);
    const struct {
        std::vector<std::string> arguments;
        const char* problem;
    } conflicts[] = {
        {{"--stereo", "--info", song}, "--stereo goes with rendered samples, not with --info or --trace-writes"},
        {{"--stereo", "--trace-writes", song}, "--stereo goes with rendered samples, not with --info or --trace-writes"},
    };
    for (const auto& c : conflicts) {
        const ProcessResult run = render(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind(std::string("chiptoon-render: ") + c.problem + "\n", 0), 0u) << run.err;
    }
    const ProcessResult help = render({"--help"});
    EXPECT_NE(help.out.find("  --stereo "), std::string::npos);
    EXPECT_NE(help.out.find("  --machine M "), std::string::npos);
}

// Measures the raw output to see how many blocks each choice of length gives. A length is rounded
// up to whole blocks, and without --loop the song's own end is the upper limit.
TEST_F(RenderTool, SecondsAndLoopSetTheLengthInWholeBlocks) {
    struct Case {
        std::vector<std::string> options;
        size_t blocks;
    };
    // The value may follow as its own argument or after an equals sign, and the order of --loop
    // and --seconds doesn't matter. The last case, 9.288 x 44100 = 409600.8, shows that samples
    // are rounded up too: rounding down would give exactly 100 blocks.
    const Case cases[] = {
        {{}, SONG_BLOCKS},                     // the song's own end
        {{"--seconds", "1"}, 11},              // 44100 samples, rounded up
        {{"--seconds=2"}, 22},                 // 88200
        {{"--seconds", "0.01"}, 1},            // 441
        {{"--seconds", "10"}, SONG_BLOCKS},    // the song ends first
        {{"--loop", "--seconds", "5"}, 54},    // 220500: past the song's end
        {{"--seconds", "9.288", "--loop"}, 101},  // 409601 samples: one over 100 blocks
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.push_back(song);
        const ProcessResult run = render(arguments);
        std::string shown;
        for (const std::string& option : c.options) {
            shown += option + " ";
        }
        EXPECT_EQ(run.status, 0) << shown << run.err;
        EXPECT_EQ(run.out.size(), c.blocks * BLOCK_BYTES) << shown;
    }
}

// Compares the --info text of both song kinds exactly, including how control characters in the
// texts are shown.
TEST_F(RenderTool, InfoPrintsTheSongTextsAndDuration) {
    const std::string ym6 = dir.file("info.ym");
    // Byte 0x9B can start a control sequence on a terminal, so it must be printed as the visible
    // text \x9B, and the tab as \x09. The literal is split after \x9b because the digits 31 would
    // otherwise join the hex escape. 125 frames at 50 per second are 2500 ms, shown as 0:02 since
    // the duration drops the fraction.
    e2e::writeFile(ym6, e2e::ym6Song(125, "Info Song", "Tab\tAuthor", "C1\x9b" "31m 100%"));
    const std::string mix = dir.file("info.mix");
    e2e::writeFile(mix, e2e::mix1Song(1000, {{0, 1000, 1, 11025}}));
    struct Case {
        std::string path;
        std::string info;
    };
    const Case cases[] = {
        {ym6,
         "name: Info Song\nauthor: Tab\\x09Author\ncomment: C1\\x9B31m 100%\ntype: YM 6\n"
         "player: YM-Chip driver.\nduration: 0:02\ndurationMs: 2500\n"},
        {mix,
         "name: digi name\nauthor: digi author\ncomment: digi comment\ntype: MIX1\n"
         "player: Digi-Mix driver.\nduration: 0:00\ndurationMs: 0\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = render({"--info", c.path});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.info);
        EXPECT_EQ(run.err, "");
    }
}

// Gives the renderer a pseudo-terminal as standard output. It must refuse with status 2, and the
// other end of the pair shows whether any byte got through.
TEST_F(RenderTool, RawSamplesAreNotWrittenToATerminal) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // grantpt and unlockpt have to come before the terminal side can be opened by its name.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    RunOptions options;
    options.stdoutFd = terminal;
    const ProcessResult run = render({song}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("terminal"), std::string::npos) << run.err;
    char byte;
    // With nothing written, an ordinary read would wait for ever. Non-blocking mode makes it
    // return -1, which the check below accepts.
    fcntl(master, F_SETFL, O_NONBLOCK);
    EXPECT_LE(read(master, &byte, 1), 0) << "something reached the terminal";
    close(terminal);
    close(master);
}

// Names the song as its own output in several ways, each to be refused with the file unchanged. A
// comparison of path texts wouldn't be enough, as the hard link has a different name for the same
// file.
TEST_F(RenderTool, TheSongFileIsNeverItsOwnOutput) {
    const Bytes original = e2e::readFile(song);
    const std::string link = dir.file("link.ym");
    // The leading :: is needed because the local string named link hides the function.
    ASSERT_EQ(::link(song.c_str(), link.c_str()), 0);
    for (const std::string& out : {song, dir.path + "/./song.ym", link}) {
        const ProcessResult run = render({song, out});
        EXPECT_EQ(run.status, 2) << out;
        EXPECT_NE(run.err.find("song file itself"), std::string::npos) << run.err;
        EXPECT_EQ(e2e::readFile(song), original) << out;
    }
    // Standard output appending to the song, which the shell cannot truncate.
    const int appending = open(song.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(appending, 0);
    RunOptions options;
    // Here no output path is given, so the only way to notice the clash is through the open
    // descriptor itself.
    options.stdoutFd = appending;
    const ProcessResult run = render({song}, options);
    close(appending);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(e2e::readFile(song), original);
}

// Lets writing fail in several ways and expects status 1 with the system's reason on standard
// error.
TEST_F(RenderTool, AFailedWriteIsReportedWithStatus1) {
    // Every write to this device fails as if the disk were full, without filling one.
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    RunOptions toFull;
    toFull.stdoutFd = full;
    int closedPipe[2];
    ASSERT_EQ(pipe(closedPipe), 0);
    // With the only reading end closed, a write to the pipe fails with EPIPE. The renderer has to
    // see that error and report it, so it must not die of SIGPIPE.
    close(closedPipe[0]);
    RunOptions toClosedPipe;
    toClosedPipe.stdoutFd = closedPipe[1];

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        RunOptions options;
        const char* error;
    };
    const Case cases[] = {
        {"WAV to /dev/full", {song, "/dev/full"}, {}, "No space left on device"},
        {"raw to /dev/full", {song}, toFull, "No space left on device"},
        {"raw to a closed pipe", {song, "-"}, toClosedPipe, "Broken pipe"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = render(c.arguments, c.options);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << c.what << ": " << run.err;
    }
    close(full);
    close(closedPipe[1]);

    // A file-size limit stops a WAV half-way: the partial file is removed.
    const std::string wav = dir.file("limited.wav");
    // exec puts the renderer in the shell's place, so both the limit and the exit status are its
    // own. The WAV needs about 264 KiB, far beyond the limit. As with the pipe, the signal for a
    // file that is too large must not end the program before it can report the error.
    const ProcessResult limited = shell("ulimit -f 20; exec " + e2e::shellQuote(CHIPTOON_RENDER_PATH) +
                                        " " + e2e::shellQuote(song) + " " + e2e::shellQuote(wav));
    EXPECT_EQ(limited.status, 1);
    EXPECT_NE(limited.err.find("File too large"), std::string::npos) << limited.err;
    EXPECT_FALSE(e2e::fileExists(wav));
}

// Renders a song without an end and without --seconds, and counts the bytes through a pipe instead
// of storing them. Reaching the limit is a success, with a note on standard error.
TEST_F(RenderTool, ASongThatNeverEndsStopsAfterThirtyMinutes) {
    // Replay frequency 0 holds the first sample for ever.
    const std::string endless = dir.file("endless.mix");
    e2e::writeFile(endless, e2e::mix1Song(16, {{0, 16, 1, 0}}));
    int samplesPipe[2];
    ASSERT_EQ(pipe(samplesPipe), 0);
    std::atomic<size_t> counted{0};
    // render returns only when the tool has ended, and a pipe holds far less than the 158760960
    // bytes expected. Without a thread that keeps reading, the tool would block on a full pipe and
    // the test would hang.
    std::thread counter([&] {
        char buffer[65536];
        ssize_t got;
        while ((got = read(samplesPipe[0], buffer, sizeof buffer)) > 0) {
            counted += size_t(got);
        }
    });
    RunOptions options;
    options.stdoutFd = samplesPipe[1];
    const ProcessResult run = render({endless}, options);
    // This must come before the join. The reader sees the end of the pipe only when every writing
    // end is closed, and this is the last one once the tool has exited.
    close(samplesPipe[1]);
    counter.join();
    close(samplesPipe[0]);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("30 minutes"), std::string::npos) << run.err;
    // 30 x 60 x 44100 samples, rounded up to whole blocks.
    EXPECT_EQ(counted.load(), size_t(19380) * BLOCK_BYTES);
}

// Renders two minutes inside tmux and checks the last progress text left on the screen.
TEST_F(RenderTool, ALongRenderShowsItsProgressOnATerminal) {
    if (!e2e::haveTmux()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    e2e::Tmux tmux;
    const std::string wav = dir.file("long.wav");
    const std::string command = e2e::shellQuote(CHIPTOON_RENDER_PATH) + " --loop --seconds 120 " +
                                e2e::shellQuote(song) + " " + e2e::shellQuote(wav) +
                                "; echo \"[render ended $?]\"; exec sleep 600";
    ASSERT_TRUE(tmux.start(80, 13, command));
    // Waiting for the marker with status 0 means the progress is read after the render has
    // finished, when it must show the full length on both sides.
    ASSERT_TRUE(e2e::waitUntil([&] {
        return tmux.screenText().find("[render ended 0]") != std::string::npos;
    })) << tmux.screenText();
    EXPECT_NE(tmux.screenText().find("rendered 2:00 / 2:00\n"), std::string::npos)
        << tmux.screenText();
}

}  // namespace
