// LHA "-lh5-" decoder: static Huffman blocks over an 8192-byte LZSS window.
#include "Lh5Depacker.h"

#include <string.h>

namespace {

enum {
    CODE_BITS = 16,                  // every code fits the 16-bit bitBuffer
    CODE_SPACE = 1 << CODE_BITS,     // a complete code fills it exactly
    MAX_CODE_LENGTH = 16,
    BLOCK_COUNT_BITS = 16,
    LENGTH_CODE_COUNT_BITS = 5,
    LENGTH_CODE_ZERO_RUN_INDEX = 3,  // after 3 lengths a 2-bit zero run follows
    LENGTH_CODE_ZERO_RUN_BITS = 2,
    POSITION_COUNT_BITS = 4,
    NO_ZERO_RUN = -1,
    CHAR_COUNT_BITS = 9,
    PT_LENGTH_FIELD_BITS = 3,        // lengths 0..6 as is; 7 opens a unary tail
    PT_LENGTH_UNARY_START = 7,
    SHORT_ZERO_RUN_BITS = 4,         // length symbol 1: 3..18 zero lengths
    SHORT_ZERO_RUN_BASE = 3,
    LONG_ZERO_RUN_BITS = 9,          // length symbol 2: 20..531 zero lengths
    LONG_ZERO_RUN_BASE = 20,
    FIRST_LENGTH_SYMBOL = 3,         // symbols 3..18 are lengths 1..16
    FIRST_MATCH_SYMBOL = 256,
    MATCH_LENGTH_BIAS = 253,         // symbol 256 is a match of 3 bytes
    // Long codes continue below their table cell, one bit per tree step,
    // starting with the bit just after the table index.
    CHAR_WALK_MASK = 1 << (CODE_BITS - 1 - Lh5Depacker::CHAR_TABLE_BITS),
    PT_WALK_MASK = 1 << (CODE_BITS - 1 - Lh5Depacker::PT_TABLE_BITS),
    // An endless block (count field 0) keeps this value instead of counting.
    ENDLESS_BLOCK = -1,
};

const ymu32 WINDOW_MASK = Lh5Depacker::WINDOW_SIZE - 1;

}  // namespace

ymu32 Lh5Depacker::nextInputByte() {
    if (refillCount == 0) {
        refillPosition = 0;
        refillCount = 0;
        if (sourceLeft > 0) {
            const yms32 take = sourceLeft < REFILL_CHUNK ? sourceLeft : REFILL_CHUNK;
            memcpy(refillBuffer, source, (size_t)take);
            source += take;
            sourceLeft -= take;
            refillCount = take;
        }
    }
    if (refillCount <= 0) return 0;  // past the packed data: zero bits
    refillCount -= 1;
    return refillBuffer[refillPosition++];
}

void Lh5Depacker::fillBits(yms32 n) {
    // n may reach 17 (a 20-bit code-length field); 32-bit arithmetic keeps
    // the shifts defined and the cast drops what has left the 16 bits.
    ymu32 bits = (ymu32)bitBuffer << n;
    while (n > bitCount) {
        n -= bitCount;
        bits |= currentByte << n;
        currentByte = nextInputByte();
        bitCount = 8;
    }
    bitCount -= n;
    bits |= currentByte >> bitCount;
    bitBuffer = (ymu16)bits;
}

ymu32 Lh5Depacker::getBits(yms32 n) {
    ymu32 value = n == 0 ? 0 : (ymu32)bitBuffer >> (CODE_BITS - n);
    fillBits(n);
    return value;
}

