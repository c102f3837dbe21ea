// Archives written by jlha: members of many shapes unpack to their original
// bytes, packed songs play exactly like their unpacked files, and the
// member header is checked the way the loader needs.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "Lh5Depacker.h"
#include "SongPlayer.h"
#include "LhaPacking.h"
#include "TestSongs.h"
#include "songHandle.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Rendering goes in whole blocks of this many samples, so each rendered song is a multiple of 4096
// samples long.
const int BLOCK_SAMPLES = 4096;

using testsongs::jlhaInstalled;
using testsongs::packWithJlha;
using testsongs::readFile;

std::string fixturePath(const char* name) {
    return std::string(CHIPTOON_SOURCE_DIR) + "/tests/loader/fixtures/lha/" + name;
}

// A function that returns a value can't use ASSERT, so an empty fixture is recorded as a failure
// and the empty bytes still go back to the caller.
Bytes fixture(const char* name) {
    Bytes bytes = readFile(fixturePath(name));
    EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
    return bytes;
}

// The bytes are joined as unsigned values, so a top byte of 0x80 or more can't overflow a signed
// shift; the final cast then makes 0xFFFFFFFF read as -1. The index is not checked, so the caller
// must know that four bytes follow.
int32_t littleEndian32(const Bytes& b, size_t at) {
    return (int32_t)((uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24);
}

// Patches four bytes in place, lowest byte first. An offset too near the end throws through at()
// instead of writing past the vector.
void setLittleEndian32(Bytes& b, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; i++) b.at(at + i) = (uint8_t)(value >> (8 * i));
}

// A level-0 member header as jlha writes it: the packed data follows the
// 2 + header-size bytes of header.
struct Member {
    std::string method;
    int32_t packedSize;
    int32_t unpackedSize;
    // Offset of the member's header-size byte. Slicing from start to end() gives a one-member
    // archive without a closing zero.
    size_t start;
    size_t dataOffset;
    size_t end() const { return dataOffset + (size_t)packedSize; }
};

// Walks from header to header: at each one the first byte is the header size, the method is at +2,
// the packed size at +7 and the unpacked size at +11. With a first byte of 30 at offset 0, the
// data begins at 32, and a packed size of 100 puts the next header at 132. The closing zero byte,
// or fewer than 22 bytes left, ends the walk. Sizes are taken as they stand, so pass only archives
// whose headers are intact.
std::vector<Member> levelZeroMembers(const Bytes& archive) {
    std::vector<Member> members;
    size_t at = 0;
    while (at + 22 <= archive.size() && archive[at] != 0) {
        Member m;
        m.method.assign(archive.begin() + at + 2, archive.begin() + at + 7);
        m.packedSize = littleEndian32(archive, at + 7);
        m.unpackedSize = littleEndian32(archive, at + 11);
        m.start = at;
        m.dataOffset = at + 2 + archive[at];
        members.push_back(m);
        at = m.end();
    }
    return members;
}

