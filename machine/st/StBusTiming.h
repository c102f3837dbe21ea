// The Atari ST's bus wait states: how long each 68000 bus cycle waits
// before it starts, and how long an interrupt acknowledge takes. The
// figures are those of ATARI-ST.md §11 (its sources named at each one).
//
// Time is the CPU's clock counted from the machine's reset (AtariSt::reset
// makes a new CPU at cycle 0), and cycle 0 is on the MMU's 4-clock grid
// (§11.1: a player may take clock 0 at reset as on the grid). The E clock
// of the 6800-style peripherals also starts a period at cycle 0.
//
// Some waits are paid once per instruction (the YM2149's, the ACIA's E
// wait): StBus numbers the instructions as the CPU starts them
// (instructionStarts) and these waits remember the instruction they last
// charged.
#ifndef CHIPTOON_STBUSTIMING_H
#define CHIPTOON_STBUSTIMING_H

#include "ymTypes.h"

// §11.1 (Cwik): the MMU alternates 2-clock slots between video and the
// 68000, so a CPU bus cycle to RAM starts on a 4-clock grid; one due off it
// is held until the grid comes round.
constexpr ymu32 RAM_CYCLE_GRID = 4;
// §11.1: RAM from $000000 to its end, and the shifter's palette
// ($FF8240-$FF825F) and resolution ($FF8260) registers, on the RAM side of
// the MMU's bus bridge, keep the grid; ROM, cartridge and other I/O do not.
constexpr ymu32 SHIFTER_GRID_FIRST = 0xFF8240;
constexpr ymu32 SHIFTER_GRID_END = 0xFF8262;  // the word at $FF8260 included

// §11.3 (Hatari's model, fitted to STF measurements): an instruction that
// touches the YM2149 pays 4 clocks once; a run of accesses in one direction
// (MOVEM) pays again at its 5th, 9th, 13th... access, and the write of a
// read-modify-write pays again; a write to an odd address ($FF8801,
// $FF8803) pays nothing when the instruction has also reached an even one.
constexpr ymu32 YM_WAIT = 4;
constexpr ymu32 YM_ACCESSES_PER_WAIT = 4;
constexpr ymu32 YM_FIRST = 0xFF8800, YM_END = 0xFF8900;

// §11.3 (Hatari, not stated as measured): every MFP register access, read or write, waits 4 clocks.
constexpr ymu32 MFP_WAIT = 4;
constexpr ymu32 MFP_FIRST = 0xFFFA00, MFP_END = 0xFFFA40;

// §11.3 (STF measurements): the ACIAs sit on the 6800-style synchronous bus,
// timed by E = CPU / 10; each access takes 6 clocks more than a bus cycle,
// and an instruction's first ACIA access first waits for E (0 to 8 clocks).
constexpr ymu32 ACIA_WAIT = 6;
constexpr ymu32 E_CLOCK_DIVISOR = 10;
constexpr ymu32 ACIA_FIRST = 0xFFFC00, ACIA_END = 0xFFFC08;

// §11.1 (Hatari, partly marked untested): the FDC/DMA registers $FF8604 and $FF8606 wait 4 clocks.
constexpr ymu32 FLOPPY_DMA_WAIT = 4;
constexpr ymu32 FLOPPY_DMA_WAIT_FIRST = 0xFF8604, FLOPPY_DMA_WAIT_END = 0xFF8608;

// §11.3, §11.4: the MFP's vectored acknowledge (level 6) is counted as 12
// clocks (Hatari, not measured); the GLUE's autovectored HBL and VBL
// (levels 2 and 4) answer with VPA: a wait for E, then 10 clocks (matched to
// a measurement of HBL jitter on an STF).
constexpr ymu32 MFP_ACKNOWLEDGE_CYCLES = 12;
constexpr ymu32 AUTOVECTOR_ACKNOWLEDGE_CYCLES = 10;
// A level no device answers: the bare 68000's acknowledge.
constexpr ymu32 UNANSWERED_ACKNOWLEDGE_CYCLES = 4;

// The clocks from `cycle` to the next start of a RAM slot.
constexpr ymu32 gridWait(ymu64 cycle) { return ymu32(0 - cycle) & (RAM_CYCLE_GRID - 1); }
// The clocks from `cycle` to the next start of an E period.
constexpr ymu32 eClockWait(ymu64 cycle) { return ymu32((E_CLOCK_DIVISOR - cycle % E_CLOCK_DIVISOR) % E_CLOCK_DIVISOR); }

struct StBusTiming {
    // The number of the instruction the CPU runs, counted by StBus.
    ymu64 instruction;
    // The YM2149's per-instruction wait: the instruction it last charged,
    // the accesses of its current run and whether that run writes.
    ymu64 ymInstruction;
    ymu32 ymRunAccesses;
    bool ymRunWrites;
    bool ymEvenReached;  // the instruction has reached $FF8800 or $FF8802
    // The instruction whose first ACIA access waited for E.
    ymu64 aciaInstruction;

    StBusTiming() { reset(); }
    void reset() {
        instruction = 1;
        ymInstruction = 0;
        ymRunAccesses = 0;
        ymRunWrites = false;
        ymEvenReached = false;
        aciaInstruction = 0;
    }
    // The wait before a bus cycle at an I/O address ($FF8000 up) due at cycle.
    ymu32 ioWait(ymu32 address, ymu64 cycle, bool isWrite);
    // The length of the acknowledge at an interrupt level, due at cycle.
    static ymu32 acknowledgeCycles(int level, ymu64 cycle);
};

#endif
