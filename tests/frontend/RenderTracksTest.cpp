// chiptoon-render and a song's tracks: --track, --out-dir --all-tracks,
// the tracks and SNDH facts of --info, --trace-writes, and the length of
// an SNDH track that has none in its header.
//
// Register dumps and sample songs have one track, so what they show runs
// everywhere. The SNDH cases build their files here and are skipped while
// the song library does not load SNDH; the register-dump traces are
// skipped while it records no writes.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "EndToEndHarness.h"
#include "EndToEndSongs.h"
#include "RenderToolRuns.h"
#include "SndhBuilding.h"
#include "songHandle.h"

namespace {

using e2e::BLOCK_BYTES;
using e2e::Bytes;
using e2e::ProcessResult;
using e2e::render;

// Searched for inside stderr rather than compared with all of it, because a refusal prints its own
// problem text as well. A change to the program's usage line has to be repeated here.
const char* const USAGE_FIRST_LINE = "Usage: chiptoon-render [--seconds S] [--loop] SONG [OUT]\n";
// Cycles per second of the clock that a trace's first column counts in. It does not divide evenly
// by 50, so where the rounding happens matters in ym3Trace.
const uint64_t ST_CLOCK_HZ = 8021247;
const size_t SONG_FRAMES = 150;  // 3 seconds at 50 frames a second

// Loads the file into a throwaway song and reports whether that worked, so a test can choose at
// run time between checking and skipping. The handle is destroyed on both outcomes.
bool libraryLoads(const Bytes& file) {
    SongHandle song = songCreate();
    const bool loaded = songLoadMemory(song, file.data(), int32_t(file.size())) != 0;
    songDestroy(song);
    return loaded;
}

// Whether the song library records the chip writes of a register dump.
bool libraryTracesRegisterDumps(const Bytes& file) {
    SongHandle song = songCreate();
    songLoadMemory(song, file.data(), int32_t(file.size()));
    // Tracing has to be on before the render call, since the writes are collected while the block
    // is being played.
    songTraceWrites(song, 1);
    // One block is 4096 samples and a frame at 50 Hz lasts 882, so a single block is long enough
    // to play several frames and leave at least one write to take.
    std::vector<int16_t> block(e2e::BLOCK_SAMPLES);
    songRender(song, block.data(), int32_t(block.size()));
    SongRegisterWrite write;
    // Asking for a single write is enough: the answer is 1 if anything was recorded, and how many
    // more are waiting does not matter.
    const bool recorded = songTakeWrites(song, &write, 1) == 1;
    songDestroy(song);
    return recorded;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so in a helper
// function it would leave only the helper and the test would run on. Use it directly in a test
// body, before the first render of an SNDH file.
#define SKIP_UNLESS_SNDH_LOADS(file)                                            \
    if (!libraryLoads(file)) {                                                  \
        GTEST_SKIP() << "the song library does not load SNDH songs in this build"; \
    }

// The trace lines of a "YM3!" song's first `frames` frames: registers 0 to
// 12 in order each frame (byte 13 is 0xFF, which leaves register 13 alone),
// at frame x 8021247 / 50 cycles.
std::string ym3Trace(const std::vector<testsongs::Frame14>& frames, size_t count) {
    // Each line is "cycle register value", giving 13 lines a frame. The count must not exceed
    // frames.size(), because frames is indexed without a check.
    std::string lines;
    for (size_t f = 0; f < count; ++f) {
        // Multiplying before dividing keeps the rounding from adding up: frame 1 is at 160424 and
        // frame 2 at 320849, while twice the rounded frame length would give 320848. The expected
        // text must match to the last digit.
        const uint64_t cycle = uint64_t(f) * ST_CLOCK_HZ / e2e::FRAME_RATE;
        for (unsigned reg = 0; reg <= 12; ++reg) {
            lines += std::to_string(cycle) + " " + std::to_string(reg) + " " +
                     std::to_string(unsigned(frames[f][reg])) + "\n";
        }
    }
    return lines;
}

// An SNDH file of `tracks` tracks, init, exit and play being one rts each.
struct SndhSong {
    // The defaults suit most of the SNDH tests. One that changes the track count should change
    // seconds with it, as the one-track case does, so that there is one length for each track.
    int tracks = 3;
    int defaultTrack = 0;  // 0: no "!#" tag
    // One length per track, in seconds, where 0 stands for a length that is not known. The default
    // set covers a length under a minute, an unknown one, and one over a minute that must be shown
    // as 1:05.
    std::vector<uint16_t> seconds = {10, 0, 65};

    Bytes build() const {
        sndhbuilding::SndhBuilder builder;
        // Byte 0x81 in the COMM text is a u with two dots in the Atari ST character set. The JSON
        // test expects it back as the UTF-8 bytes C3 BC, so this one letter checks the conversion.
        builder.text("TITL", "Tracks").text("COMM", "H\x81lsbeck").text("RIPP", "Ripper R")
            .text("CONV", "Converter C").text("YEAR", "1989").tracks(tracks);
        if (defaultTrack) builder.number("!#", defaultTrack);
        builder.number("TC", 50);
        if (!seconds.empty()) builder.time(seconds);
        builder.text("FLAG~", "y");
        return builder.end().build();
    }
};

// Gives each test a fresh folder holding one register dump and one sample song, both with a single
// track. The frames stay available so that a trace can be compared with the data the dump was
// built from.
struct RenderTracks : ::testing::Test {
    // Must stay the first member: the initializers of ym and mix call dir.file(), and members are
    // initialized in the order they are declared.
    e2e::TempDir dir;
    std::string ym = dir.file("song.ym");
    std::string mix = dir.file("digi.mix");
    std::vector<testsongs::Frame14> frames = e2e::sweepFrames<14>(SONG_FRAMES);

    void SetUp() override {
        e2e::writeFile(ym, testsongs::makeShortDump("YM3!", frames));
        e2e::writeFile(mix, e2e::mix1Song(4000, {{0, 4000, 1, 11025}}));
    }
    // Writes the built song into the test's folder and returns its path. The default name matters
    // to the all-tracks test, which expects output named tune-1.wav and so on; a second song in
    // one test needs its own name, or it replaces the first.
    std::string writeSndh(const SndhSong& sndh, const char* name = "tune.sndh") {
        const std::string path = dir.file(name);
        e2e::writeFile(path, sndh.build());
        return path;
    }
};

TEST_F(RenderTracks, TrackOptionsThatCannotWorkAreRefusedWithTheUsage) {
    const std::string out = dir.file("out");
    // The folder really exists, so a refusal in the cases below comes from the combination of
    // options and not from a missing place to write.
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    struct Case {
        std::vector<std::string> arguments;
        const char* problem;
    };
    // The bad numbers cover zero, a negative, trailing text, an empty string, a plus sign that
    // common number parsers would accept, and 2147483648, which is one more than a signed 32-bit
    // integer holds.
    const Case cases[] = {
        {{"--track", "0", ym}, "--track needs a track number"},
        {{"--track", "-1", ym}, "--track needs a track number"},
        {{"--track", "2x", ym}, "--track needs a track number"},
        {{"--track", "", ym}, "--track needs a track number"},
        {{"--track", "+2", ym}, "--track needs a track number"},
        {{"--track", "2147483648", ym}, "--track needs a track number"},
        {{"--all-tracks", ym}, "--all-tracks goes with --out-dir"},
        {{"--all-tracks", "--track", "1", "--out-dir", out, ym}, "--track and --all-tracks"},
        {{"--trace-writes", "--info", ym}, "--trace-writes prints one song's writes"},
        {{"--trace-writes", "--out-dir", out, ym}, "--trace-writes prints one song's writes"},
        {{"--trace-writes", "--loop", ym}, "--loop never ends by itself"},
        {{"--trace-writes", ym, "out.txt", "extra"}, "too many arguments"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = render(c.arguments);
        std::string shown;
        // Joins the arguments into one line for the failure messages, which is how a failing case
        // is told from the others in the loop.
        for (const std::string& argument : c.arguments) shown += argument + " ";
        // Status 2 marks a command line that is refused. A song or track that cannot be rendered
        // gives status 1, which the later tests rely on.
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_NE(run.err.find(c.problem), std::string::npos) << shown << "\n" << run.err;
        EXPECT_NE(run.err.find(USAGE_FIRST_LINE), std::string::npos) << shown;
    }
    EXPECT_FALSE(e2e::fileExists(out + "/song-1.wav")) << "nothing was rendered";
}

TEST_F(RenderTracks, TrackOneOfAOneTrackSongIsTheSongAndOtherTracksFail) {
    const ProcessResult plain = render({"--seconds", "1", ym});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const ProcessResult first = render({"--seconds", "1", "--track", "1", ym});
    ASSERT_EQ(first.status, 0) << first.err;
    // One second is 44100 samples, but output comes in whole blocks of 4096, so it is rounded up
    // to 11 blocks or 45056 samples. Standard output carries bare samples; only a WAV file has the
    // extra 44 bytes of header.
    EXPECT_EQ(first.out.size(), 11 * BLOCK_BYTES);
    EXPECT_TRUE(first.out == plain.out) << "--track 1 renders what no --track renders";

    const std::string wav = dir.file("out.wav");
    // The numbers are well formed, so the command line is accepted and the request fails with
    // status 1 once the song's track count is known. The output file must not be created on the
    // way.
    for (const char* track : {"2", "7"}) {
        const ProcessResult run = render({"--track", track, ym, wav});
        EXPECT_EQ(run.status, 1) << track;
        EXPECT_EQ(run.err, "chiptoon-render: " + ym + " has no track " + track + ": it has one track\n");
        EXPECT_FALSE(e2e::fileExists(wav)) << "nothing is written for a track that is not there";
    }
    const ProcessResult info = render({"--info", "--track", "2", ym, mix});
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.out, "") << "neither song has a track 2";
    // Unlike the plain form, which leaves standard output empty, the JSON form still prints an
    // object for the song with the error in it, so a reader of the output gets an entry for the
    // file.
    const ProcessResult json = render({"--info", "--json", "--track", "2", ym});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out, "{\"file\":\"" + ym + "\",\"error\":\"no track 2\"}\n");
    const ProcessResult infoOne = render({"--info", "--track", "1", ym});
    EXPECT_EQ(infoOne.status, 0) << infoOne.err;
    EXPECT_EQ(infoOne.out, render({"--info", ym}).out);
}

TEST_F(RenderTracks, AllTracksGivesNameDashNForEachTrack) {
    const std::string out = dir.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    const ProcessResult run = render({"--seconds", "1", "--out-dir", out, "--all-tracks", ym, mix});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const std::string& song : {ym, mix}) {
        // The file name without folder and extension. For "/t/song.ym" the last slash is at 2 and
        // the last dot at 7, so 4 characters are taken from position 3, giving "song".
        const std::string stem = song.substr(song.rfind('/') + 1, song.rfind('.') - song.rfind('/') - 1);
        const ProcessResult single = render({"--seconds", "1", song, dir.file("single.wav")});
        ASSERT_EQ(single.status, 0) << single.err;
        // The number is added even when a song has one track, and the contents must equal an
        // ordinary render. The next two checks make sure there is neither a plain name nor a
        // second track beside it.
        EXPECT_TRUE(e2e::readFile(out + "/" + stem + "-1.wav") == e2e::readFile(dir.file("single.wav")))
            << stem;
        EXPECT_FALSE(e2e::fileExists(out + "/" + stem + ".wav")) << stem;
        EXPECT_FALSE(e2e::fileExists(out + "/" + stem + "-2.wav")) << stem;
    }
    // --track in a folder render: each song plays that track, or fails alone.
    const std::string picked = dir.file("picked");
    ASSERT_EQ(mkdir(picked.c_str(), 0777), 0);
    const ProcessResult two = render({"--seconds", "1", "--track", "2", "--out-dir", picked, ym});
    EXPECT_EQ(two.status, 1);
    EXPECT_NE(two.err.find(ym + " has no track 2"), std::string::npos) << two.err;
    // With --track instead of --all-tracks the output would be named after the song alone, without
    // a number, so that is the name to look for.
    EXPECT_FALSE(e2e::fileExists(picked + "/song.wav"));
    // A song that does not load is reported in its turn; the others render.
    const ProcessResult missing =
        render({"--seconds", "1", "--out-dir", picked, "--all-tracks", dir.file("missing.ym"), mix});
    // One song that cannot be loaded makes the whole run end with status 1, even though the sample
    // song after it is rendered.
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Error in loading file " + dir.file("missing.ym") + ": File not Found\n");
    EXPECT_TRUE(e2e::fileExists(picked + "/digi-1.wav"));
}

