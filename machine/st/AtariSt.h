// The emulated Atari ST: a 68000 on the ST's bus (4 MiB of RAM, the MFP,
// the YM2149's ports, the STE's sound), the vertical blank, the
// replacement OS (StOs, running from the ROM that OsRom holds), and the
// clocks that run them.
//
// runUntil() runs the CPU instruction by instruction up to a cycle and
// stops at every device event on the way (a timer time-out, the VBL, the
// OS's 200 Hz tick, an STE DMA frame end), so each interrupt is requested
// at its exact cycle and taken at the next instruction boundary. A stopped
// CPU (STOP) or one in a `bra.s *` loop jumps straight to the next event.
//
// A client (a song engine) resets the machine, loads its program into RAM
// (bus.memory.loadRam), and calls a routine with callRoutine() or starts a
// bare program with startProgram(); the OS tells it through os.hooks when
// the routine returns, and asks it at every tick of the MFP timers it
// programmed (programTimer) and of the VBL which routine, if any, to call.
// watchCycle lets it look at the machine at a cycle of its own. The YM
// register writes collect in bus.ym.writes with their cycles, counted from
// the reset; on an STE the DMA sound's output levels and the LMC1992's
// commands collect in bus.steSound, up to the cycle a run reached.
//
// takeWrites() and takeSteSound() after each run (a long run without
// draining grows the logs), faulted() / faultMessage() when the program
// stopped, and for --info: os.osCalls, bus.unemulated.counts (hardware
// touched that makes no sound, the STE's sound areas included),
// bus.microwire.droppedCommands, bus.busErrorCount.
#ifndef CHIPTOON_ATARIST_H
#define CHIPTOON_ATARIST_H

#include <stdint.h>

#include <string>
#include <vector>

#include "M68000.h"
#include "StBus.h"
#include "StClock.h"
#include "StOs.h"
#include "ymTypes.h"

// Whether the CPU runs: stopped (after a reset, or by the client) and
// faulted both move the clock on with the CPU still.
enum class MachineState : ymu8 { Stopped, Running, Faulted };

struct AtariSt {
    // Malloc's free RAM from here until a reset places a program.
    enum : ymu32 { FREE_RAM_AT_BOOT = 0x40000 };
    enum : ymu64 { NO_WATCH = UINT64_MAX };

    M68000 cpu;
    StBus bus;
    StOs os;
    MachineState state;
    FaultReport fault;

    ymu64 nextVblCycle;
    ymu64 vblCount;
    ymu64 idleCycles;   // cycles jumped over while the CPU waited (STOP, bra.s *)
    // The client's own event: runUntil runs no stretch past it and returns
    // at the first instruction boundary at or after it (NO_WATCH: none).
    ymu64 watchCycle;

    AtariSt();
    // The bus points at this machine's CPU: a copy would point at the original's.
    AtariSt(const AtariSt&) = delete;
    AtariSt& operator=(const AtariSt&) = delete;

    // Resets the machine for a program the caller then loads: RAM cleared,
    // system variables, vectors and the OS in place (Malloc's RAM from
    // freeRamStart); with ste, the STE's sound hardware and cookie jar, else
    // a plain ST's. The OS's hooks are forgotten; the CPU stays still.
    void reset(bool ste, ymu32 freeRamStart);
    // Starts the CPU at pc with sr, on the supervisor stack.
    void startProgram(ymu32 pc, ymu16 sr);
    // Calls the routine at pc as a subroutine in supervisor mode (the SR
    // of the reset, interrupts masked) with d0; its rts reaches the OS,
    // which tells os.hooks.routineReturned.
    void callRoutine(ymu32 pc, ymu32 d0);
    // Programs an MFP timer as XBIOS Xbtimer does (StOs::programTimer).
    void programTimer(int timer, ymu8 mode, ymu8 data, ymu32 handler) {
        os.programTimer(timer, mode, data, handler, cpu, bus);
    }
    // Stops the CPU where it is; the clock moves on.
    void stop() { state = MachineState::Stopped; }
    // Runs to cycle (or stays when already there), or to watchCycle when
    // that comes first. After a fault or a stop the clock moves on and the
    // CPU stays still.
    void runUntil(ymu64 cycle);
    ymu64 cycle() const { return cpu.cycles; }
    bool faulted() const { return state == MachineState::Faulted; }
    // One line naming the fault and its addresses, or "" without a fault.
    std::string faultMessage() const;
    // Moves the logged YM writes into `into` (cleared first).
    void takeWrites(std::vector<YmRegisterWrite>& into);
    // Moves the STE sound log (DMA levels, LMC1992 commands) into `into` (cleared first).
    void takeSteSound(SteSoundLog& into);

private:
    void runCpu(ymu64 stopCycle);
    void finish(MachineFault kind, ymu32 pc, ymu32 address);
};

#endif
