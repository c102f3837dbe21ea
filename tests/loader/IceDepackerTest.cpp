// The Pack-Ice depacker: the hand-worked example, round trips through the
// tests' own packer over every code of the format, one damaged stream per
// check with its message, and the real ICE files of the SNDH sample.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "IceDepacker.h"
#include "IcePacking.h"
#include "Sha256.h"
#include "SampleFolder.h"
#include "TestSongs.h"

namespace {

using icepacking::Bytes;
using icepacking::CodeCounts;
using icepacking::IcePacker;
using icepacking::PackOptions;
using icepacking::icePack;

struct Unpacked {
    const char* error;
    Bytes bytes;
};

// Runs unpackIce() over a whole file and takes the result out of its C interface. The output
// buffer passes to the caller, so it is copied into bytes and then released here. Each test that
// uses this helper also checks what a refusal must leave behind: no buffer and a size of 0.
Unpacked unpack(const Bytes& file) {
    ymu8* out = nullptr;
    // Starts at -1, a value no call should leave, so a refusal that does not write the size fails
    // the check for 0 below.
    yms32 outSize = -1;
    Unpacked result;
    result.error = unpackIce(file.data(), yms32(file.size()), out, outSize);
    if (out) result.bytes.assign(out, out + outSize);
    if (result.error) {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(outSize, 0);
    }
    free(out);
    return result;
}

// Makes a std::string of a message so that EXPECT_EQ compares the characters; two const char*
// would be compared by address. A null message, which stands for success, becomes "(none)" and can
// be compared and printed too.
std::string text(const char* message) { return message ? message : "(none)"; }

// Builds the 12 bytes in front of the packed data: the magic at 0, the packed size at 4 and the
// unpacked size at 8, both big-endian. The shifts run 24, 16, 8, 0, so 21 becomes 00 00 00 15. The
// packed size counts these 12 bytes as well.
Bytes iceHeader(uint32_t packedSize, uint32_t unpackedSize) {
    Bytes b = {'I', 'C', 'E', '!'};
    for (int i = 3; i >= 0; i--) b.push_back(uint8_t(packedSize >> (8 * i)));
    for (int i = 3; i >= 0; i--) b.push_back(uint8_t(unpackedSize >> (8 * i)));
    return b;
}

// The 21-byte file worked through by hand in the format's description.
Bytes workedExample() {
    // 21 is the 12 header bytes plus the 9 below; 14 is the length of "ab ab ab!!!!!!". Among the
    // nine, 0x20 0x61 0x62 are the characters " ab" and 0x21 is "!", stored as plain literals. The
    // stream is read from the last byte, 0xB4, downwards.
    Bytes file = iceHeader(21, 14);
    for (uint8_t b : {0x08, 0x08, 0x20, 0x61, 0x62, 0xDA, 0xC0, 0x21, 0xB4}) file.push_back(b);
    return file;
}

// A linear congruential generator modulo 2^32, where the unsigned overflow is the modulus. The
// same seed gives the same sequence on each run, so a failing case can be repeated.
struct Lcg {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly (the lowest one just alternates), so the
        // bottom 8 are dropped. The result is below 2^24.
        return state >> 8;
    }
};

// Draws each byte from 0 to alphabet - 1; alphabet must not be 0, because it is the divisor. A
// small alphabet such as 4 repeats short strings often and so gives the packer matches, while 256
// gives noise with few of them.
Bytes randomBytes(size_t size, uint32_t seed, uint32_t alphabet) {
    Lcg rng{seed};
    Bytes out(size);
    for (uint8_t& b : out) b = uint8_t(rng.next() % alphabet);
    return out;
}

