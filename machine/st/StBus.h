// The Atari ST's address decoder: what the 68000 reaches at each 24-bit
// address, in which mode, and which interrupt vector answers an acknowledge.
// It owns the memory and the devices, and is the bus the CPU is built on
// (a template parameter: every call inlines, RAM accesses take the short path).
//
// Map: RAM to 4 MiB, its first 8 bytes reading the ROM's reset vectors;
// $000000-$0007FF and the I/O area $FF8000-$FFFFFF supervisor only; the OS
// ROM at $E00000 and the cartridge port at $FA0000 read-only; the YM2149 at
// $FF8800, the MFP at $FFFA00, on an STE the DMA sound and the microwire at
// $FF8900-$FF893F, the hardware that makes no sound here answered by
// UnemulatedIo; any other address refused with a bus error.
//
// A plain ST has nothing at $FF8900-$FF8925 and its GLUE would refuse the
// accesses, but tunes told they run on an ST still touch them (ATARI-ST.md
// §8.4: 52 write the DMA registers) and would end in a fault; so an ST here
// answers them as storage that plays nothing (the microwire still shifts,
// which the polling loops wait for), and refuses $FF8926 up as before.
// Either machine counts these accesses in UnemulatedIo, for --info.
//
// While the DMA plays, a RAM write that may change a byte it has yet to
// fetch (StBus::watchedRamWrite) first brings it up to the write's cycle.
// The write fast path stays one compare: it covers the larger part of RAM
// outside that window (all of RAM from $800 while the DMA is idle), and
// the rest goes the slow way.
//
// Timing (StBusTiming.h): RAM and the shifter's palette keep the MMU's
// 4-clock grid, the YM2149, the MFP, the ACIAs and the FDC/DMA registers add
// their waits, and the acknowledges take the ST's times; the CPU asks
// before each bus cycle (waitBefore) and for each acknowledge.
#ifndef CHIPTOON_STBUS_H
#define CHIPTOON_STBUS_H

#include <stdint.h>

#include "Mfp68901.h"
#include "Microwire.h"
#include "SteDmaSound.h"
#include "SteSoundLog.h"
#include "StBusTiming.h"
#include "StMemory.h"
#include "UnemulatedIo.h"
#include "YmPorts.h"
#include "ymTypes.h"

struct M68000;

// The accesses' fast paths go into every 68000 handler that makes them:
// forced inline, as the compiler would otherwise call some of them.
#define CHIPTOON_STBUS_INLINE inline __attribute__((always_inline))

struct StBus {
    enum : ymu32 {
        ADDRESS_MASK = 0xFFFFFF,
        CARTRIDGE_BASE = 0xFA0000,
        CARTRIDGE_SIZE = 0x20000,
        IO_BASE = 0xFF8000,
        YM_BASE = 0xFF8800,
        MFP_BASE = 0xFFFA00,
    };
    // The vector the 68000 takes when no device answers an acknowledge.
    enum { SPURIOUS_INTERRUPT_VECTOR = 24, AUTOVECTOR = -1 };
    enum { HBL_LEVEL = 2, VBL_LEVEL = 4 };

    StMemory memory;
    Mfp68901 mfp;
    YmPorts ym;
    // What the STE's sound hardware did since the engine last took it.
    SteSoundLog steSound;
    // The STE's sound hardware: present while ste is true (AtariSt::reset).
    bool ste;
    SteDmaSound dma;
    Microwire microwire;
    UnemulatedIo unemulated;
    bool refused;              // an access was refused since busError() last answered
    // Set by every MFP access, which may change its request (a write to a
    // mask, a time-out brought up to date), and by every acknowledge: the
    // machine then hands interruptLevel() to the CPU and clears it, without
    // waiting for the end of a run.
    bool mfpTouched;
    ymu64 busErrorCount;
    ymu32 lastBusErrorAddress;
    // The GLUE's vertical-blank request (level 4), held until acknowledged.
    bool vblRequested;
    // The running CPU's program counter, set by the machine (null: no CPU).
    // While it points into the ROM, a word write to OsRom::OS_CALL_PORT is a
    // call to the machine's OS; read at that write only, so that no
    // instruction pays for the test.
    const ymu32* programCounter;
    // The call number such a write left, -1 when none is waiting.
    int osCall;
    // The running CPU, set by the machine (null: no CPU). The machine runs
    // the CPU for whole stretches between events; an access after which it
    // must look again (an OS call, a DMA sound write, an MFP access that
    // brings an event forward) ends the stretch after the current
    // instruction (M68000::endRunAfterThisInstruction).
    M68000* cpu;
    bool runEnding;
    // The cycle the machine's current stretch runs to (0 between
    // stretches). An MFP access or acknowledge during it hands the new
    // interrupt level to the CPU at once and ends the stretch only when the
    // MFP's next time-out, or a frame end it may react to, now comes before.
    ymu64 runStop;
    // True once after an access ended the stretch.
    bool takeRunEnd() {
        const bool ended = runEnding;
        runEnding = false;
        return ended;
    }

