// Hand-made "-lh5-" streams for what real archivers never write: odd codes,
// counts beyond the tables, endless blocks, matches across chunk ends and
// streams that stop early.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "Lh5Depacker.h"

namespace {

// Builds LH5 bit streams by hand and compares what Lh5Depacker makes of them with bytes worked out
// separately. A token list feeds both sides: writeTokens encodes it through the canonical codes of
// a Block, and expand turns the same list into the expected output. The fields must go out in
// decoding order: symbol count, code-length code, literal/length code, position code, then tokens,
// with a following block starting at the next bit. The depack helper runs the decoder on uncleared
// memory with guard bytes behind the output. Tests that need illegal or rare tables write their
// fields with put.
typedef std::vector<uint8_t> Bytes;

const int WINDOW = 8192;
// 256 literals plus 254 match lengths: symbol 256 is a match of 3 bytes and symbol 509 one of 256,
// so a length is the symbol minus 253.
const int CHAR_SYMBOLS = 510;
const int LENGTH_SYMBOLS = 19;
const int POSITION_SYMBOLS = 14;

// Most significant bit first, as the depacker reads.
struct BitWriter {
    Bytes bytes;
    uint32_t pending = 0;
    int pendingBits = 0;

    // Writes the low width bits of value and ignores anything above them, so a 16-bit count of
    // 65537 would go out as 1. A width of 0 writes nothing.
    void put(uint32_t value, int width) {
        for (int bit = width - 1; bit >= 0; bit--) {
            pending = (pending << 1) | ((value >> bit) & 1);
            if (++pendingBits == 8) {
                bytes.push_back((uint8_t)pending);
                pending = 0;
                pendingBits = 0;
            }
        }
    }
    // Pads the last byte with zero bits on the right: after put(5, 3) the three bits 101 become
    // 0xA0. The writer itself is not changed.
    Bytes finish() const {
        Bytes out = bytes;
        if (pendingBits > 0) out.push_back((uint8_t)(pending << (8 - pendingBits)));
        return out;
    }
};

// Canonical code: shorter codes first, equal lengths in symbol order.
struct Code {
    std::vector<int> lengths;
    std::vector<uint32_t> codes;

