// The front-ends with .ay songs: --pan's names and refusals, --info and
// --json listing the tracks with their names, the machine and the Latin-1
// texts as UTF-8, the stereo panning through the renderer, and the panel's
// kind, duration and text fields.
#include <gtest/gtest.h>

#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "../../frontend/player/PanelTexts.h"
#include "AyBuilding.h"
#include "EndToEndHarness.h"
#include "JsonDocument.h"
#include "RenderToolRuns.h"

namespace {

using e2e::ProcessResult;
using e2e::render;

// Expected straight after the message of a refused --pan name. The checks using it compare only
// the start of standard error, so usage lines below this one can change freely.
const char* const USAGE_FIRST_LINE = "Usage: chiptoon-render [--seconds S] [--loop] SONG [OUT]\n";

// Two songs: the first sounds channel B (its name has a Latin-1 acute
// accent), the second channel A with no length; the author is Latin-1 too,
// the misc holds CR LF.
aybuild::File twoSongs() {
    aybuild::File file;
    file.author = "Jos\xE9";
    // The CR LF shows how each output escapes control bytes: --info prints them as \x0D\x0A,
    // --json as \r\n.
    file.misc = "Game\r\n1987";
    aybuild::Song first;
    // A hex escape takes every hex digit that follows it; this one ends after B4 only because r is
    // not one.
    first.name = "You\xB4re In (AY)";
    // Length and fade add up: 150 + 50 = 200 frames, which at 50 frames a second is the 4000 ms
    // that the --info and --json tests expect.
    first.lengthFrames = 150;
    first.fadeFrames = 50;
    first.blocks.push_back({0x8000, aybuild::toneInit(2, 80)});
    aybuild::Song second;
    second.name = "Second";
    // The init address has to agree with the block below, which puts this song's code at 0x9000.
    // With no length set, the song is listed as "unknown" by --info and as 0 ms by --json.
    second.init = 0x9000;
    second.blocks.push_back({0x9000, aybuild::toneInit(1, 60)});
    file.songs = {first, second};
    return file;
}

struct AyFrontEnd : ::testing::Test {
    e2e::TempDir dir;
    // Declared after dir because its initialiser calls dir.file(); members are initialised in
    // declaration order.
    std::string song = dir.file("song.ay");

    void SetUp() override {
        const aybuild::Bytes bytes = aybuild::build(twoSongs());
        e2e::writeFile(song, e2e::Bytes(bytes.begin(), bytes.end()));
    }
};

TEST_F(AyFrontEnd, PanTakesAbcAcbOrMonoWithStereoOnly) {
    for (const char* name : {"abc", "acb", "mono"}) {
        const ProcessResult run = render({"--stereo", "--pan", name, "--seconds", "0.1", song});
        EXPECT_EQ(run.status, 0) << name << ": " << run.err;
        EXPECT_EQ(run.out.size(), 2 * 2 * e2e::BLOCK_BYTES) << name << ": two blocks of two sides";
    }
    // Names must match exactly: empty, upper case, an unlisted order, another option's word and a
    // trailing space are all refused, with nothing on standard output.
    for (const char* name : {"", "ABC", "bac", "stereo", "abc "}) {
        const ProcessResult run = render({"--stereo", "--pan", name, song});
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_EQ(run.out, "");
        // rfind with position 0 can only match at the very start, so a result of 0 means "begins
        // with".
        EXPECT_EQ(run.err.rfind("chiptoon-render: --pan needs abc, acb or mono\n" + std::string(USAGE_FIRST_LINE), 0),
                  0u)
            << name << ": " << run.err;
    }
    // The name is valid here, so the refusal comes from the missing --stereo alone and has its own
    // message.
    const ProcessResult alone = render({"--pan", "abc", song});
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.err.rfind("chiptoon-render: --pan places the AY's channels on two sides: it goes with --stereo\n", 0),
              0u)
        << alone.err;
    // Being last, --pan has no value to take.
    EXPECT_EQ(render({song, "--stereo", "--pan"}).status, 2);
    EXPECT_NE(render({"--help"}).out.find("  --pan P "), std::string::npos);
}

// Song 1 sounds channel B only: ABC puts it in the centre (both sides the
// same), ACB on the right alone.
TEST_F(AyFrontEnd, PanMovesTheChannelsOfTheRender) {
    // Renders song 1 with the given panning and returns the peak of the left side, the peak of the
    // right side, and whether both were equal in every sample pair.
    auto sides = [&](const char* pan) {
        const ProcessResult run = render({"--stereo", "--pan", pan, "--seconds", "0.2", song});
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<int16_t> samples(run.out.size() / 2);
        memcpy(samples.data(), run.out.data(), samples.size() * 2);
        int32_t left = 0, right = 0;
        bool same = true;
        // Samples alternate left, right, so the loop steps by pairs.
        for (size_t i = 0; i + 1 < samples.size(); i += 2) {
            left = std::max(left, abs(int32_t(samples[i])));
            right = std::max(right, abs(int32_t(samples[i + 1])));
            same = same && samples[i] == samples[i + 1];
        }
        return std::make_tuple(left, right, same);
    };
    const auto [abcLeft, abcRight, abcSame] = sides("abc");
    EXPECT_TRUE(abcSame);
    // Silence would also make both sides equal, so the peak proves that the channel sounded.
    EXPECT_GT(abcLeft, 1000);
    const auto [acbLeft, acbRight, acbSame] = sides("acb");
    EXPECT_EQ(acbLeft, 0);
    EXPECT_GT(acbRight, 1000);
    EXPECT_FALSE(acbSame);
}