    StBus();

    // The 68000 core asks for the ST's wait states (BusHasWaitStates).
    static constexpr bool HAS_WAIT_STATES = true;
    StBusTiming timing;
    // The clocks a bus cycle at a 24-bit address, due at cycle, waits
    // before it starts: RAM to the grid, the devices their own waits.
    // The core's accesses take 4 clocks each, so once on the grid a run of
    // them stays on it: the one test of the usual case, a cycle on the grid
    // below the I/O area (RAM, ROM and cartridge then all wait nothing),
    // comes first.
    CHIPTOON_STBUS_INLINE ymu32 waitBefore(ymu32 address, ymu64 cycle, bool isWrite) {
        if ((cycle & (RAM_CYCLE_GRID - 1)) == 0 && address < IO_BASE) return 0;
        if (address < StMemory::RAM_SIZE) return gridWait(cycle);
        if (address < IO_BASE) return 0;  // ROM, cartridge, nothing
        return timing.ioWait(address, cycle, isWrite);
    }
    CHIPTOON_STBUS_INLINE ymu32 acknowledgeCycles(int level, ymu64 cycle) const {
        if (level == Mfp68901::INTERRUPT_LEVEL) return MFP_ACKNOWLEDGE_CYCLES;  // the timers' interrupts, thousands a second
        return StBusTiming::acknowledgeCycles(level, cycle);
    }
    CHIPTOON_STBUS_INLINE void instructionStarts() { ++timing.instruction; }

    // The function code's bit 2 is set in supervisor mode: the CPU's
    // FunctionCode enumeration is taken as it comes.
    template <typename FunctionCode>
    static bool isSupervisor(FunctionCode fc) { return (static_cast<int>(fc) & 4) != 0; }

