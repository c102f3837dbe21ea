// Removes the DC offset of the chip's mixer sum: subtracts the mean of the
// last 512 inputs, kept as a running sum so each sample costs O(1).
#ifndef CHIPTOON_DCOFFSETFILTER_H
#define CHIPTOON_DCOFFSETFILTER_H

#include "ymTypes.h"

struct DcOffsetFilter {
    enum { HISTORY_SIZE = 512, HISTORY_MASK = HISTORY_SIZE - 1 };

    yms32 history[HISTORY_SIZE];  // ring of the last 512 inputs
    yms32 writeIndex;             // slot the next input replaces
    yms32 runningSum;             // sum of all slots of history

    // Clears the ring: the mean then counts unwritten slots as 0.
    void reset();
    // Replaces the oldest input with x.
    void addSample(yms32 x) { push(history, writeIndex, runningSum, x); }
    // Mean of the ring, truncated toward zero.
    yms32 mean() const { return meanOf(runningSum); }

    // The same two steps on a caller's copies of the index and the sum, so
    // that a loop over a block of samples can keep them in registers.
    static void push(yms32* ring, yms32& index, yms32& sum, yms32 x) {
        sum += x - ring[index];
        ring[index] = x;
        index = (index + 1) & HISTORY_MASK;
    }
    static yms32 meanOf(yms32 sum) { return sum / HISTORY_SIZE; }
};

#endif
