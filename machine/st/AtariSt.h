// The emulated Atari ST: a 68000 on the ST's bus (4 MiB of RAM, the MFP,
// the YM2149's ports), the vertical blank, and a small replacement OS whose
// calls are performed here in C++ (OsRom holds its 68000 side).
//
// runUntil() runs the CPU instruction by instruction up to a cycle and
// stops at every device event on the way (a timer time-out, the VBL, the
// OS's 200 Hz tick, an STE DMA frame end), so each interrupt is requested at its exact cycle and
// taken at the next instruction boundary. A stopped CPU (STOP) or one in a
// `bra.s *` loop jumps straight to the next event.
//
// For a tune, startTune() resets the machine, loads a fresh copy of the
// image, and calls INIT in supervisor mode with the track in d0; when INIT
// returns, the replay timer is programmed and PLAY is called from its
// interrupt. The YM register writes collect in bus.ym.writes with their
// cycles, counted from the start of INIT; on an STE (TuneStart::ste) the
// DMA sound's output levels and the LMC1992's commands collect in
// bus.steSound, with cycles counted the same way, up to the cycle a run
// reached.
//
// An engine: startTune() for a track (again to restart or seek back),
// runUntil() to each cycle it renders to, takeWrites() and takeSteSound()
// after each run (a long run without draining grows the logs), faulted() / faultMessage() to
// end the song, and for --info: osCalls, bus.unemulated.counts (hardware
// touched that makes no sound, the STE's sound areas included),
// bus.microwire.droppedCommands, bus.busErrorCount, playCalls, skippedTicks,
// replayTimer and replayMovedToVbl.
#ifndef CHIPTOON_ATARIST_H
#define CHIPTOON_ATARIST_H

#include <string>
#include <vector>

#include "M68000.h"
#include "StBus.h"
#include "StClock.h"
#include "ymTypes.h"

// The interrupt a tune's header names for PLAY.
enum class ReplayTimer : ymu8 { TimerA, TimerB, TimerC, TimerD, Vbl, Unnamed };

// How an MFP timer makes the replay rate: delay mode `mode` (prescaler
// MFP_PRESCALERS[mode]), data `data` (1..255), PLAY on every `every`-th time-out.
struct ReplayRecipe {
    ymu8 mode;
    ymu8 data;
    ymu8 every;

    // The recipe whose rate comes nearest rateHz (|prescaler x data x every x
    // rate - 2,457,600| smallest; on a tie the smaller `every`, then the
    // smaller prescaler). 50 Hz: prescaler 64, data 192, every 4th.
    static ReplayRecipe forRate(ymu32 rateHz);
};

// What the engine gives to start a track.
struct TuneStart {
    const ymu8* image;  // the unpacked file, header included
    ymu32 size;
    ymu32 loadAddress;  // where the file's first byte goes; AtariSt::LOAD_ADDRESS
    ymu32 initOffset;   // INIT's and PLAY's targets, as offsets into the file
    ymu32 playOffset;
    int track;          // 1..count, into d0
    ReplayTimer timer;
    ymu32 rateHz;       // 0 counts as 50
    bool ste;           // an STE: its DMA sound and microwire, and a cookie jar that says so
};

// Why a tune stopped running.
enum class MachineFault : ymu8 {
    None,
    BusError,            // the tune's access refused, vector 2 still the OS's
    AddressError,        // odd word access or jump, vector 3 still the OS's
    IllegalInstruction,  // vector 4 still the OS's
    PrivilegeViolation,  // a supervisor instruction in user mode
    LineA,
    LineF,
    Halted,              // a fault while taking a fault: the 68000 stops
    InitTimeout,         // INIT still running after INIT_BUDGET_SECONDS
};

struct FaultReport {
    MachineFault kind;
    ymu32 pc;       // the stacked pc (the CPU's pc for a halt or a timeout)
    ymu32 address;  // the refused access's address (bus and address errors)
    ymu64 cycle;    // when the machine saw it
};

// Where the machine is in a tune's life.
enum class TunePhase : ymu8 { Stopped, Program, Init, Playing, Faulted };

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

