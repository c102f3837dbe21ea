// The player's start-up without a terminal: argument check, load errors
// and the audio device, run as a plain process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "EndToEndHarness.h"
#include "EndToEndSongs.h"

namespace {

using e2e::ProcessResult;

const char* const USAGE_TEXT =
    "Melodrimix v0.21a (64bit) - chiptoon, a terminal player for chip-music song files\n"
    "https://chiptoon.org/\n"
    "\n"
    "Usage: chiptoon <ym music file>\n"
    "\n";

TEST(PlayerCommandLine, AnyArgumentCountButOnePrintsTheUsageAndExits255) {
    const std::vector<std::vector<std::string>> argumentLists = {{}, {"a.ym", "b.ym"}};
    for (const auto& arguments : argumentLists) {
        std::vector<std::string> argv = {CHIPTOON_PLAYER_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const ProcessResult run = e2e::runProgram(argv);
        EXPECT_EQ(run.status, 255) << arguments.size() << " arguments";
        EXPECT_EQ(run.out, USAGE_TEXT) << arguments.size() << " arguments";
        EXPECT_EQ(run.err, "") << arguments.size() << " arguments";
    }
}

// --help and --version answer on standard output and exit 0, before any
// song or device is touched: no sound device is set up for these runs.
TEST(PlayerCommandLine, HelpAndVersionPrintAndExit0) {
    const ProcessResult help = e2e::runProgram({CHIPTOON_PLAYER_PATH, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: chiptoon SONG\n", 0), 0u) << help.out;
    for (const char* mentioned : {"--help", "--version", "./--help", "q or Escape quit"}) {
        EXPECT_NE(help.out.find(mentioned), std::string::npos) << mentioned << " missing from:\n" << help.out;
    }

    const ProcessResult version = e2e::runProgram({CHIPTOON_PLAYER_PATH, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_TRUE(std::regex_match(version.out, std::regex("chiptoon [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;
    // The project's one version, the same that chiptoon-render gives.
    const ProcessResult renderVersion = e2e::runProgram({CHIPTOON_RENDER_PATH, "--version"});
    EXPECT_EQ(renderVersion.out, "chiptoon-render" + version.out.substr(std::string("chiptoon").size()));

    // Text that could not be written is a failure, not a success.
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    e2e::RunOptions toFull;
    toFull.stdoutFd = full;
    for (const char* option : {"--help", "--version"}) {
        EXPECT_EQ(e2e::runProgram({CHIPTOON_PLAYER_PATH, option}, toFull).status, 1) << option;
    }
    close(full);
}

// Both programs' help names every kind of song they play, and the packers.
TEST(PlayerCommandLine, HelpOfBothProgramsNamesEverySongKind) {
    for (const char* program : {CHIPTOON_PLAYER_PATH, CHIPTOON_RENDER_PATH}) {
        const ProcessResult help = e2e::runProgram({program, "--help"});
        EXPECT_EQ(help.status, 0) << program;
        for (const char* kind : {"YM2!", "YM6!", "MIX1", "YMT1", "YMT2", "SNDH", ".ay", "LHA", "ICE", "ZX Spectrum",
                                 "Amstrad CPC", "STE"}) {
            EXPECT_NE(help.out.find(kind), std::string::npos) << kind << " missing from " << program << ":\n"
                                                              << help.out;
        }
    }
}

// Only the exact words are options: a song file named --help is played (here:
// refused with its load error) when given with its folder, and a near miss is
// a song path like any other.
TEST(PlayerCommandLine, ASongNamedLikeAnOptionIsReachedThroughItsFolder) {
    e2e::TempDir dir;
    e2e::writeFile(dir.file("--help"), std::string("YM9!0123456789abcdef"));
    const ProcessResult run = e2e::runProgram(
        {"/bin/sh", "-c", "cd " + e2e::shellQuote(dir.path) + " && exec " + e2e::shellQuote(CHIPTOON_PLAYER_PATH) +
                              " ./--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Error in loading file ./--help: Unknown YM format !\n");

    for (const char* nearMiss : {"--HELP", "--help=1", "-h", "--versions"}) {
        const ProcessResult other = e2e::runProgram({CHIPTOON_PLAYER_PATH, nearMiss});
        EXPECT_EQ(other.status, 0) << nearMiss;
        EXPECT_EQ(other.out, std::string("Error in loading file ") + nearMiss + ": File not Found\n") << nearMiss;
    }
}

// An ALSA set-up whose "device" is a plain file: it exists exactly when the
// player's samples reached ALSA, through libaoss (runPlayer) or directly.
struct FileDevice {
    e2e::TempDir dir;
    std::string devicePath = dir.file("device.raw");
    std::string configPath = dir.file("asound.conf");

    FileDevice() {
        e2e::writeFile(configPath, "pcm.!default { type file slave.pcm \"sinkNull\" file \"" +
                                       devicePath + "\" format \"raw\" }\n"
                                       "pcm.sinkNull { type null }\n");
    }
    ProcessResult runPlayer(const std::string& songPath, const std::string& term) const {
        e2e::RunOptions options;
        const char* inherited = getenv("LSAN_OPTIONS");
        options.environment = {"LD_PRELOAD=" + e2e::findLibaoss(), "ALSA_CONFIG_PATH=" + configPath,
                               "TERM=" + term,
                               std::string("LSAN_OPTIONS=") + (inherited ? inherited : "") +
                                   ":print_suppressions=0:suppressions=" + e2e::writeLeakSuppressions(dir)};
        return e2e::runProgram({CHIPTOON_PLAYER_PATH, songPath}, options);
    }
};

TEST(PlayerCommandLine, ALoadFailureIsReportedBeforeTheDeviceIsTouched) {
    if (e2e::findLibaoss().empty()) {
        GTEST_SKIP() << "libaoss (alsa-oss) is not installed";
    }
    FileDevice device;
    const std::string unknownTag = device.dir.file("unknown.ym");
    e2e::writeFile(unknownTag, std::string("YM9!0123456789abcdef"));
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {device.dir.file("missing.ym"), "File not Found"},
        {unknownTag, "Unknown YM format !"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = device.runPlayer(c.path, "xterm");
        EXPECT_EQ(run.status, 0) << c.path;
        EXPECT_EQ(run.out, "Error in loading file " + c.path + ": " + c.error + "\n");
        EXPECT_FALSE(e2e::fileExists(device.devicePath)) << c.path;
    }

    // The same set-up with a loadable song does open the device; with no
    // usable terminal the player then stops at the curses start.
    const std::string song = device.dir.file("good.ym");
    e2e::writeFile(song, e2e::ym3Song(50));
    const ProcessResult run = device.runPlayer(song, "");
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(e2e::fileExists(device.devicePath));
}

// The OSS device comes first: when it opens but refuses the format, the
// player ends with status 1 and never tries ALSA.
TEST(PlayerCommandLine, AnOssDeviceThatRefusesTheFormatEndsWithStatus1) {
    FileDevice device;
    const std::string song = device.dir.file("good.ym");
    e2e::writeFile(song, e2e::ym3Song(50));
    e2e::RunOptions options;
    options.environment = {std::string("LD_PRELOAD=") + CHIPTOON_OSS_NULL_DEVICE_PATH,
                           "ALSA_CONFIG_PATH=" + device.configPath, "TERM=xterm"};
    const ProcessResult run = e2e::runProgram({CHIPTOON_PLAYER_PATH, song}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Cannot set sample format\n"
                       "Setting of hwparams failed: Inappropriate ioctl for device\n");
    EXPECT_FALSE(e2e::fileExists(device.devicePath)) << "ALSA was opened";
}

// Without /dev/dsp the player falls back to ALSA's default device; when
// that cannot be opened either, the message and status are those of a
// system without sound, and libasound's own diagnostics stay quiet.
TEST(PlayerCommandLine, WithoutOssTheAlsaDeviceDecidesTheOutcome) {
    if (e2e::fileExists("/dev/dsp")) {
        GTEST_SKIP() << "this system has a real /dev/dsp";
    }
    struct Case {
        const char* what;
        std::string alsaConfig;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"a default device on a missing card", "pcm.!default { type hw card 99 }\n", 0,
         "device open error: No such file or directory\n"},
        {"a default device of two channels only",
         "pcm.!default { type multi slaves.a.pcm \"sinkNull\" slaves.a.channels 2\n"
         "  bindings.0 { slave a channel 0 } bindings.1 { slave a channel 1 } }\n"
         "pcm.sinkNull { type null }\n",
         1, "Cannot set up ALSA's default device for 16-bit mono at 44100 Hz: Invalid argument\n"},
    };
    e2e::TempDir dir;
    const std::string song = dir.file("good.ym");
    e2e::writeFile(song, e2e::ym3Song(50));
    const std::string configPath = dir.file("asound.conf");
    for (const Case& c : cases) {
        e2e::writeFile(configPath, c.alsaConfig);
        e2e::RunOptions options;
        const char* inherited = getenv("LSAN_OPTIONS");
        options.environment = {"ALSA_CONFIG_PATH=" + configPath, "TERM=xterm",
                               std::string("LSAN_OPTIONS=") + (inherited ? inherited : "") +
                                   ":print_suppressions=0:suppressions=" + e2e::writeLeakSuppressions(dir)};
        const ProcessResult run = e2e::runProgram({CHIPTOON_PLAYER_PATH, song}, options);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.err, "") << c.what;
    }
}

}  // namespace
