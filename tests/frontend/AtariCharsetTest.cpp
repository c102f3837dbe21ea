// The Atari ST character set to UTF-8: a table of bytes and what the panel
// and --json must show for them, the UTF-8 encoder at its length
// boundaries, and the whole table decoding back to itself.
#include <gtest/gtest.h>

#include <stdint.h>

#include <set>
#include <string>

#include "../../frontend/common/AtariCharset.h"

namespace {

// Decodes one UTF-8 sequence at text[at]; returns its length, 0 if invalid.
size_t decodeUtf8(const std::string& text, size_t at, char32_t& point) {
    const uint8_t lead = uint8_t(text[at]);
    // The lead byte's top bits give the length: 110 means two bytes, 1110 three, 11110 four. For
    // 0xC3, 0xC3 >> 5 is 6, so the length is 2. A continuation byte (10xxxxxx) or 0xF8 and above
    // matches no case and gives 0, which the next line turns into "invalid".
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // Keeps only the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three
    // and 0x07 for four. Each continuation byte then adds six bits below them.
    point = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; i++) {
        const uint8_t next = uint8_t(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        point = (point << 6) | (next & 0x3F);
    }
    // The smallest code point that needs each length, indexed by length. It rejects overlong
    // forms: C0 80 decodes to 0 with length 2, and 0 is below 0x80, so the result is 0.
    const char32_t shortest[5] = {0, 0, 0x80, 0x800, 0x10000};
    return point >= shortest[length] ? length : 0;
}

}  // namespace

TEST(AtariCharset, BytesToUtf8) {
    const struct {
        uint8_t byte;
        const char* utf8;
    } cases[] = {
        {0x20, " "},        {0x41, "A"},        {0x7E, "~"},        {0x7F, "\u2302"},  // house
        {0x80, "\u00C7"},   {0x81, "\u00FC"},   {0x82, "\u00E9"},   {0x84, "\u00E4"},
        {0x8E, "\u00C4"},   {0x8F, "\u00C5"},   {0x90, "\u00C9"},   {0x94, "\u00F6"},
        {0x99, "\u00D6"},   {0x9A, "\u00DC"},   {0x9B, "\u00A2"},   {0x9C, "\u00A3"},
        {0x9E, "\u00DF"},   {0x9F, "\u0192"},   {0xA4, "\u00F1"},   {0xA8, "\u00BF"},
        {0xAD, "\u00A1"},   {0xB0, "\u00E3"},   {0xB2, "\u00D8"},   {0xB4, "\u0153"},
        {0xB6, "\u00C0"},   {0xBD, "\u00A9"},   {0xBE, "\u00AE"},   {0xBF, "\u2122"},
        {0xC0, "\u0133"},   {0xC2, "\u05D0"},   {0xDC, "\u05E5"},   {0xDD, "\u00A7"},
        {0xDF, "\u221E"},   {0xE0, "\u03B1"},   {0xE1, "\u03B2"},   {0xE3, "\u03C0"},
        {0xE6, "\u00B5"},   {0xEA, "\u03A9"},   {0xF1, "\u00B1"},   {0xF8, "\u00B0"},
        {0xFB, "\u221A"},   {0xFD, "\u00B2"},   {0xFE, "\u00B3"},   {0xFF, "\u00AF"},
        {0x01, "\u21E7"},   {0x08, "\u2713"},   {0x10, "\U0001FBF0"}, {0x19, "\U0001FBF9"},
        {0x0E, "\uFFFD"},   {0x00, "\uFFFD"},
    };
    for (const auto& c : cases) {
        // As an int, the byte shows up in a failure message as a number and not as a raw
        // character.
        SCOPED_TRACE(int(c.byte));
        EXPECT_EQ(atarist::toUtf8(&c.byte, 1), c.utf8);
    }
}

TEST(AtariCharset, TextsAsThePanelShowsThem) {
    const std::string name = "H\x81lsbeck";
    EXPECT_EQ(atarist::toUtf8(reinterpret_cast<const uint8_t*>(name.data()), name.size()), "H\u00FClsbeck");
    // The literal is split after \x9E because a hex escape takes every hex digit that follows, so
    // the "e" would become part of it.
    EXPECT_EQ(atarist::toUtf8("Gr\x94\x9E" "e \x99sterreich"), "Gr\u00F6\u00DFe \u00D6sterreich");
    // The cast picks the overload for C strings, as a bare nullptr has no character type of its
    // own.
    EXPECT_EQ(atarist::toUtf8(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(atarist::toUtf8(""), "");
    // With an explicit length, a zero byte does not end the text: it becomes U+FFFD and the "b"
    // after it is still converted.
    const uint8_t withNul[] = {'a', 0, 'b'};
    EXPECT_EQ(atarist::toUtf8(withNul, 3), "a\uFFFDb");
}

TEST(AtariCharset, AsciiIsItselfAndEveryEntryRoundTrips) {
    std::set<char32_t> seen;
    for (int byte = 0; byte < 256; byte++) {
        SCOPED_TRACE(byte);
        const char32_t point = atarist::codePoint(uint8_t(byte));
        if (byte >= 0x20 && byte <= 0x7E) {
            EXPECT_EQ(point, char32_t(byte));
        }
        // Surrogates (0xD800 to 0xDFFF) and values above 0x10FFFF have no valid UTF-8 form.
        EXPECT_TRUE(point < 0xD800 || (point > 0xDFFF && point < 0x110000));
        if (byte >= 0x20) {
            EXPECT_NE(point, atarist::REPLACEMENT) << "every printable glyph has a character";
        }
        // Several control bytes, such as 0x00 and 0x0E, share the replacement character, so
        // uniqueness is required only of the others.
        if (point != atarist::REPLACEMENT) {
            EXPECT_TRUE(seen.insert(point).second) << "two bytes share a character";
        }
        if (byte == 0) continue;
        const uint8_t b = uint8_t(byte);
        const std::string utf8 = atarist::toUtf8(&b, 1);
        char32_t decoded = 0;
        ASSERT_EQ(decodeUtf8(utf8, 0, decoded), utf8.size());
        EXPECT_EQ(decoded, point);
    }
}

TEST(AtariCharset, Utf8LengthBoundaries) {
    const struct {
        char32_t point;
        const char* utf8;
    } cases[] = {
        {0x7F, "\x7F"},         {0x80, "\xC2\x80"},         {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        // Four bytes hold the longest sequence, that of 0x10FFFF. The text is then built from the
        // returned length, so no terminator is needed.
        char out[4];
        const size_t length = atarist::encodeUtf8(c.point, out);
        EXPECT_EQ(std::string(out, length), c.utf8) << std::hex << uint32_t(c.point);
    }
}