struct AtariSt {
    enum : ymu32 {
        LOAD_ADDRESS = 0x40000,          // where tunes measured were loaded
        USER_STACK_TOP = 0x20000,        // the OS's stacks lie in $10000-$2FFFF,
        SUPERVISOR_STACK_TOP = 0x30000,  // which no measured tune wrote, far from the image
        SCREEN_BASE = 0x3F8000,          // 32 KiB at the top of RAM, as TOS places it
        FREE_RAM_GAP = 1024,             // between the image's end and the first Malloc block
    };
    enum : ymu64 { INIT_BUDGET_SECONDS = 10 };
    // The 50 Hz GEMDOS version that Sversion answers (GEMDOS 0.21, TOS 1.04).
    enum : ymu16 { GEMDOS_VERSION = 0x1500 };
    // GEMDOS's "invalid function number", its answer to a call it lacks.
    enum : yms32 { EINVFN = -32 };
    enum { OS_TICK_RATE = 200, DOSOUND_TICK_DIVISOR = 4 };

    M68000 cpu;
    StBus bus;
    TunePhase phase;
    FaultReport fault;

    ymu64 nextVblCycle;
    ymu64 vblCount;
    ymu64 osTicks;          // 200 Hz ticks so far
    ymu64 nextOsTickCycle;

    ReplayTimer replayTimer;  // the source calling PLAY while Playing
    ymu32 replayRate;
    bool replayMovedToVbl;    // INIT took the named timer over: PLAY comes from the VBL
    ymu32 vblQueueNext;       // the VBL queue's next entry to look at
    ReplayRecipe recipe;
    ymu32 playAddress;
    ymu32 ticksUntilPlay;
    bool playActive;          // PLAY entered and not yet returned
    ymu64 initReturnCycle;
    ymu64 playCalls;
    ymu64 skippedTicks;       // ticks that found PLAY still running
    ymu64 idleCycles;         // cycles jumped over while the CPU waited (STOP, bra.s *)

    ymu32 nextFreeRam;        // Malloc's bump pointer
    ymu32 freeRamEnd;
    DosoundPlayer dosound;
    std::vector<OsCallCount> osCalls;

    AtariSt();
    // The bus points at this machine's CPU: a copy would point at the original's.
    AtariSt(const AtariSt&) = delete;
    AtariSt& operator=(const AtariSt&) = delete;

    // Resets the machine, loads the image and enters INIT. False with a
    // message when the image cannot be placed or an entry is outside it.
    bool startTune(const TuneStart& start, std::string& error);
    // Resets the machine for a bare program already to be loaded by the
    // caller: RAM cleared, system variables, vectors and the OS in place;
    // with ste, the STE's sound hardware and cookie jar, else a plain ST's.
    void reset(bool ste, ymu32 freeRamStart);
    // Starts the CPU at pc with sr, on the supervisor stack; no INIT budget,
    // no replay (machine tests run programs this way).
    void startProgram(ymu32 pc, ymu16 sr);
    // Runs to cycle (or stays when already there). After a fault the
    // clock moves on and the CPU stays still.
    void runUntil(ymu64 cycle);
    ymu64 cycle() const { return cpu.cycles; }
    bool faulted() const { return phase == TunePhase::Faulted; }
    // One line naming the fault and its addresses, or "" without a fault.
    std::string faultMessage() const;
    // Moves the logged YM writes into `into` (cleared first).
    void takeWrites(std::vector<YmRegisterWrite>& into);
    // Moves the STE sound log (DMA levels, LMC1992 commands) into `into` (cleared first).
    void takeSteSound(SteSoundLog& into);

private:
    void runCpu(ymu64 stopCycle);
    void performCall(int call);
    void gemdos(ymu32 arguments);
    void bios(ymu32 arguments);
    void xbios(ymu32 arguments);
    void otherTrap(int trap);
    void reportFault(MachineFault kind, bool groupZeroFrame);
    void initReturned();
    void replayTick(ReplayTimer source);
    bool playDue(ReplayTimer source);
    // Moves the CPU to an OS routine, as a jump would.
    void resumeAt(ymu32 routine);
    // True while the VBL queue holds a routine from vblQueueNext on; with
    // load, its address goes to a0 and the queue moves past it.
    bool nextVblRoutine(bool load);
    void installReplay();
    void programTimer(int timer, ymu8 mode, ymu8 data, ymu32 handler);
    void osTick();
    void installVectors();
    ymu32 argumentBase() const;
    void count(ymu8 trap, ymu16 function, bool handled);
    void writeMfp(int reg, ymu8 value);
    ymu8 readMfp(int reg) const { return bus.mfp.registerValue(reg); }
    void finish(MachineFault kind, ymu32 pc, ymu32 address);
};

#endif
