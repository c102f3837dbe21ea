// The Z80 benchmarks' program and machine: a replay-like loop, the shape of
// a tracker's interrupt routine (a table read through IX, an add from (HL),
// a compare and a conditional jump that clips the level, the AY's register
// select and data writes through OUT (C), a call with a store, PUSH/POP, a
// counted loop, an LDIR of the register shadow and a DJNZ over the three
// channels) in 64 KiB of flat RAM with no devices, so that the figures are
// the core's own.
#ifndef CHIPTOON_BENCH_Z80REPLAYLOOP_H
#define CHIPTOON_BENCH_Z80REPLAYLOOP_H

#include <string.h>

#include "Z80.h"

namespace z80bench {

// At 8000h:
//   start: ld ix,$9000     loop:   push hl          ld b,$bf         ld hl,$9000      chan: ld a,(hl)
//          ld hl,$a000             ld a,(ix+0)      out (c),d        ld de,$b100            sub $10
//          ld e,14                 add a,(hl)       inc ix           ld bc,14               jr nc,keep
//                                  cp $c0           pop hl           ldir                   xor a
//                                  jr c,noclip      inc hl           ld b,3           keep: ld (hl),a
//                                  ld a,$bf         call sub                                inc hl
//                          noclip: ld d,a           dec e                                   djnz chan
//                                  ld bc,$fffd      jr nz,loop                              jr start
//                                  ld a,e
//                                  out (c),a
//   sub:   ld a,(hl); and $0f; rlca; ld ($b000),a; ret
constexpr ymu8 REPLAY_LOOP[] = {
    0xdd, 0x21, 0x00, 0x90, 0x21, 0x00, 0xa0, 0x1e, 0x0e, 0xe5, 0xdd, 0x7e, 0x00, 0x86, 0xfe, 0xc0, 0x38, 0x02, 0x3e,
    0xbf, 0x57, 0x01, 0xfd, 0xff, 0x7b, 0xed, 0x79, 0x06, 0xbf, 0xed, 0x51, 0xdd, 0x23, 0xe1, 0x23, 0xcd, 0x42, 0x80,
    0x1d, 0x20, 0xe0, 0x21, 0x00, 0x90, 0x11, 0x00, 0xb1, 0x01, 0x0e, 0x00, 0xed, 0xb0, 0x06, 0x03, 0x7e, 0xd6, 0x10,
    0x30, 0x01, 0xaf, 0x77, 0x23, 0x10, 0xf6, 0x18, 0xbe, 0x7e, 0xe6, 0x0f, 0x07, 0x32, 0x00, 0xb0, 0xc9};
constexpr ymu16 PROGRAM_ADDRESS = 0x8000;
constexpr ymu16 STACK_TOP = 0xf000;

struct FlatRam {
  ymu8 memory[65536];
  ymu8 lastOut;
  ymu8 read(ymu16 address, ymu64) const { return memory[address]; }
  void write(ymu16 address, ymu8 value, ymu64) { memory[address] = value; }
  ymu8 in(ymu16, ymu64) const { return 0xff; }
  void out(ymu16, ymu8 value, ymu64) { lastOut = value; }
  ymu8 acknowledgeInterrupt(ymu64) const { return 0xff; }
};

inline void startReplayLoop(FlatRam& ram, Z80& cpu) {
  memset(ram.memory, 0, sizeof ram.memory);
  memcpy(ram.memory + PROGRAM_ADDRESS, REPLAY_LOOP, sizeof REPLAY_LOOP);
  for (int i = 0; i < 256; i++) ram.memory[0x9000 + i] = ram.memory[0xa000 + i] = ymu8(i * 7);
  cpu = Z80();
  cpu.pc = PROGRAM_ADDRESS;
  cpu.sp = STACK_TOP;
}

// Whether the loop ran as written: pc still inside it, and the stack at
// its top or one word below (inside PUSH HL ... POP HL, or the call).
inline bool replayLoopRanClean(const Z80& cpu) {
  return cpu.pc >= PROGRAM_ADDRESS && cpu.pc < PROGRAM_ADDRESS + sizeof REPLAY_LOOP &&
         (cpu.sp == STACK_TOP || cpu.sp == STACK_TOP - 2);
}

}  // namespace z80bench

#endif