    // start counts used code space in units of 1/65536, and its top len bits are the next free
    // code. Lengths {1, 2, 2} give the binary codes 0, 10 and 11: start goes 0, 0x8000, 0xC000 and
    // ends at 0x10000, a complete code. Gaps and overfilling are not checked here, so a decodable
    // stream needs lengths that fill the space exactly.
    explicit Code(std::vector<int> symbolLengths) : lengths(symbolLengths), codes(symbolLengths.size()) {
        uint32_t start = 0;
        for (int len = 1; len <= 16; len++) {
            for (size_t s = 0; s < lengths.size(); s++) {
                if (lengths[s] != len) continue;
                codes[s] = start >> (16 - len);
                start += 1u << (16 - len);
            }
        }
    }
    // The assertion leaves only this function, so the failure is recorded and the stream goes on
    // without the symbol. A symbol beyond the table throws from at.
    void write(BitWriter& w, int symbol) const {
        ASSERT_GT(lengths.at(symbol), 0) << "symbol " << symbol << " has no code";
        w.put(codes[symbol], lengths[symbol]);
    }
};

// Lengths below 7 fit the 3 bits; from 7 on, 111 is followed by len - 7 ones and a closing zero.
// Length 7 becomes 1110, and length 16 takes 13 bits.
void writeLengthField(BitWriter& w, int len) {
    if (len < 7) {
        w.put(len, 3);
        return;
    }
    w.put(7, 3);
    for (int i = 7; i < len; i++) w.put(1, 1);
    w.put(0, 1);
}

// Code-length or position lengths, with the 2-bit zero run after index
// zeroRunIndex (the code-length code has one at 3).
void writePtLengths(BitWriter& w, const std::vector<int>& lengths, int countBits, int zeroRunIndex) {
    const int k = (int)lengths.size();
    w.put(k, countBits);
    for (int i = 0; i < k;) {
        writeLengthField(w, lengths[i++]);
        // Tested right after an entry was written, so a table of exactly 3 lengths also gets its
        // run field, with 0 in it. With zeroRunIndex -1 it never matches, as i is at least 1 here.
        if (i == zeroRunIndex) {
            int zeros = 0;
            while (zeros < 3 && i + zeros < k && lengths[i + zeros] == 0) zeros++;
            w.put(zeros, 2);
            i += zeros;
        }
    }
}

void writeCharLengths(BitWriter& w, const std::vector<int>& lengths, const Code& lengthCode) {
    const int k = (int)lengths.size();
    w.put(k, 9);
    for (int i = 0; i < k;) {
        // Symbols 0 to 2 of the length code stand for runs of zeros, so a real length is shifted
        // by 2: length 9 goes out as symbol 11.
        if (lengths[i] != 0) {
            lengthCode.write(w, lengths[i++] + 2);
            continue;
        }
        int run = 0;
        while (i + run < k && lengths[i + run] == 0) run++;
        // Symbol 2 covers 20 to 531 zeros, as its 9-bit field adds 0 to 511. A longer run is cut
        // and the loop writes the rest.
        if (run >= 20) {
            if (run > 531) run = 531;
            lengthCode.write(w, 2);
            w.put(run - 20, 9);
        } else if (run >= 3) {
            // Symbol 1 covers 3 to 18 zeros in 4 bits. A run of 19 fits neither form: 18 go out
            // here and the last one as symbol 0 on the next pass.
            if (run > 18) run = 18;
            lengthCode.write(w, 1);
            w.put(run - 3, 4);
        } else {
            run = 1;
            lengthCode.write(w, 0);
        }
        i += run;
    }
}

// Lengths 1..16 once plus a second 16: complete, with lengths that need the
// unary field and codes longer than the 8-bit table.
std::vector<int> standardLengthCodeLengths() {
    std::vector<int> lengths(LENGTH_SYMBOLS, 0);
    // Pairs of symbol and code length. Symbols 8 and 9 are absent and keep length 0, so
    // literal/length tables written with this code cannot use lengths 6 and 7.
    const int bySymbol[][2] = {{11, 1}, {10, 2}, {0, 3},  {12, 4},  {13, 5},  {14, 6},
                               {15, 7}, {16, 8}, {17, 9}, {18, 10}, {1, 11},  {2, 12},
                               {3, 13}, {4, 14}, {5, 15}, {6, 16},  {7, 16}};
    for (const auto& entry : bySymbol) lengths[entry[0]] = entry[1];
    return lengths;
}

// 9 codes of 8 bits, 493 of 9 and the match lengths 249..256 on a chain of
// 10..16 bits, so that the longest matches walk the tree.
std::vector<int> standardCharLengths() {
    // The code space must add up exactly: 9 x 1/256 + 493 x 1/512 = 511/512, and the chain fills
    // the last 1/512.
    std::vector<int> lengths(CHAR_SYMBOLS, 9);
    for (int s = 0; s < 9; s++) lengths[s] = 8;
    const int chain[] = {10, 11, 12, 13, 14, 15, 16, 16};
    for (int i = 0; i < 8; i++) lengths[502 + i] = chain[i];
    return lengths;
}

// Position j has length j + 1, the last two 13: far distances walk the tree.
std::vector<int> standardPositionLengths() {
    std::vector<int> lengths(POSITION_SYMBOLS);
    for (int j = 0; j < POSITION_SYMBOLS; j++) lengths[j] = j < 13 ? j + 1 : 13;
    return lengths;
}

// For a match, length runs from 3 to 256 and distance from 1 to 8192, where distance 1 repeats the
// byte just written; lit leaves both at 0.
struct Token {
    int literal;  // -1 for a match
    int length;
    int distance;
};
Token lit(int byte) { return Token{byte, 0, 0}; }
Token match(int length, int distance) { return Token{-1, length, distance}; }

struct Block {
    Code lengthCode{standardLengthCodeLengths()};
    Code charCode{standardCharLengths()};
    Code positionCode{standardPositionLengths()};
};

// A positionCountField of 15 lengthens only the written table, with a fifteenth length of 5;
// positionCode keeps its 14 symbols and writeTokens still encodes with them. A symbolCount of 0
// stands for a block without end.
void writeBlockHeader(BitWriter& w, const Block& block, uint32_t symbolCount, int positionCountField = 0) {
    w.put(symbolCount, 16);
    writePtLengths(w, block.lengthCode.lengths, 5, 3);
    writeCharLengths(w, block.charCode.lengths, block.lengthCode);
    std::vector<int> positionLengths = block.positionCode.lengths;
    if (positionCountField > POSITION_SYMBOLS) positionLengths.resize(positionCountField, 5);
    writePtLengths(w, positionLengths, 4, -1);
}

void writeTokens(BitWriter& w, const Block& block, const std::vector<Token>& tokens) {
    for (const Token& t : tokens) {
        if (t.literal >= 0) {
            block.charCode.write(w, t.literal);
            continue;
        }
        block.charCode.write(w, t.length + 253);
        // The position symbol j is the bit width of distance - 1, and the bits below its leading
        // one follow as extra bits. Distance 100: p = 99 has 7 bits, so symbol 7 and then 99 - 64
        // = 35 in 6 bits.
        const uint32_t p = (uint32_t)t.distance - 1;
        int j = 0;
        while ((p >> j) != 0) j++;
        block.positionCode.write(w, j);
        if (j > 1) w.put(p - (1u << (j - 1)), j - 1);
    }
}

// What the tokens stand for; bytes before the start read as zeros.
Bytes expand(const std::vector<Token>& tokens) {
    Bytes out;
    for (const Token& t : tokens) {
        if (t.literal >= 0) {
            out.push_back((uint8_t)t.literal);
            continue;
        }
        // Copying byte by byte lets a match read what it has just written: after a, b a match of
        // 40 at distance 2 goes on as abab.
        for (int i = 0; i < t.length; i++) {
            const long from = (long)out.size() - t.distance;
            out.push_back(from < 0 ? 0 : out[from]);
        }
    }
    return out;
}

std::vector<Token> patternLiterals(int count, uint32_t seed) {
    std::vector<Token> tokens;
    for (int i = 0; i < count; i++) {
        seed = seed * 1103515245u + 12345u;
        tokens.push_back(lit((seed >> 16) & 0xFF));
    }
    return tokens;
}

std::vector<Token> operator+(std::vector<Token> a, const std::vector<Token>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes standardStream(const std::vector<Token>& tokens) {
    BitWriter w;
    Block block;
    writeBlockHeader(w, block, (uint32_t)tokens.size());
    writeTokens(w, block, tokens);
    return w.finish();
}

struct DepackResult {
    bool ok;
    Bytes out;
};

// The depacker gets memory full of junk, so nothing may depend on it being
// cleared beforehand; guard bytes after the output catch any overrun.
DepackResult depack(const Bytes& stream, int size, uint8_t junk = 0xA5) {
    const int guard = 64;
    Lh5Depacker* depacker = (Lh5Depacker*)malloc(sizeof(Lh5Depacker));
    // No constructor runs: the object is raw memory filled with junk, so depack itself has to set
    // up whatever it reads.
    memset(depacker, junk, sizeof(Lh5Depacker));
    Bytes out((size_t)size + guard, 0xEE);
    const bool ok = depacker->depack(stream.data(), (int32_t)stream.size(), out.data(), size);
    free(depacker);
    for (int i = 0; i < guard; i++) EXPECT_EQ(out[(size_t)size + i], 0xEE) << "written past the output";
    out.resize((size_t)size);
    return DepackResult{ok, out};
}

struct StreamCase {
    const char* name;
    std::vector<Token> tokens;
};

TEST(Lh5Stream, TokensDecodeToTheirBytes) {
    std::vector<Token> everyByte;
    for (int b = 0; b < 256; b++) everyByte.push_back(lit(b));
    // The expected bytes come from expand, so a new case needs only tokens. With 8190 literals
    // before it, the match of 10 puts 2 bytes before offset 8192 and 8 after it. The last case
    // uses position symbols 0 to 13, symbol 13 twice, with distances 4097 and 8191.
    const StreamCase cases[] = {
        {"one literal", {lit('x')}},
        {"every literal, then matches on the longest codes",
         everyByte + std::vector<Token>{match(256, 256), match(255, 300), match(252, 17), match(249, 2)}},
        {"match overlapping the bytes it writes", {lit('a'), lit('b'), match(40, 2), match(3, 1)}},
        {"first match reaching before the output reads zeros", {match(5, 100), lit('q'), match(8, 3)}},
        {"match starting 2 bytes before the chunk end finishes in the next",
         patternLiterals(WINDOW - 2, 7) + std::vector<Token>{match(10, 4000), lit('Z')}},
        {"match of 256 at distance 8192 at a chunk start",
         patternLiterals(WINDOW, 11) + std::vector<Token>{match(256, WINDOW)}},
        {"match of 256 at distance 8192 inside a chunk",
         patternLiterals(WINDOW + 100, 13) + std::vector<Token>{match(256, WINDOW), lit(1)}},
        {"every distance class", patternLiterals(WINDOW, 17) + std::vector<Token>{
                                     match(3, 1), match(3, 2), match(4, 3), match(5, 6), match(6, 12),
                                     match(7, 17), match(8, 40), match(9, 100), match(10, 200),
                                     match(11, 500), match(12, 1000), match(13, 1500), match(14, 2049),
                                     match(15, 4097), match(16, 8191)}},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes expected = expand(c.tokens);
        const DepackResult result = depack(standardStream(c.tokens), (int)expected.size());
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.out, expected);
    }
}

TEST(Lh5Stream, OutputDoesNotDependOnTheDepackerMemory) {
    // The first match reaches 8000 bytes back with nothing written yet, so its 20 bytes must read
    // as zeros and not as the junk in the depacker. 20 + 1 + 30 bytes make the size of 51.
    const std::vector<Token> tokens = {match(20, 8000), lit('k'), match(30, 1)};
    const Bytes stream = standardStream(tokens);
    const DepackResult zeroed = depack(stream, 51, 0x00);
    const DepackResult junk = depack(stream, 51, 0xFF);
    EXPECT_EQ(zeroed.out, expand(tokens));
    EXPECT_EQ(junk.out, zeroed.out);
}

TEST(Lh5Stream, BlockCountZeroKeepsItsTablesToTheEnd) {
    // More symbols than a 16-bit count could hold: a decoder that ends the
    // block after 65536 symbols would read literal bits as a new header.
    const std::vector<Token> tokens = patternLiterals(70000, 3) + std::vector<Token>{match(100, 5000)};
    BitWriter w;
    Block block;
    writeBlockHeader(w, block, 0);
    writeTokens(w, block, tokens);
    const Bytes expected = expand(tokens);
    const DepackResult result = depack(w.finish(), (int)expected.size());
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.out, expected);
}

