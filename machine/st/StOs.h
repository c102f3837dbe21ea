// The ST's replacement operating system, the C++ half of it (OsRom holds
// the 68000 routines it runs from): the calls it performs (GEMDOS Malloc,
// Sversion and Super, BIOS Setexc, the XBIOS calls a tune makes: Xbtimer,
// Dosound, Supexec, Giaccess, ...), the "invalid function" answer to the
// rest, the count of every call for `--info`, its 200 Hz tick with the
// Dosound player, the VBL handler's queue, the system variables, cookie
// jar and vectors it sets up, and Malloc's free RAM.
//
// It acts on the CPU's registers and the bus it is handed at each call; it
// holds no pointer to either. What the ROM's tick handlers do is decided
// by the OS's client through OsHooks (without one, a tick ends at once).
#ifndef CHIPTOON_STOS_H
#define CHIPTOON_STOS_H

#include <vector>

#include "M68000.h"
#include "StBus.h"
#include "ymTypes.h"

// Why a program stopped running.
enum class MachineFault : ymu8 {
    None,
    BusError,            // the program's access refused, vector 2 still the OS's
    AddressError,        // odd word access or jump, vector 3 still the OS's
    IllegalInstruction,  // vector 4 still the OS's
    PrivilegeViolation,  // a supervisor instruction in user mode
    LineA,
    LineF,
    Halted,              // a fault while taking a fault: the 68000 stops
};

struct FaultReport {
    MachineFault kind;
    ymu32 pc;       // the stacked pc (the CPU's pc for a halt)
    ymu32 address;  // the refused access's address (bus and address errors)
    ymu64 cycle;    // when the machine saw it
};

// Calls counted per trap and function, for `--info`.
struct OsCallCount {
    ymu8 trap;       // 1 GEMDOS, 13 BIOS, 14 XBIOS, or another TRAP number
    ymu16 function;  // the word on top of the arguments; 0 for other traps
    ymu64 calls;
    bool handled;    // false: answered with the "not provided" result
};

// TOS's sound-list interpreter, started by XBIOS Dosound and stepped at 50 Hz.
struct DosoundPlayer {
    ymu32 pointer;  // the next command byte; 0 when no list plays
    ymu8 scratch;   // the byte $80 loads and $81 steps
    ymu32 wait;     // ticks before the next command runs

    // One 50 Hz tick: runs commands until a wait or a stepping command.
    void tick(const StMemory& memory, YmPorts& ym, ymu64 cycle);
};

// The interrupts whose ROM handlers ask the client: the MFP's four timers
// (their handlers, StOs::tickHandler) and the OS's VBL handler.
enum class TickSource : ymu8 { TimerA, TimerB, TimerC, TimerD, Vbl };

// What the OS's ROM hooks ask of their client; a null function answers as
// no client would (no routine, nothing to hear).
struct OsHooks {
    void* context;
    // A tick of `source` reached its ROM handler: the routine to call from
    // it (d0-a6 kept, at SR $2200), or 0 to end the handler without one.
    ymu32 (*tick)(void* context, TickSource source);
    // The routine started by AtariSt::callRoutine returned.
    void (*routineReturned)(void* context);
    // The routine a tick called returned.
    void (*tickRoutineReturned)(void* context);
};

struct StOs {
    enum : ymu32 {
        USER_STACK_TOP = 0x20000,        // the OS's stacks lie in $10000-$2FFFF,
        SUPERVISOR_STACK_TOP = 0x30000,  // which no measured tune wrote
        SCREEN_BASE = 0x3F8000,          // 32 KiB at the top of RAM, as TOS places it
    };
    // The 50 Hz GEMDOS version that Sversion answers (GEMDOS 0.21, TOS 1.04).
    enum : ymu16 { GEMDOS_VERSION = 0x1500 };
    // GEMDOS's "invalid function number", its answer to a call it lacks.
    enum : yms32 { EINVFN = -32 };
    enum { OS_TICK_RATE = 200, DOSOUND_TICK_DIVISOR = 4 };

    ymu64 osTicks;          // 200 Hz ticks so far
    ymu64 nextOsTickCycle;
    ymu32 vblQueueNext;     // the VBL queue's next entry to look at
    // What the client's tick last answered: the routine its handler calls
    // (read as the handler reaches the call, so a tick that interrupts the
    // handler before that and names another routine overrides it).
    ymu32 tickRoutine;
    ymu32 nextFreeRam;      // Malloc's bump pointer
    ymu32 freeRamEnd;
    DosoundPlayer dosound;
    std::vector<OsCallCount> osCalls;
    OsHooks hooks;

    // Writes the system variables, the cookie jar (an STE's with ste) and
    // the vectors into RAM; Malloc's free RAM from freeRamStart (rounded
    // up to 16 bytes) to the screen. Forgets the hooks and every call.
    void install(StMemory& memory, bool ste, ymu32 freeRamStart);
    // The devices as TOS leaves them at boot: the MFP's vector register,
    // the PSG's mixer and port A.
    void bootDevices(StBus& bus) const;
    // The 200 Hz tick at cycle: _hz_200, and Dosound on every 4th.
    void tick(StBus& bus, ymu64 cycle);
    // Performs the call a ROM routine reported. True when it was a fault
    // handler's report: `fault` then says what and where (its cycle unset).
    bool perform(int call, M68000& cpu, StBus& bus, FaultReport& fault);
    // Programs an MFP timer as Xbtimer does: stopped, data loaded, mode
    // set, `handler` in its vector, its channel enabled and unmasked.
    void programTimer(int timer, ymu8 mode, ymu8 data, ymu32 handler, const M68000& cpu, StBus& bus) const;
    // Where the vector of an MFP timer lies, after the vector register's base.
    static ymu32 timerVectorAddress(const StBus& bus, int timer);
    // The ROM handler of an MFP timer, which asks hooks.tick.
    static ymu32 tickHandler(int timer);

  private:
    void gemdos(ymu32 arguments, M68000& cpu, StBus& bus);
    void bios(ymu32 arguments, M68000& cpu, StBus& bus);
    void xbios(ymu32 arguments, M68000& cpu, StBus& bus);
    void otherTrap(int trap, M68000& cpu);
    void askTick(TickSource source, M68000& cpu, StBus& bus);
    // True while the VBL queue holds a routine from vblQueueNext on; with
    // load, its address goes to a0 and the queue moves past it.
    bool nextVblRoutine(bool load, M68000& cpu, const StBus& bus);
    void count(ymu8 trap, ymu16 function, bool handled);
};

#endif
