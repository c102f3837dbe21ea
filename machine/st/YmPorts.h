// The YM2149 as the Atari ST's CPU sees it: a register select latch at
// $FF8800 and a data port at $FF8802, repeated every 4 bytes up to $FF88FF.
// The chip sits on the upper half of the data bus. It keeps the registers
// for reading back and logs every data-port write with its CPU cycle; the
// sound itself is made elsewhere from that log.
#ifndef CHIPTOON_YMPORTS_H
#define CHIPTOON_YMPORTS_H

#include <vector>

#include "ymTypes.h"

// One write that reached a register of the chip.
struct YmRegisterWrite {
    ymu64 cycle;
    ymu8 reg;
    ymu8 value;  // as written, before the chip masks unused bits
};

struct YmPorts {
    enum { REGISTER_COUNT = 16, IO_BLOCK_SIZE = 0x100 };
    // What the CPU reads where the chip drives no lines.
    enum { FLOATING_BUS = 0xFF };

    ymu8 registers[REGISTER_COUNT];  // as written
    ymu8 selected;                   // the latch, kept whole: 16 and above select no register
    bool lastWasDataWrite;           // the bus still holds the last written byte
    std::vector<YmRegisterWrite> writes;  // the log, in cycle order; the engine drains it

    YmPorts();

    // Power-on: registers 0, register 0 selected; the log is kept.
    void reset();
    // A byte read at offset (0..255) from $FF8800: at 4k the selected
    // register, elsewhere the floating bus.
    ymu8 readByte(ymu32 offset) const;
    // A word read at an even offset: the byte at that offset in the upper
    // half, the floating lower half below it.
    ymu16 readWord(ymu32 offset) const;
    // A byte write at offset: 4k and 4k + 1 select, 4k + 2 and 4k + 3 write
    // the selected register (the 68000 puts a byte on both halves of the bus).
    void writeByte(ymu32 offset, ymu8 value, ymu64 cycle);
    // A register write made by the OS's own sound routine (Dosound): logged
    // like a data-port write, the select latch the tune set left alone.
    void writeRegister(ymu32 reg, ymu8 value, ymu64 cycle);
    // A word write at an even offset: its upper byte goes to the chip.
    void writeWord(ymu32 offset, ymu16 value, ymu64 cycle);
    // The register as the chip returns it: unused bits read 0, except just
    // after a write of that same register, when the bus still holds the whole byte.
    ymu8 readRegister(ymu32 reg) const;
    // The selected register, or -1 while the latch holds 16 or more.
    int selectedRegister() const;
};

#endif