    // The CPU's accesses. A refused access reads $FF bytes and writes
    // nothing, and makes busError() answer true once.
    template <typename FunctionCode>
    CHIPTOON_STBUS_INLINE ymu8 readByte(ymu32 address, FunctionCode fc, ymu64 cycle) {
        address &= ADDRESS_MASK;
        if (isPlainRam(address, isSupervisor(fc))) return memory.ramByte(address);
        return readByteElsewhere(address, isSupervisor(fc), cycle);
    }
    template <typename FunctionCode>
    CHIPTOON_STBUS_INLINE ymu16 readWord(ymu32 address, FunctionCode fc, ymu64 cycle) {
        address &= ADDRESS_MASK & ~1u;
        if (isPlainRam(address, isSupervisor(fc))) return memory.alignedRamWord(address);
        // The OS's handlers run from ROM, which reads alike in either mode.
        if (address - StMemory::ROM_BASE < StMemory::ROM_SIZE) return memory.alignedRomWord(address - StMemory::ROM_BASE);
        return readWordElsewhere(address, isSupervisor(fc), cycle);
    }
    template <typename FunctionCode>
    CHIPTOON_STBUS_INLINE void writeByte(ymu32 address, ymu8 value, FunctionCode fc, ymu64 cycle) {
        address &= ADDRESS_MASK;
        if (address - fastWriteBase < fastWriteSize) {
            memory.storeRamByte(address, value);
        } else if (isUserRam(address)) {
            watchedRamWrite(address, cycle, memory.ramByte(address) != value);
            memory.storeRamByte(address, value);
            if (address - spanStart >= spanEnd - spanStart) widenWrittenSpan(address);
        } else if (isPlainLowRamWrite(address, isSupervisor(fc))) {
            memory.setRamByte(address, value);
        } else if (isYmWrite(address, isSupervisor(fc))) {
            ym.writeByte(address - YM_BASE, value, cycle);
        } else {
            writeByteElsewhere(address, value, isSupervisor(fc), cycle);
        }
    }
    template <typename FunctionCode>
    CHIPTOON_STBUS_INLINE void writeWord(ymu32 address, ymu16 value, FunctionCode fc, ymu64 cycle) {
        address &= ADDRESS_MASK & ~1u;
        if (address - fastWriteBase < fastWriteSize) {
            memory.storeAlignedRamWord(address, value);
        } else if (isUserRam(address)) {
            watchedRamWrite(address, cycle, memory.alignedRamWord(address) != value);
            memory.storeAlignedRamWord(address, value);
            if (address - spanStart >= spanEnd - spanStart) widenWrittenSpan(address);
        } else if (isPlainLowRamWrite(address, isSupervisor(fc))) {
            memory.setAlignedRamWord(address, value);
        } else if (isYmWrite(address, isSupervisor(fc))) {
            ym.writeWord(address - YM_BASE, value, cycle);
        } else {
            writeWordElsewhere(address, value, isSupervisor(fc), cycle);
        }
    }
    // True once after a refused access.
    CHIPTOON_STBUS_INLINE bool busError() {
        if (!refused) return false;  // the common case stores nothing
        refused = false;
        return true;
    }
    // The vector for an acknowledge at level: the MFP's at 6 (spurious if it
    // no longer requests), the autovector for the VBL (4) and HBL (2), and
    // the spurious interrupt at levels no device uses.
    int acknowledgeInterrupt(int level, ymu64 cycle);
    // The 68000's RESET instruction: the MFP and the YM2149 return to their reset state.
    void resetDevices();
    // The level the devices on this bus request: 6 while the MFP does, 4
    // while the VBL waits for its acknowledge, else 0.
    int interruptLevel() const {
        if (mfp.interruptRequested()) return Mfp68901::INTERRUPT_LEVEL;
        return vblRequested ? VBL_LEVEL : 0;
    }
    // Brings the STE's sound hardware up to cycle: the DMA's samples (and
    // the MFP's frame-end edges), the microwire's transfer. During a CPU
    // run a moved line ends the stretch, so the MFP's request reaches the
    // CPU; the machine, between runs, passes false.
    void catchUpSte(ymu64 cycle, bool duringRun = true) {
        if (microwire.transferring || (dma.clockRunning && dma.nextSampleCycle <= cycle))
            catchUpSteDevices(cycle, duringRun);
    }
    // The cycle of the DMA's next frame end, UINT64_MAX when none is due or
    // the MFP cannot react to it at once: only Timer A counting or gated by
    // TAI (modes 8-15) and an enabled GPIP 7 channel can raise an interrupt
    // from the line. Otherwise the edges reach the MFP, at their own cycles,
    // when the DMA is next brought up to date (before an MFP access that they
    // or its write concern: catchUpSteBeforeMfp). A repeat's pulse that the
    // MFP cannot see is no event either.
    ymu64 nextSteEventCycle() const {
        if (!dma.playing) return UINT64_MAX;
        const bool listening = mfp.timers[Mfp68901::TIMER_A].mode >= Mfp68901::TIMER_MODE_EVENT_COUNT ||
                               (mfp.enabled & (1u << Mfp68901::CHANNEL_GPIP_7)) != 0;
        return listening ? dma.nextMfpEdgeCycle(mfp) : UINT64_MAX;
    }
    // Recomputes the write fast path from the DMA's window (after the DMA
    // was reset or changed from outside the bus).
    void updateWriteWindow();

private:
    // The part of RAM whose writes take the fast path, and the window of
    // bytes the DMA may still fetch (StBus::updateWriteWindow). The fast
    // path stores without noting the write (StMemory::storeRamByte), so it
    // lies inside the span memory had written when it was worked out
    // (spanStart to spanEnd, both even; the span only grows until RAM is
    // cleared, which a reset follows with resetDevices). User-RAM writes
    // off the fast path store unnoted inside that span too.
    ymu32 fastWriteBase = 0;
    ymu32 fastWriteSize = 0;
    ymu32 watchLow = 0;
    ymu32 watchSize = 0;
    ymu32 spanStart = 0;
    ymu32 spanEnd = 0;
    bool lowAreaWatched = false;  // the window reaches below $800
    bool windowValid;     // the fields above follow watchLow, watchSize and the span

