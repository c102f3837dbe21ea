// The STE's microwire (STE.md §4): a data word at $FF8922 and a mask word at
// $FF8924 that shift 16 bits out at 1 MHz to the LMC1992, which takes the
// data bits clocked while their mask bit is 1.
//
// A write of the data word starts a transfer of MICROWIRE_SHIFT_CYCLES. The
// first bit goes out at the write and one more every microsecond; a read
// shows both words as far as the read's cycle says: the mask rotated left by
// the bits gone out (back to its value with the 16th), the data shifted
// left with zeros (0 at the end, and after). Writes to either word during a
// transfer are ignored. At the transfer's end the bits are decoded as the
// LMC1992 takes them: the masked bits joined, at least 11 of them, the first
// two the chip's address `10`, the last 9 a 3-bit function and 6 data bits;
// a command for the chip's mixer, tone or volumes is appended to the log at
// that cycle, anything else is dropped and counted.
#ifndef CHIPTOON_MICROWIRE_H
#define CHIPTOON_MICROWIRE_H

#include <vector>

#include "SteSoundLog.h"
#include "ymTypes.h"

struct Microwire {
    // Byte offsets from $FF8922.
    enum : ymu32 { DATA = 0, MASK = 2, IO_SIZE = 4 };
    // 16 bits at 1 MHz: 16 us of 8 MHz CPU cycles (STE.md §4.1).
    enum { MICROWIRE_BITS = 16, MICROWIRE_SHIFT_CYCLES = 128 };
    // The LMC1992's command (STE.md §4.2): address `10`, then 9 bits.
    enum { LMC_COMMAND_BITS = 11, LMC_ADDRESS = 2, LMC_FUNCTION_SHIFT = 6, LMC_DATA_MASK = 0x3F };

    ymu16 data;   // as written
    ymu16 mask;
    bool transferring;
    ymu64 transferStart;
    ymu64 droppedCommands;  // transfers the LMC1992 could not take

    Microwire();

    void reset();
    // Ends a transfer that is over by cycle, decoding it into commands
    // (nullptr: no LMC1992 listens, nothing is decoded).
    void runUntil(ymu64 cycle, std::vector<LmcCommand>* commands);
    // Byte and word access at an offset 0..3 from $FF8922 at cycle; the
    // device brought up to cycle first (runUntil).
    ymu8 readByte(ymu32 offset, ymu64 cycle) const;
    ymu16 readWord(ymu32 offset, ymu64 cycle) const;
    void writeByte(ymu32 offset, ymu8 value, ymu64 cycle);
    void writeWord(ymu32 offset, ymu16 value, ymu64 cycle);

    // The command the LMC1992 takes from one transfer; false when it takes none.
    static bool decode(ymu16 data, ymu16 mask, LmcCommand& command);

private:
    ymu16 wordAt(ymu32 offset, ymu64 cycle) const;
};

#endif