// Deterministic contents of the kinds songs and their neighbours hold.
struct Lcg {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// Sixteen words in random order: one gap in twelve ends a line, one is a comma, the others are
// spaces. The loop may overshoot, so the result is cut to the exact size.
Bytes textContent(size_t size, uint32_t seed) {
    static const char* const words[] = {"the", "chip", "plays", "a", "square", "wave", "while", "noise",
                                        "and", "envelope", "shape", "every", "frame", "of", "music", "loops"};
    Lcg rng{seed};
    std::string text;
    while (text.size() < size) {
        text += words[rng.next() % 16];
        const uint32_t gap = rng.next() % 12;
        text += gap == 0 ? ".\n" : gap == 1 ? ", " : " ";
    }
    return Bytes(text.begin(), text.begin() + size);
}

// Long matches at a fixed distance of one phrase, 41 bytes. After about one phrase in 64 a stray
// byte shifts the rest, so the data isn't purely periodic.
Bytes repetitiveContent(size_t size, uint32_t seed) {
    const std::string phrase = "YM2149 register dump, frame after frame; ";
    Bytes out;
    Lcg rng{seed};
    while (out.size() < size) {
        out.insert(out.end(), phrase.begin(), phrase.end());
        if (rng.next() % 64 == 0) out.push_back((uint8_t)rng.next());
    }
    out.resize(size);
    return out;
}

// Random bytes leaning towards small values: random yet compressible, so
// jlha keeps "-lh5-" instead of storing them.
Bytes skewedRandomContent(size_t size, uint32_t seed) {
    Bytes out(size);
    Lcg rng{seed};
    for (uint8_t& b : out) {
        // One call supplies three independent bytes. ANDing them leaves each bit set with a chance
        // of 1 in 8, so about a third of the output bytes are zero.
        const uint32_t r = rng.next();
        b = (uint8_t)((r & 0xFF) & ((r >> 8) & 0xFF) & ((r >> 16) & 0xFF));
    }
    return out;
}

// Register-major frame streams: slowly changing values, runs and jumps.
Bytes registerStreamContent(size_t size, uint32_t seed) {
    Bytes out(size);
    Lcg rng{seed};
    uint8_t value = 0;
    for (size_t i = 0; i < size; i++) {
        // A fresh random value every 2000 bytes gives the jumps. In between, about one byte in
        // eight moves the value by -2 to +2, wrapping at 0 and 255, and the others repeat it.
        if (i % 2000 == 0) value = (uint8_t)rng.next();
        if (rng.next() % 8 == 0) value = (uint8_t)(value + (int)(rng.next() % 5) - 2);
        out[i] = value;
    }
    return out;
}

Bytes mixedContent(size_t size) {
    Bytes out;
    for (uint32_t piece = 0; out.size() < size; piece++) {
        // Piece lengths differ so that changes of content fall at irregular offsets: piece 0 is
        // 20000 bytes of text, piece 1 is 20997 of register stream, piece 2 is 21994 of skewed
        // noise.
        const size_t n = 20000 + piece * 997 % 30000;
        Bytes part = piece % 3 == 0   ? textContent(n, piece)
                     : piece % 3 == 1 ? registerStreamContent(n, piece)
                                      : skewedRandomContent(n, piece);
        out.insert(out.end(), part.begin(), part.end());
    }
    out.resize(size);
    return out;
}

// Each call uses its own depacker from malloc, without running a constructor, so nothing carries
// over from one member to the next. The output has exactly the size the header names, and success
// is reported through ok.
Bytes depackMember(const Bytes& archive, const Member& m, bool* ok) {
    Bytes out((size_t)m.unpackedSize);
    Lh5Depacker* depacker = (Lh5Depacker*)malloc(sizeof(Lh5Depacker));
    *ok = depacker->depack(archive.data() + m.dataOffset, m.packedSize, out.data(), m.unpackedSize);
    free(depacker);
    return out;
}

// The sizes sit just below, at and just above 8192, the window of -lh5-, where match distances
// wrap, and go up to about a million bytes.
TEST(Lh5Archive, LhaMembersOfManyShapesUnpackToTheOriginal) {
    if (!jlhaInstalled()) GTEST_SKIP() << "jlha is not installed";
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"repetitive-8191", repetitiveContent(8191, 1)},
        {"repetitive-8192", repetitiveContent(8192, 2)},
        {"repetitive-8193", repetitiveContent(8193, 3)},
        {"text-8193", textContent(8193, 4)},
        {"random-8192", skewedRandomContent(8192, 5)},
        {"random-65536", skewedRandomContent(65536, 6)},
        {"text-65536", textContent(65536, 7)},
        {"one-value-65536", Bytes(65536, 0x5A)},
        {"streams-65536", registerStreamContent(65536, 8)},
        {"mixed-1048576", mixedContent(1 << 20)},
        {"random-1000003", skewedRandomContent(1000003, 9)},
    };
    const Bytes archive = packWithJlha("c0o5q", files);
    ASSERT_FALSE(archive.empty()) << "jlha failed";
    const std::vector<Member> members = levelZeroMembers(archive);
    // Members and files are paired by index below, so the counts must agree before the loop
    // starts.
    ASSERT_EQ(members.size(), files.size());
    for (size_t i = 0; i < files.size(); i++) {
        SCOPED_TRACE(files[i].first);
        // A member jlha stored or packed by another method would not exercise the depacker, so the
        // test stops here rather than feed it foreign data.
        ASSERT_EQ(members[i].method, "-lh5-") << "jlha stored this member another way";
        ASSERT_EQ((size_t)members[i].unpackedSize, files[i].second.size());
        bool ok = false;
        const Bytes out = depackMember(archive, members[i], &ok);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(out == files[i].second) << "unpacked bytes differ";
    }
}

TEST(Lh5Archive, CommittedFixtureUnpacksToItsSong) {
    const Bytes archive = fixture("tiny-lh5-level0.lha");
    const std::vector<Member> members = levelZeroMembers(archive);
    ASSERT_EQ(members.size(), 1u);
    bool ok = false;
    // This call also sets ok, so the check of ok has to come after it.
    EXPECT_EQ(depackMember(archive, members[0], &ok), fixture("tiny.ym"));
    EXPECT_TRUE(ok);
}