TEST(Lh5Stream, NextBlockReplacesTheCodes) {
    const std::vector<Token> first = patternLiterals(300, 5) + std::vector<Token>{match(50, 299)};
    BitWriter w;
    Block standard;
    writeBlockHeader(w, standard, (uint32_t)first.size());
    writeTokens(w, standard, first);

    // Second block: only 'a' and 'e' plus match symbol 256 (3 bytes), one
    // position; written with both zero-run forms, the last run ending on
    // the 510th entry.
    Block sparse;
    // Lengths 1, 2, 2 give 'a' the code 0, 'e' 10 and symbol 256 11. The zeros between them go out
    // as runs of 97, 3, 154 and 253, the 3 in the short form.
    std::vector<int> charLengths(CHAR_SYMBOLS, 0);
    charLengths['a'] = 1;
    charLengths['e'] = 2;
    charLengths[256] = 2;
    sparse.charCode = Code(charLengths);
    sparse.lengthCode = Code({0, 2, 2, 2, 2});  // zero, short run, long run, length 1, length 2
    w.put(3, 16);
    writePtLengths(w, sparse.lengthCode.lengths, 5, 3);
    writeCharLengths(w, sparse.charCode.lengths, sparse.lengthCode);
    w.put(0, 4);  // position code: the single symbol 0, distance 1
    w.put(0, 4);
    sparse.charCode.write(w, 'e');
    sparse.charCode.write(w, 'a');
    // Nothing follows the match symbol: a code with a single symbol takes no bits, and position
    // symbol 0 has no extra bits. The match repeats 'a' three times.
    sparse.charCode.write(w, 256);

    Bytes expected = expand(first);
    for (uint8_t b : {'e', 'a', 'a', 'a', 'a'}) expected.push_back(b);
    const DepackResult result = depack(w.finish(), (int)expected.size());
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.out, expected);
}

