/*
 * Puts the DC filter into its silent starting state.
 */
#include "DcOffsetFilter.h"

void DcOffsetFilter::reset() {
    for (yms32 slot = 0; slot < HISTORY_SIZE; ++slot) history[slot] = 0;
    writeIndex = 0;
    // Must equal the slots' total, since push only adds differences.
    runningSum = 0;
}
