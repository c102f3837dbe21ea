// SNDH as a song kind: decodeSongFile on files the tests build, plain,
// Pack-Ice packed (the tests' own packer), inside LHA archives (jlha), and
// with the header's facts in the song's facts, texts and payload.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "DecodedSongAccess.h"
#include "IcePacking.h"
#include "LhaPacking.h"
#include "SndhBuilding.h"
#include "SongDecoder.h"
#include "TestSongs.h"

using sndhbuilding::Bytes;
using sndhbuilding::SndhBuilder;

namespace {

// Checks how a decoded SNDH header appears to the rest of the player, going through decodeSongFile
// instead of the header decoder. Here a header with nearly every tag is built; decode hands the
// bytes over and fills a DecodedSong, from which the tests read the common facts and texts
// directly and the SNDH details through payloadOf. The same header then returns inside Pack-Ice
// and LHA wrappers, where the unpacked bytes must match it. The last test settles which format
// wins when a file fits two.
Bytes fullHeader() {
    return SndhBuilder()
        .text("TITL", "Title")
        .text("COMM", "H\x81lsbeck")  // the Atari ST's u-umlaut, kept as the byte
        .text("RIPP", "Ripper")
        .text("CONV", "Converter")
        .text("YEAR", "1989")
        .tracks(3)
        .raw("!#03")
        .byte(0)
        .number("TC", 200)
        .frames({400, 0, 1000})
        .stringTable("FLAG", {"ay", "y", "ey"})
        .end()
        .build();
}

const char* decode(const Bytes& bytes, DecodedSong& song) {
    return decodeSongFile(bytes.data(), yms32(bytes.size()), song);
}

TEST(SndhSong, TheHeadersFactsBecomeTheSongsFactsTextsAndPayload) {
    const Bytes file = fullHeader();
    DecodedSong song;
    ASSERT_EQ(nullptr, decode(file, song));
    EXPECT_EQ(SongKind::Sndh, song.facts.kind);
    EXPECT_EQ(200, song.facts.frameRate);
    // The tag !#03 makes track 3 the default, so the count is the third FRMS entry, 1000, and not
    // the 400 of the first.
    EXPECT_EQ(1000, song.facts.frameCount) << "the default track's PLAY calls";
    EXPECT_TRUE(song.facts.seekable);
    EXPECT_STREQ("Title", song.name);
    EXPECT_STREQ("H\x81lsbeck", song.author);
    EXPECT_STREQ("", song.comment);
    EXPECT_STREQ("SNDH", song.type);
    const SndhData& sndh = payloadOf<SndhData>(song);
    EXPECT_EQ(3, sndh.header.trackCount);
    EXPECT_EQ(3, sndh.header.defaultTrack);
    EXPECT_STREQ("Ripper", sndh.ripper);
    EXPECT_STREQ("Converter", sndh.converter);
    EXPECT_STREQ("1989", sndh.year);
    EXPECT_STREQ("C", sndh.timerName);
    EXPECT_STREQ("200", sndh.rateText);
    // trackFlags is indexed from 0, so track 1 is entry 0, unlike flagsOf of the header, which
    // counts from 1.
    EXPECT_STREQ("ay", sndh.trackFlags[0]);
    EXPECT_STREQ("y", sndh.trackFlags[1]);
    EXPECT_STREQ("ey", sndh.trackFlags[2]);
    // The array has room for SNDH_MAX_TRACKS tracks; those past the count must hold empty strings,
    // not leftovers.
    for (int track = 3; track < SNDH_MAX_TRACKS; track++) ASSERT_STREQ("", sndh.trackFlags[track]) << track;
    EXPECT_EQ(0, memcmp(song.bytes.get(), file.data(), file.size())) << "the program is the file's bytes";
}

struct TimerCase {
    const char* tag;
    long rate;
    const char* name;
    const char* rateText;
};

TEST(SndhSong, EachTimerTagNamesItsTimerAndRate) {
    const TimerCase cases[] = {
        {"TA", 50, "A", "50"},   {"TB", 100, "B", "100"}, {"TC", 60, "C", "60"},
        {"TD", 960, "D", "960"}, {"!V", 50, "VBL", "50"}, {"TC", 0, "C", "50"},
    };
    for (const TimerCase& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + std::to_string(c.rate));
        DecodedSong song;
        ASSERT_EQ(nullptr, decode(SndhBuilder().number(c.tag, c.rate).end().build(), song));
        EXPECT_STREQ(c.name, payloadOf<SndhData>(song).timerName);
        EXPECT_STREQ(c.rateText, payloadOf<SndhData>(song).rateText);
    }
    // The header alone reports no timer for such a file. The song layer turns that into "C", and
    // gives "Unknown" both for the empty TITL and for the COMM that is not there.
    DecodedSong untagged;
    ASSERT_EQ(nullptr, decode(SndhBuilder().text("TITL", "").end().build(), untagged));
    EXPECT_STREQ("C", payloadOf<SndhData>(untagged).timerName) << "no tag: Timer C at 50 Hz";
    EXPECT_STREQ("Unknown", untagged.name) << "an empty title";
    EXPECT_STREQ("Unknown", untagged.author);
}