TEST(Lh5Stream, LengthCodeOfThreeStillReadsItsZeroRun) {
    // After 3 lengths the 2-bit zero run follows even though the count is
    // reached; skipping it would shift every later field.
    BitWriter w;
    w.put(0, 16);
    w.put(3, 5);
    w.put(1, 3);
    w.put(2, 3);
    w.put(2, 3);
    // Lengths 1, 2, 2 already fill the code, and the run field holds 3. A reader that skips the
    // field would take 110000000 = 384 as the next 9-bit count instead of 0.
    w.put(3, 2);
    w.put(0, 9);  // literal/length code: the single symbol 'Q'
    w.put('Q', 9);
    w.put(0, 4);
    w.put(0, 4);
    const DepackResult result = depack(w.finish(), 4);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.out, Bytes(4, 'Q'));
}

TEST(Lh5Stream, PositionCountOfFifteenReadsAFifteenthLength) {
    const std::vector<Token> tokens = {lit('a'), lit('b'), lit('c'), match(9, 3), match(4, 7)};
    BitWriter w;
    Block block;
    // The header claims 15 positions and the tokens use the 14-symbol code, so the extra length
    // has to be consumed from the stream without disturbing the codes. 3 + 9 + 4 bytes make the 16
    // asked for.
    writeBlockHeader(w, block, (uint32_t)tokens.size(), 15);
    writeTokens(w, block, tokens);
    const DepackResult result = depack(w.finish(), 16);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.out, expand(tokens));
}

