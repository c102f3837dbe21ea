#include "AtariSt.h"

#include <stdio.h>

#include "OsRom.h"

namespace {

// The 68000's `bra.s *`: a program's wait loop, skipped to the next event by
// whole turns (10 cycles on a bare 68000, 12 on the ST's 4-clock grid).
const ymu16 BRANCH_TO_ITSELF = 0x60FE;
// The longest stretch handed to the CPU at once (its budget is 32 bits).
const ymu64 MAX_RUN_CYCLES = 1u << 30;

}  // namespace

AtariSt::AtariSt() {
    bus.programCounter = &cpu.pc;
    bus.cpu = &cpu;
    if (bus.memory.allocated()) OsRom::install(bus.memory);
    reset(false, FREE_RAM_AT_BOOT);
}

void AtariSt::reset(bool ste, ymu32 freeRamStart) {
    cpu = M68000();
    os.install(bus.memory, ste, freeRamStart);
    bus.ste = ste;
    bus.resetDevices();
    bus.timing.reset();
    bus.takeRunEnd();  // no CPU runs here
    os.bootDevices(bus);
    // The boot's PSG writes are the OS's, not the program's: the log starts empty.
    bus.ym.writes.clear();
    bus.steSound.clear();
    bus.unemulated.reset(StOs::SCREEN_BASE);
    bus.refused = false;
    bus.mfpTouched = false;
    bus.busErrorCount = 0;
    bus.lastBusErrorAddress = 0;
    bus.vblRequested = false;
    bus.osCall = -1;

    state = MachineState::Stopped;
    fault = FaultReport{MachineFault::None, 0, 0, 0};
    nextVblCycle = ST_VBL_PERIOD;
    vblCount = 0;
    idleCycles = 0;
    watchCycle = NO_WATCH;
}

void AtariSt::startProgram(ymu32 pc, ymu16 sr) {
    cpu.a[7] = StOs::SUPERVISOR_STACK_TOP;
    cpu.usp = StOs::USER_STACK_TOP;
    cpu.setStatusRegister(sr);
    cpu.pc = pc;
    cpu.fillQueue(bus);
    state = MachineState::Running;
}

void AtariSt::callRoutine(ymu32 pc, ymu32 d0) {
    // The return address is the OS routine that reports the return.
    cpu.a[7] = StOs::SUPERVISOR_STACK_TOP - 4;
    bus.memory.setRamLong(cpu.a[7], OsRom::address(OsRom::ROUTINE_RETURNED));
    cpu.usp = StOs::USER_STACK_TOP;
    cpu.d[0] = d0;
    cpu.pc = pc;
    cpu.fillQueue(bus);
    state = MachineState::Running;
}

void AtariSt::runUntil(ymu64 target) {
    while (cpu.cycles < target) {
        if (state != MachineState::Running) {
            cpu.cycles = target;
            break;
        }
        const ymu64 now = cpu.cycles;
        if (now >= watchCycle) break;  // the client looks at the machine here
        if (now >= nextVblCycle) {
            bus.vblRequested = true;
            ++vblCount;
            nextVblCycle += ST_VBL_PERIOD;
        }
        while (now >= os.nextOsTickCycle) {
            os.tick(bus, cpu.cycles);
            bus.dma.ramWritten();  // the tick writes RAM, which the DMA may be reading
        }
        // Frame-end edges the MFP reacts to reach it before it runs on; the
        // MFP counts only up to a time-out (nothing else shows outside its
        // accesses), which moves no frame end (those follow Timer A's mode
        // and GPIP 7's enable and direction only).
        ymu64 frameEnd = bus.nextSteEventCycle();
        if (frameEnd <= now) {
            bus.catchUpSte(now, false);
            frameEnd = bus.nextSteEventCycle();
        }
        if (bus.mfp.nextEventCycle() <= now) bus.mfp.raiseTimeouts(now);
        cpu.setInterruptLevel(bus.interruptLevel());
        ymu64 stop = target;
        if (nextVblCycle < stop) stop = nextVblCycle;
        if (os.nextOsTickCycle < stop) stop = os.nextOsTickCycle;
        const ymu64 timerEvent = bus.mfp.nextEventCycle();
        if (timerEvent < stop) stop = timerEvent;
        if (frameEnd < stop) stop = frameEnd;
        if (watchCycle < stop) stop = watchCycle;
        runCpu(stop);
    }
    // The STE's sound log covers the run to the cycle it reached.
    bus.catchUpSte(cpu.cycles, false);
}

