// A small Pack-Ice "ICE!" packer for the tests: greedy matching, every code
// of the format, and counts of which codes it wrote, so that a test can show
// that its streams reach each literal row, match length and distance class.
// It works in the depacker's order: from the last output byte down.
#ifndef CHIPTOON_TESTS_ICEPACKING_H
#define CHIPTOON_TESTS_ICEPACKING_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace icepacking {

typedef std::vector<uint8_t> Bytes;

struct PackOptions {
    // Shortest match taken: 3 leaves room for long literal runs in random
    // bytes, where length-2 matches are everywhere.
    size_t minMatch = 2;
    bool pictureFlag = false;
};

// How often each code was written.
struct CodeCounts {
    size_t literalRows[6] = {};  // run 1, rows a (2-4), b (5-7), c (8-14), d (15-269), e (270-33037)
    size_t matchLengthClasses[5] = {};  // 2, 3, 4-5, 6-9, 10-1033
    size_t shortDistances[2] = {};      // length 2: 1-64, 65-576
    size_t longDistances[4] = {};       // length >= 3: d = 1, L..L+30, L+31..L+286, L+287..L+4382
    size_t longestLiteral = 0;
    size_t longestMatch = 0;
    size_t firstByteDataBits[8] = {};   // data bits the last packed byte carried above its marker
};

enum {
    MAX_LITERAL = 33037,
    MAX_MATCH = 1033,
    MAX_SHORT_DISTANCE = 576,
    MAX_EXTRA_DISTANCE = 4382,
};

struct IcePacker {
    // The bit sequence in reading order, and after which bit each literal
    // block is taken (its bytes in output order).
    std::vector<uint8_t> bits;
    struct Block {
        size_t afterBit;
        Bytes bytes;
    };
    std::vector<Block> blocks;
    CodeCounts counts;

    void put(uint32_t value, int width) {
        for (int i = width - 1; i >= 0; i--) bits.push_back((value >> i) & 1);
    }

    void literalLength(size_t length) {
        if (length == 1) {
            put(0, 1);
            counts.literalRows[0]++;
            return;
        }
        put(1, 1);
        static const struct {
            int width;
            uint32_t escape;
            size_t base;
        } ROWS[] = {{2, 3, 2}, {2, 3, 5}, {3, 7, 8}, {8, 255, 15}};
        int row = 0;
        for (const auto& r : ROWS) {
            if (length < r.base + r.escape) {
                put(uint32_t(length - r.base), r.width);
                counts.literalRows[row + 1]++;
                return;
            }
            put(r.escape, r.width);
            row++;
        }
        put(uint32_t(length - 270), 15);
        counts.literalRows[5]++;
    }

    void matchLength(size_t length) {
        if (length == 2) put(0, 1), counts.matchLengthClasses[0]++;
        else if (length == 3) put(2, 2), counts.matchLengthClasses[1]++;
        else if (length <= 5) put(6, 3), put(uint32_t(length - 4), 1), counts.matchLengthClasses[2]++;
        else if (length <= 9) put(14, 4), put(uint32_t(length - 6), 2), counts.matchLengthClasses[3]++;
        else put(15, 4), put(uint32_t(length - 10), 10), counts.matchLengthClasses[4]++;
    }

    void distance(size_t length, size_t d) {
        if (length == 2) {
            if (d <= 64) put(0, 1), put(uint32_t(d - 1), 6), counts.shortDistances[0]++;
            else put(1, 1), put(uint32_t(d - 65), 9), counts.shortDistances[1]++;
        } else if (d == 1) {
            put(2, 2), put(0, 5), counts.longDistances[0]++;
        } else if (d <= length + 30) {
            put(2, 2), put(uint32_t(d - length + 1), 5), counts.longDistances[1]++;
        } else if (d <= length + 286) {
            put(0, 1), put(uint32_t(d - length - 31), 8), counts.longDistances[2]++;
        } else {
            put(3, 2), put(uint32_t(d - length - 287), 12), counts.longDistances[3]++;
        }
    }