TEST(Lh5Stream, SingleSymbolCodesAtTheTopOfTheirRange) {
    // Code-length symbol 18, literal/length symbol 509 (a 256-byte match),
    // position 13 with its 12 extra bits: all accepted.
    BitWriter w;
    w.put(0, 16);
    w.put(0, 5);
    w.put(18, 5);
    w.put(0, 9);
    w.put(509, 9);
    w.put(0, 4);
    w.put(13, 4);
    // Only the extra bits are in the stream: 4096 + 4095 = 8191, so distance 8192, which lies
    // before the start and reads zeros. Four matches give 1024 bytes, and the last is cut at 1000.
    for (int i = 0; i < 4; i++) w.put(0xFFF, 12);
    const DepackResult result = depack(w.finish(), 1000);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.out, Bytes(1000, 0));
}

TEST(Lh5Stream, ShortStreamReadsZeroBitsPastItsEnd) {
    const std::vector<Token> tokens = patternLiterals(5000, 23) + std::vector<Token>{match(256, 4000)};
    const Bytes expected = expand(tokens);
    Bytes stream = standardStream(tokens);
    stream.resize(stream.size() / 2);
    Bytes padded = stream;
    padded.resize(stream.size() + 8000, 0);
    // Asking for 3000 bytes more than the tokens give makes the decoder use up the block's 5001
    // symbols and then read another header, made of zero bits alone.
    const int size = (int)expected.size() + 3000;
    const DepackResult cut = depack(stream, size);
    const DepackResult explicitZeros = depack(padded, size);
    EXPECT_TRUE(cut.ok);
    EXPECT_TRUE(explicitZeros.ok);
    EXPECT_EQ(cut.out, explicitZeros.out);
    const size_t intact = 2000;  // well inside the half that is left
    EXPECT_EQ(Bytes(cut.out.begin(), cut.out.begin() + intact), Bytes(expected.begin(), expected.begin() + intact));

    // No input at all: an endless block of single-symbol codes for byte 0.
    const DepackResult empty = depack(Bytes(), 100);
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.out, Bytes(100, 0));
}

