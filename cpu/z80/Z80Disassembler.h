// A Z80 disassembler for failure messages and traces: one instruction, its
// prefixes included, to Zilog-syntax text in lower case.
//
// Notation: numbers in hex with '$' (`ld a,$12`, `jp $1234`), displacements
// signed (`(ix-$3)`), relative jumps and DJNZ show the address they reach,
// RST its address (`rst $38`), IM and BIT/RES/SET numbers in decimal. The
// undocumented forms read as they are usually written: `sll b`, `ld ixh,$12`,
// `rlc (ix+$5),b` (the result also copied into B), `in f,(c)`, `out (c),0`,
// and the ED opcodes that act as NOPs `nop*`. A DD or FD followed by another
// prefix (DD, FD, ED) does nothing itself: it is `db $dd` of one byte.
#ifndef CHIPTOON_Z80_DISASSEMBLER_H
#define CHIPTOON_Z80_DISASSEMBLER_H

#include <string>

#include "ymTypes.h"

struct Z80Disassembly {
  int length;        // bytes the instruction occupies; 0 when the buffer ends inside it
  std::string text;  // "; cut off" when length is 0
};

// The instruction at bytes[0], fetched from `address`. Reads only
// bytes[0 .. count - 1]: a buffer shorter than the instruction gives length 0
// (so does a lone DD or FD: the byte after it decides what it is).
Z80Disassembly disassembleZ80(const ymu8* bytes, int count, ymu16 address);

#endif
