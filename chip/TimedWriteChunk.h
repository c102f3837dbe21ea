// A chunk of the block renderer with register writes timed within it,
// rendered generator by generator while no special voice sounds.
// Internal to chip/.
#ifndef CHIPTOON_TIMEDWRITECHUNK_H
#define CHIPTOON_TIMEDWRITECHUNK_H

#include "ChunkBuffers.h"

namespace chipruns {

// The passes a write cuts. A mixer write cuts every channel's tone pass
// (theirs merge the mixer's list with their own) and is applied to the
// register itself after them; a write to a number above 13 cuts none.
enum WritePass { TONE_A_PASS, TONE_B_PASS, TONE_C_PASS, NOISE_PASS, MIXER_PASS, LEVEL_A_PASS, LEVEL_B_PASS,
                 LEVEL_C_PASS, ENVELOPE_PASS, IGNORED_PASS, WRITE_PASSES };

inline WritePass tonePass(int c) { return static_cast<WritePass>(TONE_A_PASS + c); }
inline WritePass levelPass(int c) { return static_cast<WritePass>(LEVEL_A_PASS + c); }

enum : yms32 { MOST_WRITES_PER_CHUNK = 512 };  // a chunk with more is cut short

// The writes of one chunk, listed by pass in order, their offsets taken
// from the chunk's start and made non-decreasing (a write below the one
// before it takes effect with that one).
struct ChunkWrites {
    const RegisterWrite* writes;
    yms32 count;   // the writes that fall within the chunk
    yms32 length;  // the chunk's samples, fewer when more writes would fall within
    yms32 offset[MOST_WRITES_PER_CHUNK];
    yms32 passCount[WRITE_PASSES];
    ymu32 valuesOr[WRITE_PASSES], valuesAnd[WRITE_PASSES];  // of the pass's writes
    ymu16 index[WRITE_PASSES][MOST_WRITES_PER_CHUNK];

    // From writes[0, available), in order, whose offsets lie beyond
    // chunkStart, those before chunkStart + chunkLength, at most
    // MOST_WRITES_PER_CHUNK of them.
    ChunkWrites(const RegisterWrite* chunkWrites, yms32 available, yms32 chunkStart, yms32 chunkLength);
};

// The chunk's mixer sums into buffers.mixerSum, its writes applied; no
// special voice may sound.
void renderChunkWithWrites(ChipEmulator& chip, ChunkBuffers& buffers, const ChunkWrites& chunk, yms32 n);

}  // namespace chipruns

#endif