    // Longest usable match at output position u (out[u..] done), as
    // {length, distance}; length 0 when none.
    static void bestMatch(const Bytes& data, size_t u, size_t minMatch, size_t& bestLength, size_t& bestDistance) {
        bestLength = 0;
        bestDistance = 0;
        const size_t total = data.size();
        const size_t farthest = MAX_MATCH + MAX_EXTRA_DISTANCE;
        for (size_t d = 1; d <= farthest && u + d <= total; d++) {
            if (data[u - 1] != data[u - 1 + d]) continue;
            size_t cap = u < size_t(MAX_MATCH) ? u : size_t(MAX_MATCH);
            if (d >= 2 && cap > d) cap = d;  // only distance 1 may overlap
            size_t length = 0;
            while (length < cap && data[u - 1 - length] == data[u - 1 - length + d]) length++;
            if (length >= 3 && d != 1 && d > length + MAX_EXTRA_DISTANCE) continue;
            if (length == 2 && d > MAX_SHORT_DISTANCE) continue;
            if (length < 2 || length < minMatch) continue;
            if (length > bestLength) bestLength = length, bestDistance = d;
        }
    }

    void literalBlock(const Bytes& data, size_t from, size_t length) {
        literalLength(length);
        Block block;
        block.afterBit = bits.size();
        block.bytes.assign(data.begin() + long(from), data.begin() + long(from + length));
        blocks.push_back(block);
        if (length > counts.longestLiteral) counts.longestLiteral = length;
    }

    // Empty when data is empty or holds a stretch without matches longer
    // than the longest literal run (two runs may not follow each other).
    Bytes pack(const Bytes& data, const PackOptions& options) {
        bits.clear();
        blocks.clear();
        counts = CodeCounts();
        if (data.empty()) return Bytes();
        size_t u = data.size();
        size_t pending = 0;  // literal bytes waiting below u
        while (u - pending > 0) {
            size_t length = 0, d = 0;
            const size_t at = u - pending;
            bestMatch(data, at, options.minMatch, length, d);
            if (length == 0) {
                pending++;
                if (pending > MAX_LITERAL) return Bytes();
                continue;
            }
            if (pending > 0) {
                put(1, 1);
                literalBlock(data, at, pending);
                u = at;
                pending = 0;
            } else {
                put(0, 1);
            }
            matchLength(length);
            distance(length, d);
            if (length > counts.longestMatch) counts.longestMatch = length;
            u -= length;
        }
        if (pending > 0) {
            put(1, 1);
            literalBlock(data, 0, pending);
        } else {
            put(0, 1);  // the flag after the final match
        }
        put(options.pictureFlag ? 1 : 0, 1);
        return layOut(data.size());
    }

    // Places the bit bytes and literal blocks from the last packed byte
    // down, in the order the depacker consumes them. The last byte takes
    // the bits that do not fill a whole byte, so the stream ends exactly
    // at the header.
    Bytes layOut(size_t unpackedSize) {
        const size_t firstBits = bits.size() % 8;
        counts.firstByteDataBits[firstBits]++;
        std::vector<Bytes> chunks;  // consumption order
        uint8_t first = 0;
        for (size_t i = 0; i < firstBits; i++) first = uint8_t(first | (bits[i] << (7 - i)));
        first = uint8_t(first | (1u << (7 - firstBits)));
        chunks.push_back(Bytes(1, first));
        size_t blockIndex = 0;
        auto blocksAfter = [&](size_t bitCount) {
            while (blockIndex < blocks.size() && blocks[blockIndex].afterBit <= bitCount)
                chunks.push_back(blocks[blockIndex++].bytes);
        };
        blocksAfter(firstBits);
        for (size_t start = firstBits; start < bits.size(); start += 8) {
            uint8_t byte = 0;
            for (size_t i = 0; i < 8; i++) byte = uint8_t(byte | (bits[start + i] << (7 - i)));
            chunks.push_back(Bytes(1, byte));
            blocksAfter(start + 8);
        }
        size_t dataSize = 0;
        for (const Bytes& c : chunks) dataSize += c.size();
        const size_t packedSize = 12 + dataSize;
        Bytes file(packedSize);
        const uint8_t header[4] = {'I', 'C', 'E', '!'};
        for (size_t i = 0; i < 4; i++) file[i] = header[i];
        for (size_t i = 0; i < 4; i++) {
            file[4 + i] = uint8_t(packedSize >> (24 - 8 * i));
            file[8 + i] = uint8_t(unpackedSize >> (24 - 8 * i));
        }
        size_t top = packedSize;
        for (const Bytes& c : chunks) {
            top -= c.size();
            for (size_t i = 0; i < c.size(); i++) file[top + i] = c[i];
        }
        return file;
    }
};

inline Bytes icePack(const Bytes& data, const PackOptions& options = PackOptions(), CodeCounts* counts = nullptr) {
    IcePacker packer;
    Bytes packed = packer.pack(data, options);
    if (counts) *counts = packer.counts;
    return packed;
}

}  // namespace icepacking

#endif
