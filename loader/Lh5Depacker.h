// Decoder of one LHA "-lh5-" stream: LZSS over an 8192-byte window coded in
// blocks of static Huffman codes. One instance per stream; depack allocates
// nothing.
#ifndef CHIPTOON_LH5DEPACKER_H
#define CHIPTOON_LH5DEPACKER_H

#include "ymTypes.h"

struct Lh5Depacker {
    enum {
        WINDOW_SIZE = 8192,
        REFILL_BUFFER_SIZE = 4096,
        REFILL_CHUNK = 4064,
        CHAR_COUNT = 510,        // 256 literals + 254 match lengths
        POSITION_COUNT = 14,
        LENGTH_CODE_COUNT = 19,
        TREE_NODES = 2 * CHAR_COUNT - 1,
        CHAR_TABLE_BITS = 12,
        PT_TABLE_BITS = 8,
    };

    const ymu8* source;
    yms32 sourceLeft;
    ymu8* dest;
    yms32 destLeft;
    yms32 refillCount;
    ymu8 refillBuffer[REFILL_BUFFER_SIZE];
    ymu8 window[WINDOW_SIZE];
    ymu16 leftChild[TREE_NODES];
    ymu16 rightChild[TREE_NODES];
    ymu16 bitBuffer;
    ymu32 currentByte;
    yms32 bitCount;
    yms32 pendingCopy;
    ymu8 charLengths[CHAR_COUNT];
    ymu8 ptLengths[LENGTH_CODE_COUNT];
    yms32 blockCount;
    ymu16 charTable[1 << CHAR_TABLE_BITS];
    ymu16 ptTable[1 << PT_TABLE_BITS];
    yms32 failed;
    yms32 refillPosition;
    yms32 copyPosition;

    // Decodes sourceSize packed bytes into exactly destSize bytes; false
    // when the stream holds a code table that cannot be built.
    bool depack(const ymu8* source, yms32 sourceSize, ymu8* destination, yms32 destSize);

    void fillBits(yms32 n);
    ymu32 getBits(yms32 n);
    void buildTable(yms32 count, const ymu8* lengths, yms32 tableBits, ymu16* table);
    void readPtLengths(yms32 count, yms32 bitWidth, yms32 special);
    void readCharLengths();
    ymu32 decodeChar();
    ymu32 decodePosition();
    void decodeChunk(yms32 count);

  private:
    ymu32 nextInputByte();
};

#endif