void Lh5Depacker::buildTable(yms32 count, const ymu8* lengths, yms32 tableBits, ymu16* table) {
    ymu32 lengthCount[MAX_CODE_LENGTH + 1] = {0};
    for (yms32 ch = 0; ch < count; ch++) {
        if (lengths[ch] > MAX_CODE_LENGTH) {
            failed = 1;
            return;
        }
        lengthCount[lengths[ch]]++;
    }

    ymu32 start[MAX_CODE_LENGTH + 2];
    start[1] = 0;
    for (yms32 len = 1; len <= MAX_CODE_LENGTH; len++)
        start[len + 1] = start[len] + (lengthCount[len] << (CODE_BITS - len));
    // Only a code that fills the code space exactly is prefix-free and
    // complete; that is what keeps every tree walk inside the tree.
    if (start[MAX_CODE_LENGTH + 1] != CODE_SPACE) {
        failed = 1;
        return;
    }

    const yms32 jut = CODE_BITS - tableBits;
    ymu32 weight[MAX_CODE_LENGTH + 1];
    for (yms32 len = 1; len <= tableBits; len++) {
        start[len] >>= jut;
        weight[len] = 1u << (tableBits - len);
    }
    for (yms32 len = tableBits + 1; len <= MAX_CODE_LENGTH; len++)
        weight[len] = 1u << (CODE_BITS - len);

    const ymu32 tableSize = 1u << tableBits;
    for (ymu32 i = start[tableBits + 1] >> jut; i < tableSize; i++) table[i] = 0;

    ymu32 nextNode = (ymu32)count;
    const ymu32 mask = 1u << (CODE_BITS - 1 - tableBits);
    for (yms32 ch = 0; ch < count; ch++) {
        const yms32 len = lengths[ch];
        if (len == 0) continue;
        const ymu32 next = start[len] + weight[len];
        if (len <= tableBits) {
            for (ymu32 i = start[len]; i < next; i++) table[i] = (ymu16)ch;
        } else {
            ymu32 k = start[len];
            ymu16* cell = &table[k >> jut];
            for (yms32 step = len - tableBits; step > 0; step--) {
                if (*cell == 0) {
                    leftChild[nextNode] = rightChild[nextNode] = 0;
                    *cell = (ymu16)nextNode++;
                }
                cell = (k & mask) ? &rightChild[*cell] : &leftChild[*cell];
                k <<= 1;
            }
            *cell = (ymu16)ch;
        }
        start[len] = next;
    }
}

void Lh5Depacker::readPtLengths(yms32 count, yms32 bitWidth, yms32 special) {
    const yms32 k = (yms32)getBits(bitWidth);
    if (k == 0) {
        const ymu32 symbol = getBits(bitWidth);
        if (symbol >= (ymu32)count) {
            failed = 1;
            return;
        }
        for (yms32 i = 0; i < count; i++) ptLengths[i] = 0;
        for (yms32 i = 0; i < (1 << PT_TABLE_BITS); i++) ptTable[i] = (ymu16)symbol;
        return;
    }
    // A position count of 15 still fits the 19 entries; only more fails.
    if (k > LENGTH_CODE_COUNT) {
        failed = 1;
        return;
    }
    yms32 i = 0;
    while (i < k) {
        yms32 c = bitBuffer >> (CODE_BITS - PT_LENGTH_FIELD_BITS);
        if (c == PT_LENGTH_UNARY_START) {
            for (ymu32 bit = 1u << (CODE_BITS - 1 - PT_LENGTH_FIELD_BITS); bit & bitBuffer; bit >>= 1)
                c++;
        }
        fillBits(c < PT_LENGTH_UNARY_START ? PT_LENGTH_FIELD_BITS : c - (PT_LENGTH_FIELD_BITS));
        ptLengths[i++] = (ymu8)c;
        if (i == special) {
            // At most 3 zeros after index 3: stays inside the table.
            for (yms32 z = (yms32)getBits(LENGTH_CODE_ZERO_RUN_BITS); z > 0; z--) ptLengths[i++] = 0;
        }
    }
    while (i < count) ptLengths[i++] = 0;
    buildTable(count, ptLengths, PT_TABLE_BITS, ptTable);
}

void Lh5Depacker::readCharLengths() {
    const yms32 k = (yms32)getBits(CHAR_COUNT_BITS);
    if (k == 0) {
        const ymu32 symbol = getBits(CHAR_COUNT_BITS);
        if (symbol >= (ymu32)CHAR_COUNT) {
            failed = 1;
            return;
        }
        memset(charLengths, 0, sizeof charLengths);
        for (yms32 i = 0; i < (1 << CHAR_TABLE_BITS); i++) charTable[i] = (ymu16)symbol;
        return;
    }
    if (k > CHAR_COUNT) {
        failed = 1;
        return;
    }
    yms32 i = 0;
    while (i < k) {
        ymu32 c = ptTable[bitBuffer >> (CODE_BITS - PT_TABLE_BITS)];
        for (ymu32 mask = PT_WALK_MASK; c >= (ymu32)LENGTH_CODE_COUNT; mask >>= 1)
            c = (bitBuffer & mask) ? rightChild[c] : leftChild[c];
        fillBits(ptLengths[c]);
        if (c < FIRST_LENGTH_SYMBOL) {
            yms32 zeros = 1;
            if (c == 1) zeros = (yms32)getBits(SHORT_ZERO_RUN_BITS) + SHORT_ZERO_RUN_BASE;
            if (c == 2) zeros = (yms32)getBits(LONG_ZERO_RUN_BITS) + LONG_ZERO_RUN_BASE;
            if (zeros > CHAR_COUNT - i) {
                failed = 1;
                return;
            }
            memset(charLengths + i, 0, (size_t)zeros);
            i += zeros;
        } else {
            charLengths[i++] = (ymu8)(c - 2);
        }
    }
    memset(charLengths + i, 0, (size_t)(CHAR_COUNT - i));
    buildTable(CHAR_COUNT, charLengths, CHAR_TABLE_BITS, charTable);
}