TEST(SndhSong, PackedFilesUnpackBeforeTheProbe) {
    const Bytes file = fullHeader();
    const Bytes ice = icepacking::icePack(file);
    ASSERT_FALSE(ice.empty());
    DecodedSong fromIce;
    ASSERT_EQ(nullptr, decode(ice, fromIce));
    EXPECT_EQ(SongKind::Sndh, fromIce.facts.kind);
    // The sizes are asserted before memcmp, which would otherwise read past the end of a shorter
    // result.
    ASSERT_EQ(yms32(file.size()), fromIce.byteCount);
    EXPECT_EQ(0, memcmp(fromIce.bytes.get(), file.data(), file.size()));

    // The skip comes after the Pack-Ice half, so that part is checked even where jlha is not
    // installed.
    if (!testsongs::jlhaInstalled()) GTEST_SKIP() << "jlha is not installed (Debian: jlha-utils)";
    // jlha stores a member it cannot shrink ("-lh0-", which the loader does
    // not unpack): the ICE member here is of literal runs only, around a
    // program with a large zeroed table, so that "-lh5-" shrinks it.
    Bytes large = file;
    large.resize(file.size() + 4096, 0);
    icepacking::PackOptions literalsOnly;
    // A match would have to be longer than the longest one allowed, so the packer finds none and
    // writes literals only.
    literalsOnly.minMatch = icepacking::MAX_MATCH + 1;
    const Bytes literalIce = icepacking::icePack(large, literalsOnly);
    ASSERT_FALSE(literalIce.empty());
    // The loop holds pointers so that the address tells which member is at work. For the ICE
    // member the expected bytes are those of large, because both layers have to come off.
    for (const Bytes* member : {&file, &literalIce}) {
        const Bytes& unpacked = member == &file ? file : large;
        const Bytes archive = testsongs::packWithJlha("c0o5q", {{"tune.sndh", *member}});
        ASSERT_FALSE(archive.empty());
        DecodedSong fromLha;
        const char* message = decode(archive, fromLha);
        ASSERT_EQ(nullptr, message) << (member == &file ? "SNDH in LHA: " : "ICE in LHA: ") << message;
        EXPECT_EQ(SongKind::Sndh, fromLha.facts.kind);
        ASSERT_EQ(yms32(unpacked.size()), fromLha.byteCount);
        EXPECT_EQ(0, memcmp(fromLha.bytes.get(), unpacked.data(), unpacked.size()));
    }
}

TEST(SndhSong, ARegisterDumpTagAtTheStartWinsOverTheMagic) {
    // "YM3!" frames whose bytes 12 to 15 happen to read "SNDH".
    Bytes file = {'Y', 'M', '3', '!'};
    // Four frames of 14 registers behind the 4-byte tag give 60 bytes, long enough for the SNDH
    // probe. Overwriting 12 to 15 changes register values only, so both formats match and the
    // order of the checks decides.
    for (int i = 0; i < 14 * 4; i++) file.push_back(ymu8(i));
    memcpy(file.data() + 12, "SNDH", 4);
    DecodedSong song;
    ASSERT_EQ(nullptr, decode(file, song));
    EXPECT_EQ(SongKind::Ym3, song.facts.kind);
}

}  // namespace