TEST_F(RenderTracks, AllTracksRefusesCollidingNamesBeforeWritingAnything) {
    const std::string out = dir.file("out");
    const std::string other = dir.file("other");
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(other.c_str(), 0777), 0);
    // The same song bytes under another folder and extension. Both inputs load, so only the shared
    // stem "song" can cause the refusal.
    e2e::writeFile(other + "/song.lha", e2e::readFile(ym));
    // A song whose name is that of another song's first track's WAV.
    const std::string overwritten = out + "/digi-1.wav";
    // A valid song placed exactly where track 1 of digi.mix would be written. Rendering the two
    // together would replace an input with an output.
    e2e::writeFile(overwritten, e2e::readFile(mix));
    struct Case {
        const char* what;
        std::vector<std::string> songs;
        std::string message;
    };
    const Case cases[] = {
        {"two songs, one name", {ym, other + "/song.lha"},
         ym + " and " + other + "/song.lha would both be written to " + out + "/song-1.wav\n"},
        {"a track's WAV over a song", {mix, overwritten},
         "the WAV of " + mix + " would overwrite the song " + overwritten + "\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--out-dir", out, "--all-tracks"};
        arguments.insert(arguments.end(), c.songs.begin(), c.songs.end());
        const ProcessResult run = render(arguments);
        EXPECT_EQ(run.status, 2) << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        // The collision has to be found before the first render, otherwise the first song's WAV
        // would already be in the folder.
        EXPECT_FALSE(e2e::fileExists(out + "/song-1.wav")) << c.what;
    }
    EXPECT_TRUE(e2e::readFile(overwritten) == e2e::readFile(mix)) << "the song is untouched";
}

