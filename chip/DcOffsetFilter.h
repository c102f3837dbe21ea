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
    void addSample(yms32 x) {
        runningSum += x - history[writeIndex];
        history[writeIndex] = x;
        writeIndex = (writeIndex + 1) & HISTORY_MASK;
    }
    // Mean of the ring, truncated toward zero.
    yms32 mean() const { return runningSum / HISTORY_SIZE; }
};

#endif