// Phrases repeated at every kind of distance, runs of one byte, and
// stretches of noise: the shapes that reach each code of the format.
Bytes mixedBytes(size_t size, uint32_t seed) {
    Lcg rng{seed};
    Bytes out;
    while (out.size() < size) {
        // 0 writes a run, 1 and 2 copy earlier bytes, 3 to 5 write noise. While 8 bytes or fewer
        // exist, 1 and 2 fall through to noise as well, so a copy has something to copy from.
        const uint32_t choice = rng.next() % 6;
        if (choice == 0) {
            out.insert(out.end(), 3 + rng.next() % 1500, uint8_t(rng.next()));
        } else if (choice <= 2 && out.size() > 8) {
            const size_t back = 1 + rng.next() % (out.size() < 5000 ? out.size() : 5000);
            const size_t length = 2 + rng.next() % 40;
            const size_t from = out.size() - back;
            // The modulo keeps the source within the bytes that existed before the copy, so length
            // may exceed back: with back 2 and length 5, a tail of "ab" grows by "ababa".
            for (size_t i = 0; i < length; i++) out.push_back(out[from + i % back]);
        } else {
            const size_t length = 1 + rng.next() % (choice == 5 ? 400 : 20);
            for (size_t i = 0; i < length; i++) out.push_back(uint8_t(rng.next()));
        }
    }
    out.resize(size);
    return out;
}

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST(IceDepacker, UnpacksTheWorkedExample) {
    const Unpacked result = unpack(workedExample());
    ASSERT_EQ(result.error, nullptr) << result.error;
    EXPECT_EQ(std::string(result.bytes.begin(), result.bytes.end()), "ab ab ab!!!!!!");
}

TEST(IceDepacker, RecognisesOnlyTheUpperCaseMagic) {
    const Bytes ice = workedExample();
    EXPECT_TRUE(isIcePacked(ice.data(), yms32(ice.size())));
    EXPECT_TRUE(isIcePacked(ice.data(), 4)) << "a file cut after the magic is damaged ICE, not another kind";
    EXPECT_FALSE(isIcePacked(ice.data(), 3));
    EXPECT_FALSE(isIcePacked(nullptr, 0));
    Bytes mixedCase = ice;
    mixedCase[1] = 'c', mixedCase[2] = 'e';
    EXPECT_FALSE(isIcePacked(mixedCase.data(), yms32(mixedCase.size())));
}

TEST(IceDepacker, CallerBufferMustHaveTheUnpackedSize) {
    const Bytes file = workedExample();
    yms32 size = 0;
    ASSERT_EQ(readIceUnpackedSize(file.data(), yms32(file.size()), size), nullptr);
    EXPECT_EQ(size, 14);
    // One byte more than needed, so the call with 15 describes real memory: it is refused because
    // the size differs from the header's 14, not for want of room.
    ymu8 out[15];
    EXPECT_EQ(depackIceInto(file.data(), yms32(file.size()), out, 15), ICE_OUTPUT_SIZE_WRONG);
    EXPECT_EQ(depackIceInto(file.data(), yms32(file.size()), nullptr, 14), ICE_OUTPUT_SIZE_WRONG);
    ASSERT_EQ(depackIceInto(file.data(), yms32(file.size()), out, 14), nullptr);
    EXPECT_EQ(std::string(out, out + 14), "ab ab ab!!!!!!");
}

TEST(IceDepacker, BytesAfterThePackedSizeAreIgnored) {
    // The stream must be entered at byte 20, the last one that the packed size of 21 covers. A
    // depacker that began at the end of the file would take 0x55 for its first byte.
    Bytes file = workedExample();
    file.push_back(0x00);
    file.push_back(0x55);
    const Unpacked result = unpack(file);
    ASSERT_EQ(result.error, nullptr) << result.error;
    EXPECT_EQ(std::string(result.bytes.begin(), result.bytes.end()), "ab ab ab!!!!!!");
}