TEST(Lh5Stream, UnpackedSizeZeroWritesNothing) {
    const DepackResult result = depack(standardStream({lit('a')}), 0);
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.out.empty());
}

// Each broken stream opens an endless block and is followed by fields that
// would decode if the fault went unnoticed, so only the check under test
// can make it fail.
void writeValidRest(BitWriter& w, const Block& block) {
    writeCharLengths(w, block.charCode.lengths, block.lengthCode);
    writePtLengths(w, block.positionCode.lengths, 4, -1);
    writeTokens(w, block, patternLiterals(64, 29));
}

struct BrokenCase {
    const char* name;
    void (*write)(BitWriter& w, const Block& block);
};

TEST(Lh5Stream, BrokenTablesFailTheDepack) {
    const BrokenCase cases[] = {
        {"one code of length 1 among 19 leaves the code space half empty",
         [](BitWriter& w, const Block&) {
             w.put(0, 16);  // endless block
             w.put(1, 5);
             w.put(1, 3);
             w.put(0, 9);
             w.put('a', 9);
             w.put(0, 4);
             w.put(0, 4);
         }},
        {"three codes of length 1 overfill it",
         [](BitWriter& w, const Block& block) {
             w.put(0, 16);  // endless block
             writePtLengths(w, {1, 1, 1}, 5, 3);
             writeValidRest(w, block);
         }},
        {"a code length above 16",
         [](BitWriter& w, const Block& block) {
             w.put(0, 16);  // endless block
             w.put(2, 5);
             w.put(7, 3);
             w.put(0x1FFF, 13);  // 7 + 13 = 20
             w.put(0, 1);
             writeLengthField(w, 1);
             writeValidRest(w, block);
         }},
        {"code-length count 20 after a complete code of 19",
         [](BitWriter& w, const Block& block) {
             w.put(0, 16);  // endless block
             std::vector<int> lengths = block.lengthCode.lengths;
             lengths.push_back(3);
             writePtLengths(w, lengths, 5, 3);
             writeValidRest(w, block);
         }},
        {"literal/length count 511 after a complete code of 510",
         [](BitWriter& w, const Block& block) {
             w.put(0, 16);  // endless block
             writePtLengths(w, block.lengthCode.lengths, 5, 3);
             std::vector<int> lengths = block.charCode.lengths;
             lengths.push_back(5);
             writeCharLengths(w, lengths, block.lengthCode);
             writePtLengths(w, block.positionCode.lengths, 4, -1);
             writeTokens(w, block, patternLiterals(64, 29));
         }},
        {"a zero run past the 510th literal/length entry",
         [](BitWriter& w, const Block& block) {
             w.put(0, 16);  // endless block
             writePtLengths(w, block.lengthCode.lengths, 5, 3);
             w.put(CHAR_SYMBOLS, 9);
             block.lengthCode.write(w, 3);  // symbol 0: length 1
             block.lengthCode.write(w, 3);  // symbol 1: length 1
             block.lengthCode.write(w, 2);
             // The two lengths of 1 make a complete code. 488 in the field would be 508 zeros and
             // end on entry 510; 489 goes one past it.
             w.put(CHAR_SYMBOLS - 2 - 20 + 1, 9);  // one zero too many
             w.put(0, 4);
             w.put(0, 4);
             for (int i = 0; i < 64; i++) w.put(i & 1, 1);
         }},
        {"literal/length lengths all zero",
         [](BitWriter& w, const Block& block) {
             w.put(0, 16);  // endless block
             writePtLengths(w, block.lengthCode.lengths, 5, 3);
             writeCharLengths(w, {0, 0, 0}, block.lengthCode);
             w.put(0, 4);
             w.put(0, 4);
         }},
        {"single code-length symbol 19",
         [](BitWriter& w, const Block&) {
             w.put(0, 16);  // endless block
             w.put(0, 5);
             w.put(19, 5);
             w.put(0, 9);
             w.put('a', 9);
             w.put(0, 4);
             w.put(0, 4);
         }},
        {"single literal/length symbol 510",
         [](BitWriter& w, const Block& block) {
             w.put(0, 16);  // endless block
             writePtLengths(w, block.lengthCode.lengths, 5, 3);
             w.put(0, 9);
             w.put(CHAR_SYMBOLS, 9);
             w.put(0, 4);
             w.put(0, 4);
         }},
        {"single position symbol 14",
         [](BitWriter& w, const Block& block) {
             w.put(0, 16);  // endless block
             writePtLengths(w, block.lengthCode.lengths, 5, 3);
             writeCharLengths(w, block.charCode.lengths, block.lengthCode);
             w.put(0, 4);
             w.put(POSITION_SYMBOLS, 4);
             writeTokens(w, block, {lit('a'), match(3, 1)});
         }},
        {"position lengths that leave the code incomplete",
         [](BitWriter& w, const Block& block) {
             w.put(0, 16);  // endless block
             writePtLengths(w, block.lengthCode.lengths, 5, 3);
             writeCharLengths(w, block.charCode.lengths, block.lengthCode);
             // 1/2 + 1/4 leaves a quarter of the code space unused. The tokens are literals only,
             // so no match would ever stumble on it.
             writePtLengths(w, {1, 2}, 4, -1);
             writeTokens(w, block, patternLiterals(64, 29));
         }},
        {"a broken second block",
         [](BitWriter& w, const Block& block) {
             // The first block ends after 3 bytes, so the 200 requested bytes force the second
             // header to be read; its table is half empty.
             writeBlockHeader(w, block, 3);
             writeTokens(w, block, {lit('a'), lit('b'), lit('c')});
             w.put(0, 16);  // endless block
             w.put(1, 5);
             w.put(1, 3);
         }},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        c.write(w, Block());
        EXPECT_FALSE(depack(w.finish(), 200).ok);
    }
}