    // RAM from $800 up, which either mode writes: off the fast path only
    // near the DMA's window, it is written after the DMA is brought up.
    static bool isUserRam(ymu32 address) {
        return address - StMemory::SUPERVISOR_AREA_END < StMemory::RAM_SIZE - StMemory::SUPERVISOR_AREA_END;
    }
    // The YM2149's ports, the writes a tune makes most off RAM: straight to them.
    static bool isYmWrite(ymu32 address, bool supervisor) {
        return address - YM_BASE < YmPorts::IO_BLOCK_SIZE && supervisor;
    }
    // The supervisor's RAM below $800 past the reset vectors, outside the DMA's window.
    bool isPlainLowRamWrite(ymu32 address, bool supervisor) const {
        return supervisor && !lowAreaWatched &&
               address - StMemory::RESET_VECTOR_BYTES < StMemory::SUPERVISOR_AREA_END - StMemory::RESET_VECTOR_BYTES;
    }
    // A user-RAM write outside the span the fast path covers: the span takes
    // in the write's block, and the fast path is worked out again.
    void widenWrittenSpan(ymu32 address);
    void setFastWrites(ymu32 low, ymu32 high);
    // RAM past the reset vectors, and below $800 only in supervisor mode.
    static bool isPlainRam(ymu32 address, bool supervisor) {
        // One unsigned compare for the usual case, RAM from $800 up.
        if (address - StMemory::SUPERVISOR_AREA_END < StMemory::RAM_SIZE - StMemory::SUPERVISOR_AREA_END) return true;
        return supervisor && address - StMemory::RESET_VECTOR_BYTES < StMemory::SUPERVISOR_AREA_END - StMemory::RESET_VECTOR_BYTES;
    }
    ymu8 readByteElsewhere(ymu32 address, bool supervisor, ymu64 cycle);
    ymu16 readWordElsewhere(ymu32 address, bool supervisor, ymu64 cycle);
    void writeByteElsewhere(ymu32 address, ymu8 value, bool supervisor, ymu64 cycle);
    void writeWordElsewhere(ymu32 address, ymu16 value, bool supervisor, ymu64 cycle);
    // A write below RAM's end that plain RAM does not take: refused from user
    // mode in the supervisor area, else a write to the reset vectors.
    void writeProtectedRam(ymu32 address, bool supervisor);
    // A RAM write off the fast path: the DMA first, if the byte is in its
    // window. A write that leaves RAM as it was (changes false) cannot
    // change what the DMA fetches: a repeat held so far stays held.
    void watchedRamWrite(ymu32 address, ymu64 cycle, bool changes) {
        if (address - watchLow < watchSize) {
            catchUpSte(cycle);
            if (changes) dma.ramWritten();
        }
    }
    // $FF8900-$FF893F: the STE's sound block (all of it on an STE; an ST
    // answers to $FF8925 only, see the top).
    bool inSteSoundBlock(ymu32 address) const;
    ymu8 readSteByte(ymu32 address, ymu64 cycle);
    ymu16 readSteWord(ymu32 address, ymu64 cycle);
    void writeSteByte(ymu32 address, ymu8 value, ymu64 cycle);
    void writeSteWord(ymu32 address, ymu16 value, ymu64 cycle);
    void countSteAccess(ymu32 address, bool write);
    void catchUpSteDevices(ymu64 cycle, bool duringRun);
    // Before an MFP access at cycle: the DMA first when a frame end on the
    // way reaches the MFP, or when a write may change which frame ends do
    // (Timer A's mode, GPIP 7's direction or enable). Otherwise the DMA
    // plays on at the next catch-up, the MFP unaffected meanwhile.
    void catchUpSteBeforeMfp(ymu32 offset, bool write, ymu64 cycle) {
        if (dma.nextMfpEdgeCycle(mfp) <= cycle || (write && changesFrameEndsSeen(offset))) catchUpSte(cycle);
    }
    static bool changesFrameEndsSeen(ymu32 offset);
    void dmaWritten(bool lineMoved);
    void refuse(ymu32 address);
    bool romCodeRunning() const;
    void endRun();
    void mfpAccessed();
    // mfpAccessed for an acknowledge, which cannot move a frame end.
    void acknowledged();
};

#endif