// Round trips: each case packs its bytes with the tests' packer and must
// come back unchanged; together they must write every code.
TEST(IceDepacker, RoundTripsThroughThePackerReachEveryCode) {
    struct Case {
        const char* name;
        Bytes data;
        size_t minMatch;
    };
    // The 33037 bytes of noise with matches below 1034 turned off should come out as a single
    // literal run, the longest the totals below ask for; 5000 equal bytes give long matches; the
    // last two differ in whether matches of 2 bytes are allowed.
    std::vector<Case> cases = {
        {"one byte", textBytes("x"), 2},
        {"two equal bytes", textBytes("zz"), 2},
        {"text", textBytes("ab ab ab!!!!!! the chip plays a square wave, the chip plays noise."), 2},
        {"one long run", Bytes(5000, 0x21), 2},
        {"longest literal run", randomBytes(33037, 7, 256), 1034},
        {"small alphabet", randomBytes(6000, 11, 4), 2},
        {"noise, matches of 3 or more", randomBytes(20000, 13, 256), 3},
        {"noise with pairs", randomBytes(3000, 17, 256), 2},
    };
    for (uint32_t seed = 1; seed <= 12; seed++) {
        cases.push_back({"mixed", mixedBytes(1000 + seed * 1733, seed), 2});
        cases.push_back({"mixed, 3 or more", mixedBytes(500 + seed * 911, seed + 100), 3});
    }
    CodeCounts total;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.data.size()) + " bytes");
        PackOptions options;
        options.minMatch = c.minMatch;
        CodeCounts counts;
        const Bytes packed = icePack(c.data, options, &counts);
        ASSERT_FALSE(packed.empty()) << "the packer could not pack the case";
        const Unpacked result = unpack(packed);
        ASSERT_EQ(result.error, nullptr) << result.error;
        EXPECT_TRUE(result.bytes == c.data);
        for (int i = 0; i < 6; i++) total.literalRows[i] += counts.literalRows[i];
        for (int i = 0; i < 5; i++) total.matchLengthClasses[i] += counts.matchLengthClasses[i];
        for (int i = 0; i < 2; i++) total.shortDistances[i] += counts.shortDistances[i];
        for (int i = 0; i < 4; i++) total.longDistances[i] += counts.longDistances[i];
        for (int i = 0; i < 8; i++) total.firstByteDataBits[i] += counts.firstByteDataBits[i];
        total.longestLiteral = std::max(total.longestLiteral, counts.longestLiteral);
        total.longestMatch = std::max(total.longestMatch, counts.longestMatch);
    }
    // A count of 0 means no case wrote that code, so the round trips would say nothing about it.
    // These checks catch a change to the cases or the packer that quietly narrows what is covered.
    for (int i = 0; i < 6; i++) EXPECT_GT(total.literalRows[i], 0u) << "literal row " << i;
    for (int i = 0; i < 5; i++) EXPECT_GT(total.matchLengthClasses[i], 0u) << "match length class " << i;
    for (int i = 0; i < 2; i++) EXPECT_GT(total.shortDistances[i], 0u) << "length-2 distance class " << i;
    for (int i = 0; i < 4; i++) EXPECT_GT(total.longDistances[i], 0u) << "distance class " << i;
    // The marker takes one of the eight bits of the stream's first byte, which leaves 0 to 7 data
    // bits.
    for (int i = 0; i < 8; i++) EXPECT_GT(total.firstByteDataBits[i], 0u) << "first byte with " << i << " data bits";
    EXPECT_EQ(total.longestLiteral, size_t(icepacking::MAX_LITERAL));
    EXPECT_EQ(total.longestMatch, size_t(icepacking::MAX_MATCH));
}

TEST(IceDepacker, PictureModeIsRefused) {
    PackOptions options;
    options.pictureFlag = true;
    const Bytes data = mixedBytes(40000, 5);
    const Bytes packed = icePack(data, options);
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(text(unpack(packed).error), text(ICE_PICTURE_MODE));
    // Packing the same data again with the flag off shows that the flag alone caused the refusal,
    // not the size or the contents.
    options.pictureFlag = false;
    EXPECT_EQ(text(unpack(icePack(data, options)).error), text(nullptr)) << "the same stream without the flag";
}