// --- through the handle interface ---

struct Rendered {
    bool loaded;
    std::string error;
    std::vector<int16_t> samples;
};

// Loads the bytes and renders the whole song once, without looping.
Rendered renderWholeSong(const Bytes& file) {
    // A cap of 44100 x 120 = 5,292,000 samples for a song that never ends. The loop would then
    // stop after 1292 blocks, at 5,292,032 samples, and fail the check below.
    const size_t sampleLimit = 44100u * 120;
    SongHandle song = songCreate();
    Rendered r;
    r.loaded = songLoadMemory(song, file.data(), (int32_t)file.size()) == 1;
    // Copied into a string while the handle still exists, as the result outlives the handle.
    r.error = songGetLastError(song);
    if (r.loaded) {
        // With looping left on, the render loop could run to the cap instead of the song's end.
        songSetLoopMode(song, 0);
        int16_t block[BLOCK_SAMPLES];
        bool playing = true;
        while (playing && r.samples.size() < sampleLimit) {
            playing = songRender(song, block, BLOCK_SAMPLES) == 1;
            // The block is added before the result of its render call is tested, so the last block
            // of the song is part of the comparison too.
            r.samples.insert(r.samples.end(), block, block + BLOCK_SAMPLES);
        }
        EXPECT_LT(r.samples.size(), sampleLimit) << "the song never ended";
    }
    songDestroy(song);
    return r;
}

struct LoadOutcome {
    bool loaded;
    std::string error;
    bool fileDataCleared;
};

LoadOutcome load(const Bytes& file) {
    SongHandle song = songCreate();
    LoadOutcome outcome;
    outcome.loaded = songLoadMemory(song, file.data(), (int32_t)file.size()) == 1;
    outcome.error = songGetLastError(song);
    // Looks inside the handle to see whether the loader still holds the file's bytes; it must be
    // read before the handle is destroyed.
    outcome.fileDataCleared = song->song.bytes.get() == nullptr;
    songDestroy(song);
    return outcome;
}

// The plain file is checked first, since it is the reference. A failed ASSERT leaves only this
// helper, so the calling test goes on with its next comparison.
void expectSamePlayback(const Bytes& packed, const Bytes& plain) {
    const Rendered fromArchive = renderWholeSong(packed);
    const Rendered fromFile = renderWholeSong(plain);
    ASSERT_TRUE(fromFile.loaded) << fromFile.error;
    ASSERT_TRUE(fromArchive.loaded) << fromArchive.error;
    EXPECT_EQ(fromArchive.error, "");
    // Two silent renderings would compare equal whatever the depacker did, so at least one sample
    // must be non-zero.
    bool audible = false;
    for (int16_t s : fromFile.samples) audible = audible || s != 0;
    EXPECT_TRUE(audible) << "the song is silent, so the comparison shows nothing";
    EXPECT_TRUE(fromArchive.samples == fromFile.samples) << "packed and unpacked songs sound different";
}

TEST(Lh5Archive, PackedFixturePlaysLikeItsSong) {
    const Bytes archive = fixture("tiny-lh5-level0.lha");
    const Bytes song = fixture("tiny.ym");
    expectSamePlayback(archive, song);
    // Without the archive's closing zero byte the packed data ends exactly
    // at the end of the file.
    expectSamePlayback(Bytes(archive.begin(), archive.end() - 1), song);
    // Further members after the first are never looked at.
    Bytes twoMembers(archive.begin(), archive.end() - 1);
    // The second member is an -lh6- one, which the loader refuses when it stands alone, so playing
    // correctly shows that only the first member counts.
    const Bytes other = fixture("tiny-lh6-level0.lha");
    twoMembers.insert(twoMembers.end(), other.begin(), other.end());
    expectSamePlayback(twoMembers, song);
}

struct HeaderCase {
    const char* name;
    Bytes file;
    const char* message;
};