TEST_F(AyFrontEnd, InfoListsTheTracksNamesMachineAndTextsInUtf8) {
    const ProcessResult run = render({"--info", song});
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole output is compared, so a new, missing or reordered line fails here. Each Latin-1
    // byte above 0x7F becomes two: B4 turns into C2 B4, E9 into C3 A9.
    EXPECT_EQ(run.out,
              "name: You\xC2\xB4re In (AY)\nauthor: Jos\xC3\xA9\ncomment: Game\\x0D\\x0A1987\ntype: ZX AY\n"
              "player: ZX Spectrum Z80 replay\nduration: 0:04\ndurationMs: 4000\ntrack: 1\ntracks: 2\n"
              "track 1: 0:04 (4000 ms) - You\xC2\xB4re In (AY)\ntrack 2: unknown - Second\n"
              "machine: ZX Spectrum 128\n");
    const ProcessResult second = render({"--info", "--track", "2", song});
    EXPECT_NE(second.out.find("name: Second\n"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("track: 2\n"), std::string::npos);
}

TEST_F(AyFrontEnd, JsonListsTheTracksWithNamesAndTheMachine) {
    const ProcessResult run = render({"--info", "--json", song});
    EXPECT_EQ(run.status, 0) << run.err;
    // Checked on the raw text, because the reader below turns the escapes back into real control
    // characters.
    EXPECT_NE(run.out.find("\"comment\":\"Game\\r\\n1987\""), std::string::npos) << "CR LF escaped";
    JsonValue doc;
    JsonReader reader(run.out.data(), run.out.size() - 1);  // the line without its newline
    ASSERT_TRUE(reader.read(doc)) << reader.error() << ": " << run.out;
    // A missing key yields "(missing)", so the comparison fails with a readable value instead of
    // following a null pointer.
    auto text = [&doc](const char* key) { return doc.member(key) ? doc.member(key)->text : "(missing)"; };
    EXPECT_EQ(text("name"), "You\xC2\xB4re In (AY)");
    EXPECT_EQ(text("author"), "Jos\xC3\xA9");
    EXPECT_EQ(text("comment"), "Game\r\n1987");
    EXPECT_EQ(text("type"), "ZX AY");
    EXPECT_EQ(text("machine"), "ZX Spectrum 128");
    const JsonValue* tracks = doc.member("tracks");
    ASSERT_NE(tracks, nullptr);
    // Fatal on a wrong count, since the lines below index both entries.
    ASSERT_EQ(tracks->items.size(), 2u);
    EXPECT_EQ(tracks->items[0].member("durationMs")->number, 4000);
    EXPECT_EQ(tracks->items[0].member("name")->text, "You\xC2\xB4re In (AY)");
    EXPECT_EQ(tracks->items[1].member("durationMs")->number, 0);
    EXPECT_EQ(tracks->items[1].member("name")->text, "Second");
}

TEST_F(AyFrontEnd, TraceWritesCountsTheZ80sTstates) {
    const ProcessResult run = render({"--trace-writes", "--seconds", "0.1", song});
    EXPECT_EQ(run.status, 0) << run.err;
    // toneInit(2, 80): register 2 gets 87 first, its data OUT at T-state
    // 21 (the stub) + 51.
    EXPECT_EQ(run.out.rfind("72 2 87\n", 0), 0u) << run.out.substr(0, 100);
}

TEST(AyPanel, TheKindFieldNamesTheMachineAndTrack) {
    EXPECT_EQ(panel::kindField("ZX AY", 2, 5), "ZX AY  track 2/5  ");
    EXPECT_EQ(panel::kindField("CPC AY", 1, 3), "CPC AY  track 1/3  ");
    EXPECT_EQ(panel::kindField("ZX AY", 1, 1), "ZX AY");
    // What 0 ms shows depends on the type: dashes for the AY kinds, but " 0:00" for YM 6 below.
    EXPECT_EQ(panel::durationField("ZX AY", 0), "--:--") << "an unknown length plays on";
    EXPECT_EQ(panel::durationField("CPC AY", 0), "--:--");
    // 65000 ms is 65 s, so 1 minute and 5 seconds, with the minutes padded to two columns.
    EXPECT_EQ(panel::durationField("ZX AY", 65000), " 1:05");
    EXPECT_EQ(panel::durationField("YM 6", 0), " 0:00");
}

TEST(AyPanel, AyTextsAreLatin1) {
    // Has to come before cellsOf, whose result depends on the locale: in the plain C locale
    // characters outside ASCII become question marks.
    setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(panel::cellsOf("Jos\xE9", SongCharset::Latin1), L"Jos\u00E9");
    EXPECT_EQ(panel::cellsOf("\xB4", SongCharset::Latin1), L"\u00B4");
    EXPECT_EQ(panel::cellsOf("\x81", SongCharset::AtariSt), L"\u00FC") << "the ST's own set for other kinds";
    // A control byte never reaches the terminal.
    const std::wstring control = panel::cellsOf("a\rb", SongCharset::Latin1);
    // Index 1 is the cell of the \r, as each byte fills one cell.
    EXPECT_NE(control[1], L'\r');
    // The charset follows from the type string alone, so these names must stay the same as those
    // the songs report.
    EXPECT_EQ(charsetOfType("ZX AY"), SongCharset::Latin1);
    EXPECT_EQ(charsetOfType("CPC AY"), SongCharset::Latin1);
    EXPECT_EQ(charsetOfType("SNDH"), SongCharset::AtariSt);
    EXPECT_EQ(songTextToUtf8(SongCharset::Latin1, "\xE9\xB4"), "\xC3\xA9\xC2\xB4");
}

}  // namespace
