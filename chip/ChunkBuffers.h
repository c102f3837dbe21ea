// The buffers of one chunk of the block renderer. Internal to chip/.
#ifndef CHIPTOON_CHUNKBUFFERS_H
#define CHIPTOON_CHUNKBUFFERS_H

#include "ChipRuns.h"

namespace chipruns {

struct ChunkBuffers {
    ymu16 noise[BUFFER_SAMPLES];
    ymu16 envelope[BUFFER_SAMPLES];  // step 2's envelopeLevel
    ymu16 channel[CHANNELS][BUFFER_SAMPLES];  // gate & level
    ymu16 sidGate[BUFFER_SAMPLES];
    ymu16 levels[BUFFER_SAMPLES];  // a channel's level while timed writes change it
    ymu16 mixerSum[BUFFER_SAMPLES];
};
// A segment ends at most at the chunk's end; a fill past it stays inside.
static_assert(BUFFER_SAMPLES >= CHUNK_SAMPLES + FILL_OVERRUN, "every buffer holds a fill's overrun past the chunk");

}  // namespace chipruns

#endif