// The level-0 fixture's header with other packed data after it.
Bytes withPackedData(const Bytes& packed, int32_t unpackedSize) {
    // Keeps the fixture's header bytes up to the data offset and drops its packed data and closing
    // zero, so the new file ends with the given bytes.
    const Bytes archive = fixture("tiny-lh5-level0.lha");
    const Member m = levelZeroMembers(archive).at(0);
    Bytes file(archive.begin(), archive.begin() + (long)m.dataOffset);
    // Only the two size fields change. The header's checksum byte stays as the fixture had it, so
    // the cases built here count on the loader not refusing a stale one.
    setLittleEndian32(file, 7, (uint32_t)packed.size());
    setLittleEndian32(file, 11, (uint32_t)unpackedSize);
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

TEST(Lh5Archive, HeaderFaultsFailTheLoadWithTheirMessage) {
    const Bytes archive = fixture("tiny-lh5-level0.lha");
    // One past the last packed byte; a file cut at exactEnd - 1 lacks just one byte of data.
    const size_t exactEnd = levelZeroMembers(archive).at(0).end();
    // Works on a copy, so the cases don't affect each other. Offset 7 is the packed size and 11
    // the unpacked size.
    auto patched = [&archive](size_t at, uint32_t value) {
        Bytes file = archive;
        setLittleEndian32(file, at, value);
        return file;
    };
    Bytes firstByteZero = archive;
    firstByteZero[0] = 0;
    // Files not taken for an -lh5- archive go on unchanged to the song check and get its message.
    // The others fail in the archive step: 0xFFFFFFFF reads as -1, and (64 << 20) + 1 is one byte
    // over the limit. In the last case 0x00 0x01 is the symbol count 1, and 0x09, as 00001 001,
    // gives one code of length 1, which leaves half the code space unassigned.
    const HeaderCase cases[] = {
        {"level-1 header", fixture("tiny-lh5-level1.lha"), "LHARC Header must be 0 !"},
        {"level-2 header", fixture("tiny-lh5-level2.lha"), "LHARC Header must be 0 !"},
        {"-lh6- member passes through unchanged", fixture("tiny-lh6-level0.lha"), "Unknown YM format !"},
        {"first byte 0 passes through", firstByteZero, "Unknown YM format !"},
        {"21 bytes pass through", Bytes(archive.begin(), archive.begin() + 21), "Unknown YM format !"},
        {"22 bytes: header without its packed data", Bytes(archive.begin(), archive.begin() + 22), "File too small"},
        {"packed data one byte short", Bytes(archive.begin(), archive.begin() + (long)exactEnd - 1), "File too small"},
        {"largest packed size", patched(7, 0x7FFFFFFF), "File too small"},
        {"negative unpacked size", patched(11, 0xFFFFFFFF), "MALLOC Failed !"},
        {"unpacked size above 64 MiB", patched(11, (64u << 20) + 1), "MALLOC Failed !"},
        {"unpacked size 0", patched(11, 0), "File too small"},
        // Block of 1 symbol whose code-length code is one code of length 1.
        {"code that cannot be built", withPackedData({0x00, 0x01, 0x09}, 100), "LH5 Depacking Error !"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadOutcome outcome = load(c.file);
        EXPECT_FALSE(outcome.loaded);
        EXPECT_EQ(outcome.error, c.message);
        // A refused file must leave no data in the handle, whichever stage refused it.
        EXPECT_TRUE(outcome.fileDataCleared);
    }
}

TEST(Lh5Archive, NegativePackedSizeReadsNoPackedBytes) {
    // Passes the size check and unpacks as if the packed data were empty:
    // zero bits give zero bytes, which are no known song kind.
    for (size_t keep : {22u, 40u}) {
        SCOPED_TRACE(keep);
        Bytes file = withPackedData({}, 64);
        setLittleEndian32(file, 7, (uint32_t)-16);
        // Cuts the header or pads it with zero bytes; 22 is the shortest length still treated as
        // an archive.
        file.resize(keep);
        const LoadOutcome outcome = load(file);
        EXPECT_FALSE(outcome.loaded);
        EXPECT_EQ(outcome.error, "Unknown YM format !");
    }
}

// --- songs of every register-dump kind, packed by jlha at test time ---

template <size_t N>
std::vector<std::array<ymu8, N>> tuneFrames(size_t count, uint32_t seed) {
    // Tone periods for the melody and, times four, for the bass two octaves lower. N must be at
    // least 14; any registers past 13 stay zero.
    static const int periods[] = {478, 426, 379, 358, 319, 284, 253, 239};
    Lcg rng{seed};
    std::vector<std::array<ymu8, N>> frames(count);
    for (size_t f = 0; f < count; f++) {
        std::array<ymu8, N>& frame = frames[f];
        frame.fill(0);
        // The melody moves on every 6 frames, with a random step of 0 or 1: frame 13 gives index 2
        // or 3, so 379 or 358.
        const int lead = periods[(f / 6 + rng.next() % 2) % 8];
        // The bass changes every 48 frames. Frame 100 gives 379 x 4 = 1516, stored as low byte
        // 0xEC and high byte 0x05.
        const int bass = periods[(f / 48) % 8] * 4;
        frame[0] = (ymu8)lead;
        frame[1] = (ymu8)(lead >> 8);
        frame[2] = (ymu8)bass;
        frame[3] = (ymu8)(bass >> 8);
        frame[4] = (ymu8)(lead * 2);
        // High byte of lead * 2: for 478 the doubled period is 956, and 478 >> 7 = 3 is its upper
        // part.
        frame[5] = (ymu8)(lead >> 7);
        frame[6] = (ymu8)(f % 32);
        // A cleared mixer bit switches a source on: 0x38 is tone only, while 0x30 adds noise to
        // the first channel for two frames in sixteen.
        frame[7] = (f % 16 < 2) ? 0x30 : 0x38;
        frame[8] = (ymu8)(15 - f % 8);
        frame[9] = 12;
        // Bit 4 hands the third channel's volume to the envelope for half of every 64 frames;
        // otherwise it is fixed at 9.
        frame[10] = (f % 64 < 32) ? 0x10 : 9;
        frame[11] = 0x40;
        frame[12] = 0;
        // Writing register 13 restarts the envelope, so it is set once in 32 frames; 0xFF is the
        // dump convention for no write.
        frame[13] = (f % 32 == 0) ? 0x0E : 0xFF;
    }
    return frames;
}

// Each generated song has its own seed, so a member mixed up with another would sound different.
std::vector<std::pair<std::string, Bytes>> registerDumpSongs() {
    const size_t frames = 250;
    testsongs::LongDump ym5;
    ym5.ym6 = false;
    ym5.frames = tuneFrames<16>(frames, 5);
    ym5.loopFrame = 40;
    ym5.name = "packed five";
    testsongs::LongDump ym6;
    ym6.frames = tuneFrames<16>(frames, 6);
    ym6.drums = {Bytes(300, 128), skewedRandomContent(500, 3)};
    ym6.comment = "packed six";
    return {
        {"song.ym2", testsongs::makeShortDump("YM2!", tuneFrames<14>(frames, 2))},
        {"song.ym3", testsongs::makeShortDump("YM3!", tuneFrames<14>(frames, 3))},
        {"song.ym3b", testsongs::makeShortDump("YM3b", tuneFrames<14>(frames, 4), 100)},
        {"song.ym5", testsongs::makeLongDump(ym5)},
        {"song.ym6", testsongs::makeLongDump(ym6)},
        {"chiptoon-demo.ym", readFile(std::string(CHIPTOON_SOURCE_DIR) + "/songs/chiptoon-demo.ym")},
    };
}

TEST(Lh5Archive, PackedSongsOfEveryKindPlayLikeTheirFiles) {
    if (!jlhaInstalled()) GTEST_SKIP() << "jlha is not installed";
    const std::vector<std::pair<std::string, Bytes>> songs = registerDumpSongs();
    const Bytes archive = packWithJlha("c0o5q", songs);
    ASSERT_FALSE(archive.empty()) << "jlha failed";
    const std::vector<Member> members = levelZeroMembers(archive);
    ASSERT_EQ(members.size(), songs.size());
    for (size_t i = 0; i < songs.size(); i++) {
        SCOPED_TRACE(songs[i].first);
        ASSERT_FALSE(songs[i].second.empty());
        ASSERT_EQ(members[i].method, "-lh5-");
        // Each member on its own is a one-member archive without the
        // closing zero byte.
        const Bytes single(archive.begin() + (long)members[i].start, archive.begin() + (long)members[i].end());
        expectSamePlayback(single, songs[i].second);
    }
}

TEST(Lh5Archive, ShippedPackedDemoPlaysLikeTheDemo) {
    const std::string songs = std::string(CHIPTOON_SOURCE_DIR) + "/songs/";
    const Bytes packed = readFile(songs + "chiptoon-demo.lha");
    const Bytes plain = readFile(songs + "chiptoon-demo.ym");
    ASSERT_FALSE(packed.empty());
    ASSERT_FALSE(plain.empty());
    // A demo packed by another method would not test the -lh5- path; at(0) throws if the archive
    // has no member.
    ASSERT_EQ(levelZeroMembers(packed).at(0).method, "-lh5-");
    expectSamePlayback(packed, plain);
}

}  // namespace