ymu32 Lh5Depacker::decodeChar() {
    if (blockCount == 0) {
        const yms32 symbols = (yms32)getBits(BLOCK_COUNT_BITS);
        blockCount = symbols == 0 ? ENDLESS_BLOCK : symbols;
        readPtLengths(LENGTH_CODE_COUNT, LENGTH_CODE_COUNT_BITS, LENGTH_CODE_ZERO_RUN_INDEX);
        if (failed) return 0;
        readCharLengths();
        if (failed) return 0;
        readPtLengths(POSITION_COUNT, POSITION_COUNT_BITS, NO_ZERO_RUN);
        if (failed) return 0;
    }
    if (blockCount != ENDLESS_BLOCK) blockCount -= 1;

    ymu32 j = charTable[bitBuffer >> (CODE_BITS - CHAR_TABLE_BITS)];
    for (ymu32 mask = CHAR_WALK_MASK; j >= (ymu32)CHAR_COUNT; mask >>= 1)
        j = (bitBuffer & mask) ? rightChild[j] : leftChild[j];
    fillBits(charLengths[j]);
    return j;
}

ymu32 Lh5Depacker::decodePosition() {
    ymu32 j = ptTable[bitBuffer >> (CODE_BITS - PT_TABLE_BITS)];
    for (ymu32 mask = PT_WALK_MASK; j >= (ymu32)POSITION_COUNT; mask >>= 1)
        j = (bitBuffer & mask) ? rightChild[j] : leftChild[j];
    fillBits(ptLengths[j]);
    if (j != 0) j = (1u << (j - 1)) + getBits((yms32)j - 1);
    return j;
}

void Lh5Depacker::decodeChunk(yms32 count) {
    yms32 r = 0;
    for (;;) {
        // Also finishes a match that the previous chunk's end cut short.
        while (pendingCopy > 0) {
            pendingCopy -= 1;
            window[r] = window[copyPosition];
            copyPosition = (yms32)(((ymu32)copyPosition + 1) & WINDOW_MASK);
            if (++r == count) return;
        }
        const ymu32 c = decodeChar();
        if (failed) return;
        if (c < FIRST_MATCH_SYMBOL) {
            window[r] = (ymu8)c;
            if (++r == count) return;
        } else {
            pendingCopy = (yms32)c - MATCH_LENGTH_BIAS;
            const ymu32 p = decodePosition();
            copyPosition = (yms32)(((ymu32)r - p - 1) & WINDOW_MASK);
        }
    }
}

bool Lh5Depacker::depack(const ymu8* from, yms32 sourceSize, ymu8* destination, yms32 destSize) {
    failed = 0;
    source = from;
    sourceLeft = sourceSize;
    dest = destination;
    destLeft = destSize;
    refillCount = 0;
    refillPosition = 0;
    bitBuffer = 0;
    currentByte = 0;
    bitCount = 0;
    fillBits(CODE_BITS);
    blockCount = 0;
    pendingCopy = 0;
    copyPosition = 0;
    // A match reaching before the first output byte reads zeros, so the
    // same stream always gives the same bytes.
    memset(window, 0, sizeof window);

    yms32 remaining = destSize;
    while (remaining > 0) {
        const yms32 n = remaining < WINDOW_SIZE ? remaining : WINDOW_SIZE;
        decodeChunk(n);
        if (failed) return false;
        const yms32 out = destLeft < n ? destLeft : n;
        memcpy(dest, window, (size_t)out);
        dest += out;
        destLeft -= out;
        remaining -= n;
    }
    return true;
}
