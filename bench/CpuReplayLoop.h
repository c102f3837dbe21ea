// The 68000 benchmarks' program and machine: a replay-like loop (table
// reads, register writes through several addressing modes, adds, shifts,
// a branch, a MOVEM save and restore and a DBRA count) in 64 KiB of flat
// RAM with no devices, so that the figures are the core's own.
#ifndef CHIPTOON_BENCH_CPUREPLAYLOOP_H
#define CHIPTOON_BENCH_CPUREPLAYLOOP_H

#include <string.h>

#include "M68000.h"

namespace cpubench {

// Assembled with m68k-linux-gnu-as -m68000 from:
//   start:  lea     table(pc),a0
//           lea     $8000,a1
//           lea     $9000,a2
//           moveq   #63,d7
//   loop:   movem.l d0-d3,-(sp)
//           move.w  (a0)+,d0
//           add.w   d0,d1
//           lsl.w   #2,d1
//           move.b  d1,(a1)
//           move.b  2(a0),2(a1)
//           move.l  d1,d2
//           asr.l   #3,d2
//           and.w   #$0f0f,d2
//           cmp.w   #$100,d2
//           bcs.s   skip
//           sub.w   d1,d2
//   skip:   move.w  d2,0(a2,d3.w)
//           addq.w  #2,d3
//           and.w   #$3e,d3
//           movem.l (sp)+,d0-d3
//           addq.l  #1,d4
//           dbra    d7,loop
//           bra.s   start
//   table:  64 words of data, then padding
constexpr ymu16 REPLAY_LOOP[] = {
    0x41fa, 0x0048, 0x43f9, 0x0000, 0x8000, 0x45f9, 0x0000, 0x9000, 0x7e3f, 0x48e7, 0xf000, 0x3018,
    0xd240, 0xe549, 0x1281, 0x1368, 0x0002, 0x0002, 0x2401, 0xe682, 0x0242, 0x0f0f, 0x0c42, 0x0100,
    0x6502, 0x9441, 0x3582, 0x3000, 0x5443, 0x0243, 0x003e, 0x4cdf, 0x000f, 0x5284, 0x51cf, 0xffcc,
    0x60b6};
constexpr ymu32 PROGRAM_ADDRESS = 0x1000;
constexpr ymu32 STACK_TOP = 0x7000;
// Every exception vector leads to a STOP here, so that a loop that faults
// shows as a stopped processor instead of as figures.
constexpr ymu32 FAULT_STOP_ADDRESS = 0x0800;

struct FlatRam {
    enum : ymu32 { SIZE = 0x10000, MASK = SIZE - 1 };
    // Organised in 16-bit words, as the ST's RAM is: a word access is one
    // host access, and the words (unlike a byte array) cannot alias the
    // processor's registers, so the core keeps them in host registers
    // across a write. Word accesses come at even addresses (the core raises
    // the address error before an odd one).
    ymu16 words[SIZE / 2];
    // It answers every access, so the core drops its tests for refusals.
    static constexpr bool mayRefuse = false;

    ymu16 readWord(ymu32 address, FunctionCode, ymu64) const { return words[(address & MASK) >> 1]; }
    ymu8 readByte(ymu32 address, FunctionCode, ymu64) const {
        return ymu8(words[(address & MASK) >> 1] >> ((address & 1) ? 0 : 8));
    }
    void writeWord(ymu32 address, ymu16 value, FunctionCode, ymu64) { words[(address & MASK) >> 1] = value; }
    void writeByte(ymu32 address, ymu8 value, FunctionCode, ymu64) {
        ymu16& word = words[(address & MASK) >> 1];
        word = (address & 1) ? ymu16((word & 0xff00) | value) : ymu16((word & 0x00ff) | value << 8);
    }
    bool busError() const { return false; }
    int acknowledgeInterrupt(int, ymu64) const { return -1; }
    void resetDevices() {}

    void putWord(ymu32 address, ymu16 value) { writeWord(address, value, FunctionCode::SupervisorData, 0); }
};

// RAM with the reset vectors, the loop and its table (64 words counting up);
// the processor reset from it.
inline void startReplayLoop(FlatRam& ram, M68000& cpu) {
    memset(ram.words, 0, sizeof ram.words);
    ram.putWord(0, ymu16(STACK_TOP >> 16));
    ram.putWord(2, ymu16(STACK_TOP));
    ram.putWord(4, ymu16(PROGRAM_ADDRESS >> 16));
    ram.putWord(6, ymu16(PROGRAM_ADDRESS));
    for (ymu32 vector = 2; vector < 256; vector++) {
        ram.putWord(4 * vector, ymu16(FAULT_STOP_ADDRESS >> 16));
        ram.putWord(4 * vector + 2, ymu16(FAULT_STOP_ADDRESS));
    }
    ram.putWord(FAULT_STOP_ADDRESS, 0x4e72);  // stop #$2700
    ram.putWord(FAULT_STOP_ADDRESS + 2, 0x2700);
    const ymu32 count = sizeof REPLAY_LOOP / sizeof REPLAY_LOOP[0];
    for (ymu32 i = 0; i < count; i++) ram.putWord(PROGRAM_ADDRESS + 2 * i, REPLAY_LOOP[i]);
    for (ymu32 i = 0; i < 80; i++) ram.putWord(PROGRAM_ADDRESS + 2 * count + 2 * i, ymu16(0x0102 * (i + 1)));
    cpu = M68000();
    cpu.reset(ram);
}

// Whether the loop ran as written: no exception taken (the processor would
// have stopped at the fault address).
inline bool replayLoopRanClean(const M68000& cpu) { return !cpu.stopped() && !cpu.halted() && cpu.pc - PROGRAM_ADDRESS < 0x100; }

}  // namespace cpubench

#endif