// One damaged file per check, in the order the checks run. Streams are
// written bit by bit with the packer's primitives, so each reaches exactly
// the check it is meant for.
namespace {

// Overwrites bytes 4 to 7, big-endian, in its own copy, so the caller's file stays as it was. The
// file must be at least 8 bytes long.
Bytes withPackedSize(Bytes file, uint32_t packedSize) {
    for (int i = 0; i < 4; i++) file[4 + size_t(i)] = uint8_t(packedSize >> (24 - 8 * i));
    return file;
}

Bytes withUnpackedSize(Bytes file, uint32_t unpackedSize) {
    for (int i = 0; i < 4; i++) file[8 + size_t(i)] = uint8_t(unpackedSize >> (24 - 8 * i));
    return file;
}

// A header and data bytes given from offset 12 up.
Bytes rawFile(uint32_t unpackedSize, const Bytes& data) {
    // The packed size matches the real length, so the file passes the size checks and its data
    // decides which later check it meets.
    Bytes file = iceHeader(uint32_t(12 + data.size()), unpackedSize);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// A literal run of the given bytes, then the match codes given as
// {length, distance} pairs, each with the flag 0 before it, then the
// final flags; laid out as the packer does.
Bytes scripted(size_t unpackedSize, const Bytes& literal, const std::vector<std::pair<size_t, size_t>>& matches) {
    IcePacker packer;
    packer.put(1, 1);
    packer.literalBlock(literal, 0, literal.size());
    for (size_t i = 0; i < matches.size(); i++) {
        // The first match follows the literal run directly. From the second on, a 0 says that no
        // literals come in between.
        if (i > 0) packer.put(0, 1);
        packer.matchLength(matches[i].first);
        packer.distance(matches[i].first, matches[i].second);
    }
    // After a match the reader expects the flag for literals once more, so a 0 closes it; a stream
    // that ends with its literal run has no such bit.
    if (!matches.empty()) packer.put(0, 1);
    packer.put(0, 1);  // picture flag
    return packer.layOut(unpackedSize);
}

}  // namespace

TEST(IceDepacker, EachDamageHasItsOwnMessage) {
    const Bytes good = workedExample();
    // 44621 is the smallest count for which 376 times the data size, 16777496, exceeds 16 MiB
    // (16777216). An unpacked size of 16 MiB + 1 thus passes the ratio check and fails on the
    // limit. The 0x55 keeps the last byte from being 0.
    Bytes bigData(44621, 0x55);  // 376 x 44621 is just above 16 MiB
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    Bytes lowerMagic = good;
    lowerMagic[1] = 'c', lowerMagic[2] = 'e';
    Bytes zeroLast = good;
    zeroLast[20] = 0x00;
    Bytes extraByteBelow = good;
    // The new byte goes in right after the header and the packed size rises with it. The nine
    // bytes above still produce all 14 output bytes, so the stream finishes with byte 12 unread.
    extraByteBelow.insert(extraByteBelow.begin() + 12, 0x08);
    extraByteBelow = withPackedSize(extraByteBelow, 22);
    // Each file is right up to the check it aims at, since an earlier fault would bring another
    // message. For the ratio rows the bound is 376 output bytes per data byte: the nine data bytes
    // of the worked example allow 3384, and 3385 is refused.
    const Case cases[] = {
        {"header only", Bytes(good.begin(), good.begin() + 12), ICE_TOO_SHORT},
        {"empty", Bytes(), ICE_TOO_SHORT},
        {"mixed-case magic", lowerMagic, ICE_NOT_ICE},
        {"packed size 12", withPackedSize(good, 12), ICE_PACKED_SIZE_WRONG},
        {"packed size past the file", withPackedSize(good, 22), ICE_PACKED_SIZE_WRONG},
        {"packed size 2^32-1", withPackedSize(good, 0xFFFFFFFFu), ICE_PACKED_SIZE_WRONG},
        {"file cut short", Bytes(good.begin(), good.end() - 1), ICE_PACKED_SIZE_WRONG},
        {"unpacked size 0", withUnpackedSize(good, 0), ICE_UNPACKED_SIZE_ZERO},
        {"unpacked size 376 x 9 + 1", withUnpackedSize(good, 376 * 9 + 1), ICE_UNPACKED_SIZE_IMPOSSIBLE},
        {"unpacked size 2^32-1", withUnpackedSize(good, 0xFFFFFFFFu), ICE_UNPACKED_SIZE_IMPOSSIBLE},
        {"unpacked size 16 MiB + 1", rawFile((16u << 20) + 1, bigData), ICE_UNPACKED_SIZE_OVER_LIMIT},
        {"last data byte 0", zeroLast, ICE_LAST_BYTE_ZERO},
        // A first byte with only its marker: the first bit needs a byte
        // below, and there is none.
        {"no data bits at all", rawFile(1, {0x80}), ICE_OUT_OF_BITS},
        // The worked example asking for one byte more: its stream ends
        // before the output is complete.
        {"stream ends early", withUnpackedSize(good, 15), ICE_OUT_OF_BITS},
        // Bits 1 0: a literal run of 1, but the marker byte is the only one.
        {"literal run into the header", rawFile(1, {0xA0}), ICE_LITERAL_PAST_INPUT},
        {"literal run before the output start", scripted(1, textBytes("ab"), {}), ICE_LITERAL_PAST_OUTPUT},
        {"match before the output start", scripted(2, textBytes("a"), {{2, 1}}), ICE_MATCH_PAST_OUTPUT},
        {"match source past the output end", scripted(3, textBytes("a"), {{2, 2}}), ICE_MATCH_SOURCE_PAST_END},
        {"a byte left below the stream", extraByteBelow, ICE_STREAM_NOT_USED_UP},
        // Marker-only first byte, then 1 0 (a literal run of 1), the picture
        // flag 0, and five bits never read.
        {"bits left in the last byte", rawFile(1, {'X', 0x80, 0x80}), ICE_STREAM_NOT_USED_UP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(unpack(c.file).error), text(c.message));
    }
    // The limits themselves still pass the header checks.
    yms32 size = 0;
    Bytes atRatio = withUnpackedSize(good, 376 * 9);
    EXPECT_EQ(readIceUnpackedSize(atRatio.data(), yms32(atRatio.size()), size), nullptr);
    EXPECT_EQ(size, 376 * 9);
    Bytes atLimit = rawFile(16u << 20, bigData);
    EXPECT_EQ(readIceUnpackedSize(atLimit.data(), yms32(atLimit.size()), size), nullptr);
    EXPECT_EQ(size, 16 << 20);
}

TEST(IceDepacker, EveryDamagedByteOfAStreamEndsCleanly) {
    // Every byte of a small stream set to each of a few values, and every
    // cut: each gives the right bytes, other bytes, or a message; the
    // sanitizer build checks that no read or write leaves a buffer.
    const Bytes data = randomBytes(1500, 21, 16);
    const Bytes packed = icePack(data);
    ASSERT_FALSE(packed.empty());
    size_t failures = 0, runs = 0;
    // Starts behind the header, so the sizes stay true and the damage falls on the stream itself.
    for (size_t at = 12; at < packed.size(); at++) {
        // The last value flips one bit. One of the others may equal the byte already there, which
        // leaves the stream intact, so a success is allowed.
        const uint8_t values[] = {0x00, 0x01, 0x80, 0xFF, uint8_t(packed[at] ^ 0x10)};
        for (uint8_t value : values) {
            Bytes damaged = packed;
            damaged[at] = value;
            const Unpacked result = unpack(damaged);
            runs++;
            if (result.error) failures++;
            else EXPECT_EQ(result.bytes.size(), data.size());
        }
    }
    // 13 is the shortest file with a data byte. The packed size is set to the cut, otherwise the
    // size check would refuse each file before its stream was looked at. The cut removes the bytes
    // that are read first, so the rest starts in the wrong place.
    for (size_t cut = 13; cut < packed.size(); cut++) {
        Bytes truncated(packed.begin(), packed.begin() + long(cut));
        truncated = withPackedSize(truncated, uint32_t(cut));
        EXPECT_NE(unpack(truncated).error, nullptr) << "cut at " << cut << " went unnoticed";
    }
    printf("[ damage ] %zu of %zu damaged streams refused\n", failures, runs);
    EXPECT_GT(failures, 0u);
}

// The real files: every ICE file of the sample unpacks to an SNDH file.
TEST(IceDepacker, EveryIceFileOfTheSampleUnpacksToSndh) {
    const std::vector<std::string> paths = SampleFolder::sndh().paths(".sndh");
    if (paths.empty()) GTEST_SKIP() << "no SNDH sample at " << SampleFolder::sndh().path;
    size_t iceFiles = 0, packedTotal = 0, unpackedTotal = 0, largest = 0;
    for (const std::string& path : paths) {
        const Bytes file = testsongs::readFile(path);
        if (!isIcePacked(file.data(), yms32(file.size()))) continue;
        SCOPED_TRACE(path);
        iceFiles++;
        const Unpacked result = unpack(file);
        ASSERT_EQ(result.error, nullptr) << result.error;
        ASSERT_GE(result.bytes.size(), 16u);
        // 0x60 0x00 is a 68000 bra.w, the first of the branches an SNDH file starts with.
        EXPECT_EQ(result.bytes[0], 0x60);
        EXPECT_EQ(result.bytes[1], 0x00);
        EXPECT_EQ(std::string(result.bytes.begin() + 12, result.bytes.begin() + 16), "SNDH");
        packedTotal += file.size();
        unpackedTotal += result.bytes.size();
        largest = std::max(largest, result.bytes.size());
    }
    printf("[ sample ] %zu ICE files of %zu: %zu bytes packed, %zu unpacked, largest %zu\n", iceFiles,
           paths.size(), packedTotal, unpackedTotal, largest);
    EXPECT_EQ(iceFiles, 36u) << "the sample's README counts 36 ICE files";
}

TEST(IceDepacker, PublishedVectorsOfTheSample) {
    struct Vector {
        const char* name;
        size_t packedSize;
        size_t unpackedSize;
        const char* sha256;
    };
    const Vector vectors[] = {
        {"e7160556b0c8f61ebba7994b01fb7b3395c1967f.sndh", 902, 18400,
         "6da01a607b53d14e7820ae0815f1de43355e95834ccd9e17d320bc242a5fbfed"},
        {"dd65c748e57f0bd4ccae13ecf915f4e768d7823c.sndh", 5405, 9148,
         "55756b09760599f5e2ce2e2840cf59cf239f60c3613086f8ea578bdc39c24659"},
        {"5428381df23972f077868f739e7e5ad4373d3d02.sndh", 404924, 527951,
         "dade595a3544c6f149128a17dcd5b18fdb004b76dcf2d693f170f05ad8adbecf"},
    };
    if (SampleFolder::sndh().paths(".sndh").empty()) GTEST_SKIP() << "no SNDH sample at " << SampleFolder::sndh().path;
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.name);
        const Bytes file = testsongs::readFile(SampleFolder::sndh().path + "/" + v.name);
        // A wrong packed size means another file lies under this name, so the depacker is not
        // blamed for it.
        ASSERT_EQ(file.size(), v.packedSize);
        const Unpacked result = unpack(file);
        ASSERT_EQ(result.error, nullptr) << result.error;
        EXPECT_EQ(result.bytes.size(), v.unpackedSize);
        EXPECT_EQ(sha256::hexDigest(result.bytes.data(), result.bytes.size()), v.sha256);
    }
}

TEST(IceDepacker, Sha256OfKnownTexts) {
    // The digest itself checked against the FIPS 180-4 examples.
    const std::string abc = "abc";
    EXPECT_EQ(sha256::hexDigest(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256::hexDigest(nullptr, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // 56 bytes, and the padding adds at least 9 more: 65 exceed one 64-byte block, so the digest
    // has to carry its state into a second.
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(sha256::hexDigest(reinterpret_cast<const uint8_t*>(twoBlocks.data()), twoBlocks.size()),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}