TEST_F(RenderTracks, SampleSongsTraceNoWrites) {
    const std::string trace = dir.file("trace.txt");
    // The old content shows that the file is emptied: if an empty trace left the file alone, "old"
    // would still be there at the end.
    e2e::writeFile(trace, std::string("old"));
    // Three ways to name the destination: none and "-" both mean standard output, and the last one
    // is a file. Standard output stays empty in each case, as there are no writes to print.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--trace-writes", mix}, std::vector<std::string>{"--trace-writes", mix, "-"},
          std::vector<std::string>{"--trace-writes", mix, trace}}) {
        const ProcessResult run = render(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(e2e::fileExists(trace));
    EXPECT_EQ(e2e::readText(trace), "") << "OUT holds the (empty) trace";
}

TEST_F(RenderTracks, TraceOutputIsNeverTheSongFileAndReportsAFailedWrite) {
    const Bytes original = e2e::readFile(ym);
    const ProcessResult self = render({"--trace-writes", ym, ym});
    // Naming the song as its own output is refused as a usage error with status 2, while a path
    // that cannot be opened is status 1 with the system's reason. The song's bytes are compared to
    // show it was not opened for writing first.
    EXPECT_EQ(self.status, 2);
    EXPECT_NE(self.err.find("song file itself"), std::string::npos) << self.err;
    EXPECT_TRUE(e2e::readFile(ym) == original);
    const ProcessResult unwritable = render({"--trace-writes", ym, dir.file("no/such/folder/trace.txt")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("No such file or directory"), std::string::npos) << unwritable.err;
}

TEST_F(RenderTracks, ARegisterDumpTracesEveryFrameAtItsCycle) {
    if (!libraryTracesRegisterDumps(e2e::readFile(ym))) {
        GTEST_SKIP() << "the song library records no register writes in this build";
    }
    const ProcessResult whole = render({"--trace-writes", ym});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err, "");
    // The song is 132300 samples long and its last block, the 33rd, reaches to 135168. The trace
    // must still stop at frame 149, with no writes from a second pass in the rest of that block.
    EXPECT_EQ(whole.out, ym3Trace(frames, SONG_FRAMES));

    // One second is 11 blocks, 45056 samples, which hold frames 0 to 50:
    // frame 51's slot (from sample 44982) ends in block 12, and a slot split
    // between two blocks plays its frame in the second one.
    const ProcessResult second = render({"--trace-writes", "--seconds", "1", "--track", "1", ym});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, ym3Trace(frames, 51));

    const std::string trace = dir.file("trace.txt");
    const ProcessResult toFile = render({"--trace-writes", "--seconds", "1", ym, trace});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    // A trace written to a file must be the same text as on standard output. Leaving out --track
    // here also shows that track 1 is what is traced without it.
    EXPECT_EQ(e2e::readText(trace), second.out);
}