void AtariSt::runCpu(ymu64 stopCycle) {
    while (cpu.cycles < stopCycle) {
        if (cpu.halted()) {
            finish(MachineFault::Halted, cpu.pc, 0);
            return;
        }
        if (!cpu.interruptPending()) {
            // Waiting for an interrupt: nothing changes until the next event.
            if (cpu.stopped()) {
                idleCycles += stopCycle - cpu.cycles;
                cpu.cycles = stopCycle;
                return;
            }
            if (cpu.ird == BRANCH_TO_ITSELF && !(cpu.sr & StatusFlag::Trace)) {
                // The first turn brings the loop onto the bus's grid, the
                // second shows how long a turn then takes; the rest are skipped.
                const ymu64 loopStart = cpu.cycles;
                cpu.step(bus);
                const ymu64 settled = cpu.cycles;
                if (settled < stopCycle) cpu.step(bus);
                const ymu64 turn = cpu.cycles - settled;
                if (cpu.cycles < stopCycle) cpu.cycles += (stopCycle - cpu.cycles + turn - 1) / turn * turn;
                idleCycles += cpu.cycles - loopStart;
                return;
            }
        }
        // Whole instructions to the event; an access the machine must answer
        // ends the stretch early (StBus::endRun). A STOP inside it waits to
        // the stretch's end, as above, but uncounted in idleCycles; a halt
        // inside it is reported at the stretch's end.
        const ymu64 room = stopCycle - cpu.cycles;
        const ymu32 budget = room > MAX_RUN_CYCLES ? ymu32(MAX_RUN_CYCLES) : ymu32(room);
        bus.runStop = stopCycle;
        cpu.run(bus, budget);
        bus.runStop = 0;
        const bool endedEarly = bus.takeRunEnd();
        if (bus.osCall >= 0) {
            const int call = bus.osCall;
            bus.osCall = -1;
            FaultReport report{MachineFault::None, 0, 0, 0};
            if (os.perform(call, cpu, bus, report)) finish(report.kind, report.pc, report.address);
            bus.dma.ramWritten();  // the OS may have written RAM the DMA is reading
            bus.mfpTouched = false;
            cpu.setInterruptLevel(bus.interruptLevel());
            return;  // the call may have changed the timers: the events are looked at again
        }
        if (bus.mfpTouched || endedEarly) {
            bus.mfpTouched = false;
            cpu.setInterruptLevel(bus.interruptLevel());
            return;
        }
    }
}

void AtariSt::takeWrites(std::vector<YmRegisterWrite>& into) {
    into.clear();
    into.swap(bus.ym.writes);
}

void AtariSt::takeSteSound(SteSoundLog& into) {
    into.clear();
    into.levels.swap(bus.steSound.levels);
    into.commands.swap(bus.steSound.commands);
}

void AtariSt::finish(MachineFault kind, ymu32 pc, ymu32 address) {
    state = MachineState::Faulted;
    fault = FaultReport{kind, pc & StBus::ADDRESS_MASK, address, cpu.cycles};
}

std::string AtariSt::faultMessage() const {
    char message[160];
    const unsigned pc = fault.pc, address = fault.address;
    switch (fault.kind) {
        case MachineFault::None: return "";
        case MachineFault::BusError:
            snprintf(message, sizeof message, "bus error: the access to $%06X was refused (pc $%06X)", address, pc);
            break;
        case MachineFault::AddressError:
            snprintf(message, sizeof message, "address error: a word access to the odd address $%06X (pc $%06X)",
                     address, pc);
            break;
        case MachineFault::IllegalInstruction:
            snprintf(message, sizeof message, "illegal instruction at $%06X", pc);
            break;
        case MachineFault::PrivilegeViolation:
            snprintf(message, sizeof message, "privilege violation: a supervisor instruction in user mode at $%06X", pc);
            break;
        case MachineFault::LineA: snprintf(message, sizeof message, "line-A opcode at $%06X", pc); break;
        case MachineFault::LineF: snprintf(message, sizeof message, "line-F opcode at $%06X", pc); break;
        case MachineFault::Halted:
            snprintf(message, sizeof message, "the 68000 halted: a fault while taking a fault (pc $%06X)", pc);
            break;
    }
    return message;
}
