/*
 * Works out the extra clocks of an I/O access from its address, and the length of an interrupt
 * acknowledge from its level. The YM and ACIA waits depend on earlier accesses of the same
 * instruction, so calls must come in bus order.
 */
#include "StBusTiming.h"

#include "StBus.h"

namespace {

// One unsigned compare checks both bounds: an address below first wraps to a huge difference and
// fails.
bool inRange(ymu32 address, ymu32 first, ymu32 end) { return address - first < end - first; }

}  // namespace

ymu32 StBusTiming::ioWait(ymu32 address, ymu64 cycle, bool isWrite) {
    if (inRange(address, SHIFTER_GRID_FIRST, SHIFTER_GRID_END)) return gridWait(cycle);
    if (inRange(address, YM_FIRST, YM_END)) {
        // A new instruction, or the other direction (a read-modify-write's
        // write), starts a run; a run pays at its 1st, 5th, 9th... access.
        if (ymInstruction != instruction) {
            ymInstruction = instruction;
            ymEvenReached = false;
            ymRunAccesses = 0;
        }
        const bool odd = (address & 1) != 0;
        // Returns before the run is touched, so a free write neither restarts nor lengthens it.
        if (isWrite && odd && ymEvenReached) return 0;
        if (!odd) ymEvenReached = true;
        if (ymRunWrites != isWrite) {
            ymRunWrites = isWrite;
            ymRunAccesses = 0;
        }
        return ymRunAccesses++ % YM_ACCESSES_PER_WAIT == 0 ? YM_WAIT : 0;
    }
    if (inRange(address, MFP_FIRST, MFP_END)) return MFP_WAIT;
    if (inRange(address, ACIA_FIRST, ACIA_END)) {
        if (aciaInstruction == instruction) return ACIA_WAIT;
        aciaInstruction = instruction;
        // Due at cycle 23, the first access waits 7 + 6 = 13 clocks, later ones 6.
        return eClockWait(cycle) + ACIA_WAIT;
    }
    if (inRange(address, FLOPPY_DMA_WAIT_FIRST, FLOPPY_DMA_WAIT_END)) return FLOPPY_DMA_WAIT;
    return 0;
}

ymu32 StBusTiming::acknowledgeCycles(int level, ymu64 cycle) {
    if (level == Mfp68901::INTERRUPT_LEVEL) return MFP_ACKNOWLEDGE_CYCLES;
    if (level == StBus::VBL_LEVEL || level == StBus::HBL_LEVEL) return eClockWait(cycle) + AUTOVECTOR_ACKNOWLEDGE_CYCLES;
    return UNANSWERED_ACKNOWLEDGE_CYCLES;
}