TEST_F(RenderTracks, SndhInfoListsTheTracksAndTheHeaderFacts) {
    SndhSong sndh;
    // The default track differs from 1 on purpose, so --info without --track has to follow the
    // header: it must report track 3 and its 65 seconds.
    sndh.defaultTrack = 3;
    SKIP_UNLESS_SNDH_LOADS(sndh.build());
    const std::string song = writeSndh(sndh);
    const ProcessResult info = render({"--info", song});
    ASSERT_EQ(info.status, 0) << info.err;
    // The part that does not depend on the chosen track. It is looked for directly after the
    // "track:" line in both runs, so the order of the lines is checked as well as their text.
    const std::string tracks =
        "tracks: 3\ntrack 1: 0:10 (10000 ms)\ntrack 2: unknown\ntrack 3: 1:05 (65000 ms)\n"
        "year: 1989\nripper: Ripper R\nconverter: Converter C\ntimer: C\nrate: 50\nflags: y\n";
    EXPECT_NE(info.out.find("type: SNDH\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("duration: 1:05\ndurationMs: 65000\ntrack: 3\n" + tracks), std::string::npos)
        << info.out;
    const ProcessResult second = render({"--info", "--track", "2", song});
    ASSERT_EQ(second.status, 0) << second.err;
    // Choosing track 2 changes only the lines before the list. An unknown length is 0 in
    // durationMs but the word "unknown" in the list of tracks.
    EXPECT_NE(second.out.find("duration: 0:00\ndurationMs: 0\ntrack: 2\n" + tracks), std::string::npos)
        << second.out;

    // An SNDH song of one track lists it too: its length may be unknown.
    SndhSong single;
    single.tracks = 1;
    single.seconds = {0};
    const std::string singleSong = writeSndh(single, "single.sndh");
    const ProcessResult one = render({"--info", singleSong});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("durationMs: 0\ntrack: 1\ntracks: 1\ntrack 1: unknown\nyear: 1989\n"),
              std::string::npos)
        << one.out;

    const ProcessResult json = render({"--info", "--json", song});
    ASSERT_EQ(json.status, 0) << json.err;
    for (const char* part : {"\"author\":\"H\xC3\xBClsbeck\"", "\"type\":\"SNDH\"", "\"durationMs\":65000",
                             "\"track\":3,\"tracks\":[{\"durationMs\":10000},{\"durationMs\":0},"
                             "{\"durationMs\":65000}]",
                             "\"year\":\"1989\",\"ripper\":\"Ripper R\",\"converter\":\"Converter C\","
                             "\"timer\":\"C\",\"rateHz\":50,\"flags\":\"y\""}) {
        EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
    }
}

TEST_F(RenderTracks, SndhInfoNamesTheMachineThatRunsIt) {
    SndhSong sndh;
    SKIP_UNLESS_SNDH_LOADS(sndh.build());
    const std::string song = writeSndh(sndh);
    const struct {
        std::vector<std::string> options;
        const char* line;
        const char* json;
    } cases[] = {
        {{}, "machine: STE\n", "\"machine\":\"STE\""},
        {{"--machine", "ste"}, "machine: STE\n", "\"machine\":\"STE\""},
        {{"--machine", "st"}, "machine: ST\n", "\"machine\":\"ST\""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"--info", song});
        const ProcessResult info = render(arguments);
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find(c.line), std::string::npos) << info.out;
        // Inserts before the last element, because the song path has to stay at the end after the
        // options.
        arguments.insert(arguments.end() - 1, "--json");
        const ProcessResult json = render(arguments);
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
    }
    // Stereo of a tune that never touches the STE's sound: mono on both sides.
    const ProcessResult mono = render({"--seconds", "1", song});
    const ProcessResult stereo = render({"--stereo", "--seconds", "1", song});
    ASSERT_EQ(stereo.status, 0) << stereo.err;
    ASSERT_EQ(stereo.out.size(), 2 * mono.out.size());
    // Samples are 2 bytes, and stereo holds a left and a right one for each mono sample. The mono
    // sample at bytes 2 and 3 must appear at bytes 4 and 5 and again at 6 and 7. ASSERT ends the
    // loop at the first difference instead of reporting thousands.
    for (size_t i = 0; i < mono.out.size(); i += 2) {
        ASSERT_EQ(stereo.out.substr(2 * i, 2), mono.out.substr(i, 2));
        ASSERT_EQ(stereo.out.substr(2 * i + 2, 2), mono.out.substr(i, 2));
    }
}

