// The output conditioning of a chunk of mixer sums at once: the same
// samples as DcOffsetFilter::addSample, mean and the low-pass step that
// nextSample applies to one sum, computed in vector passes.
#ifndef CHIPTOON_CHUNKCONDITIONING_H
#define CHIPTOON_CHUNKCONDITIONING_H

#include "DcOffsetFilter.h"
#include "PassSet.h"

enum : yms32 { MAX_CONDITIONED_CHUNK = 512 };

// n sums (0 to 32766) through the DC filter and the low-pass with its two
// values of history, into n output samples; 1 <= n <= MAX_CONDITIONED_CHUNK,
// and the chunk's ring slots must not wrap: n <= 512 - writeIndex. The ring
// holds earlier sums (or zeros), as the chip's ring always does. Takes the
// widest pass that passes allow (scalar, SSE2 or AVX2); each gives the same
// samples.
void conditionChunk(PassSet passes, DcOffsetFilter& dcFilter, yms32 lowPassHistory[2], const ymu16* mixerSums,
                    ymsample* out, yms32 n);

#endif
