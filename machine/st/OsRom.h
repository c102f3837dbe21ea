// The replacement operating system's ROM at $E00000: tiny 68000 routines
// whose one job is to hand each operating-system call, exception and timer
// or VBL tick to the machine in C++. A routine does so with a word write of
// a call number to OS_CALL_PORT, a ROM address that only ROM code may write (a
// tune's stray write there stays a bus error); the machine performs the
// call between that instruction and the next.
//
// The routines are kept as their 68000 words beside their assembly, so the
// build needs no cross assembler; a test assembles the text and compares.
#ifndef CHIPTOON_OSROM_H
#define CHIPTOON_OSROM_H

#include "StMemory.h"
#include "ymTypes.h"

namespace OsRom {

// The private port in ROM space that ROM code writes call numbers to.
constexpr ymu32 OS_CALL_PORT = 0xE3FFF0;

// Call numbers, as the routines write them.
enum Call : ymu16 {
    CALL_GEMDOS = 1,
    CALL_BIOS = 2,
    CALL_XBIOS = 3,
    CALL_TRAP_0 = 16,  // + n for TRAP #n other than #1, #13 and #14
    CALL_BUS_ERROR = 32,
    CALL_ADDRESS_ERROR = 33,
    CALL_ILLEGAL_INSTRUCTION = 34,
    CALL_PRIVILEGE_VIOLATION = 35,
    CALL_LINE_A = 36,
    CALL_LINE_F = 37,
    CALL_ROUTINE_RETURNED = 48,
    CALL_VBL = 49,
    CALL_TIMER_A = 50,  // + timer for B, C and D
    CALL_TICK_ROUTINE_RETURNED = 54,
    CALL_TICK_ROUTINE_STARTS = 55,
    CALL_VBL_QUEUE = 56,
    CALL_VBL_TICK = 57,
};

// The OS header's version word, bytes 2-3 of the ROM and of address 0:
// TOS 1.04, the TOS that the GEMDOS version Sversion answers (AtariSt::
// GEMDOS_VERSION, $1500) came with. Every TOS begins its ROM with bra.s to
// offset $30 ($602E), this word and the reset PC, and the ST shows those 8
// bytes at address 0 (ATARI-ST.md §2, "first 8 bytes of ROM mirrored";
// 285 files read them, mostly through null pointers).
constexpr ymu16 TOS_VERSION = 0x0104;

// Offsets of the routines from the ROM's base.
enum Routine : ymu32 {
    OS_HEADER = 0x000,             // bra.s to $30, version, reset pc, base: the first 8 bytes also show at 0
    ROUTINE_RETURNED = 0x020,      // a called routine's return address: reports, then idles
    IDLE = 0x030,                  // stop #$2300 forever: where the machine waits for interrupts; the reset pc
    GEMDOS = 0x040,                // TRAP #1
    BIOS = 0x050,                  // TRAP #13
    XBIOS = 0x060,                 // TRAP #14
    RETURN_FROM_EXCEPTION = 0x070, // rte
    RETURN_FROM_SUBROUTINE = 0x072,// rts
    BUS_ERROR = 0x080,             // each fault reports, then halts; 16 bytes apart
    ADDRESS_ERROR = 0x090,
    ILLEGAL_INSTRUCTION = 0x0A0,
    PRIVILEGE_VIOLATION = 0x0B0,
    LINE_A = 0x0C0,
    LINE_F = 0x0D0,
    SUPERVISOR_CALL = 0x0E0,       // jsr (a0), rte: Supexec's call
    HALT = 0x0F0,
    TRAP_0 = 0x100,                // TRAP #n at TRAP_0 + 16 n
    TIMER_A = 0x220,               // tick handlers, 32 bytes apart: A, B, C, D
    TICK_ROUTINE = 0x2A0,          // saves d0-a6, calls the client's routine at SR $2200, restores
    VBL = 0x300,                   // level-4 autovector: counters, the VBL queue, the client's tick
    VBL_NEXT = 0x30C,              // calls the queue's next routine
    VBL_QUEUE_DONE = 0x318,
    VBL_TICK = 0x31C,              // asks the client, then its routine, if it names one
    VBL_DONE = 0x328,
};
// A tick handler reports itself first; when the client names no routine
// the machine resumes it TICK_DONE bytes in, past its call of the routine,
// at its end of interrupt, so a tick without one costs a few instructions.
enum { TRAP_STRIDE = 0x10, FAULT_STRIDE = 0x10, TIMER_HANDLER_STRIDE = 0x20, TICK_DONE = 0x0C };

// One line of the ROM's assembly and the words it assembles to.
struct Line {
    const char* assembly;
    ymu32 offset;
    ymu8 wordCount;
    ymu16 words[4];
};

// The ROM's assembly, line by line, for m68k-linux-gnu-as -m68000.
extern const Line LINES[];
extern const int LINE_COUNT;

// Writes the routines into the ROM (the rest of it stays 0).
void install(StMemory& memory);

// The absolute address of a routine.
constexpr ymu32 address(ymu32 routine) { return StMemory::ROM_BASE + routine; }

}  // namespace OsRom

#endif