TEST_F(RenderTracks, AnSndhTrackOfUnknownLengthRendersThreeMinutesUnlessTold) {
    SndhSong sndh;
    SKIP_UNLESS_SNDH_LOADS(sndh.build());
    const std::string song = writeSndh(sndh);
    // Track 2 has no duration: 180 s are 7938000 samples, 1938 blocks.
    const std::string wav = dir.file("two.wav");
    const ProcessResult unknown = render({"--track", "2", song, wav});
    ASSERT_EQ(unknown.status, 0) << unknown.err;
    EXPECT_EQ(unknown.err,
              "chiptoon-render: track 2 has no known duration: rendering 3 minutes (--seconds sets the length)\n");
    // 1938 blocks are 7938048 samples, the first whole number of blocks to cover the three
    // minutes. The 44 bytes are the WAV header.
    EXPECT_EQ(e2e::readFile(wav).size(), 44 + 1938 * BLOCK_BYTES);
    const ProcessResult told = render({"--track", "2", "--seconds", "1", song});
    ASSERT_EQ(told.status, 0) << told.err;
    // An explicit --seconds answers the question of length, so the notice about three minutes must
    // not appear.
    EXPECT_EQ(told.err, "");
    EXPECT_EQ(told.out.size(), 11 * BLOCK_BYTES);
    // Track 1 ends after its 10 s: 441000 samples end inside block 108.
    const ProcessResult known = render({"--track", "1", song});
    ASSERT_EQ(known.status, 0) << known.err;
    EXPECT_EQ(known.err, "");
    EXPECT_EQ(known.out.size(), 108 * BLOCK_BYTES);
}

TEST_F(RenderTracks, AllTracksOfAnSndhSongAreEachTheirOwnRender) {
    SndhSong sndh;
    // Each track has a known length, so none falls back to three minutes. Track 2 is longer than
    // its neighbours, 22 blocks instead of 11, so its file cannot pass if it was made with another
    // track's length.
    sndh.seconds = {1, 2, 1};
    SKIP_UNLESS_SNDH_LOADS(sndh.build());
    const std::string song = writeSndh(sndh);
    const std::string out = dir.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    const ProcessResult run = render({"--out-dir", out, "--all-tracks", song});
    ASSERT_EQ(run.status, 0) << run.err;
    for (int track = 1; track <= 3; ++track) {
        // Overwrites single.wav on each round, so the comparison has to happen before the next
        // track is rendered.
        const ProcessResult single = render({"--track", std::to_string(track), song, dir.file("single.wav")});
        ASSERT_EQ(single.status, 0) << single.err;
        EXPECT_TRUE(e2e::readFile(out + "/tune-" + std::to_string(track) + ".wav") ==
                    e2e::readFile(dir.file("single.wav")))
            << "track " << track;
    }
    EXPECT_FALSE(e2e::fileExists(out + "/tune-4.wav"));
}

}  // namespace