TEST(Lh5Stream, ArbitraryBytesStayInsideTheirBuffersAndRepeat) {
    // Garbage and damaged streams: whatever they decode to, the result is
    // the same on every run and nothing is written past the output.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const Bytes valid = standardStream(patternLiterals(3000, 31) + std::vector<Token>{match(256, 8192), match(77, 1)});
    for (int round = 0; round < 300; round++) {
        Bytes stream;
        // Even rounds use 0 to 2999 random bytes, odd rounds the valid stream with 1 to 8 bit
        // flips, where one bit may be hit twice.
        if (round % 2 == 0) {
            stream.resize(next() % 3000);
            for (uint8_t& b : stream) b = (uint8_t)next();
        } else {
            stream = valid;
            for (int flips = 1 + next() % 8; flips > 0; flips--) stream[next() % stream.size()] ^= (uint8_t)(1u << (next() % 8));
        }
        // Up to 19999 bytes, often more than the 3333 the valid stream holds, so reading past the
        // stream end is covered too.
        const int size = (int)(next() % 20000);
        SCOPED_TRACE(round);
        const DepackResult first = depack(stream, size, 0x00);
        const DepackResult second = depack(stream, size, 0xFF);
        EXPECT_EQ(first.ok, second.ok);
        EXPECT_EQ(first.out, second.out);
    }
}

}  // namespace
