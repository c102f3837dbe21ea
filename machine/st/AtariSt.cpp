#include "AtariSt.h"

#include <stdint.h>
#include <stdio.h>

#include <initializer_list>

#include "OsRom.h"
#include "mfpTimerClock.h"

namespace {

// Traps the OS answers, and their vectors.
enum { TRAP_GEMDOS = 1, TRAP_BIOS = 13, TRAP_XBIOS = 14, TRAP_COUNT = 16 };
enum { VECTOR_VBL = 28, MFP_VECTOR_FIRST = 64, MFP_VECTOR_LAST = 79 };

enum GemdosFunction : ymu16 { GEMDOS_SUPER = 32, GEMDOS_SVERSION = 48, GEMDOS_MALLOC = 72 };
enum BiosFunction : ymu16 { BIOS_SETEXC = 5 };
enum XbiosFunction : ymu16 {
    XBIOS_PHYSBASE = 2,
    XBIOS_LOGBASE = 3,
    XBIOS_GETREZ = 4,
    XBIOS_MFPINT = 13,
    XBIOS_JDISINT = 26,
    XBIOS_JENABINT = 27,
    XBIOS_GIACCESS = 28,
    XBIOS_OFFGIBIT = 29,
    XBIOS_ONGIBIT = 30,
    XBIOS_XBTIMER = 31,
    XBIOS_DOSOUND = 32,
    XBIOS_SUPEXEC = 38,
};

// Super's argument that only asks for the mode.
const ymu32 SUPER_INQUIRE = 1;
// Giaccess: bit 7 of the register number asks for a write.
const ymu16 GIACCESS_WRITE = 0x80;
const ymu32 YM_PORT_A = 14;

// The PSG as TOS leaves it at boot (ATARI-ST.md §6): the mixer with both
// ports set to output (bits 6 and 7) and every tone and noise enabled
// (bits 0-5 clear); port A with both floppy drives deselected (bits 1
// and 2, active low) and side 0 (bit 0); the volumes 0.
const ymu32 YM_MIXER = 7;
const ymu8 TOS_MIXER = 0xC0;
const ymu8 TOS_PORT_A = 0x07;

// The TOS setting of the MFP's vector register: vectors from $100, software end of interrupt.
const ymu8 TOS_VECTOR_REGISTER = 0x48;
const ymu32 TOS_MFP_VECTOR_BASE = 0x100;

// The 68000's `bra.s *`: a tune's wait loop, skipped to the next event by
// whole turns (10 cycles on a bare 68000, 12 on the ST's 4-clock grid).
const ymu16 BRANCH_TO_ITSELF = 0x60FE;
// The longest stretch handed to the CPU at once (its budget is 32 bits).
const ymu64 MAX_RUN_CYCLES = 1u << 30;

// Frame offsets: group 0 (bus, address error) and the 3-word frame.
enum { GROUP0_ACCESS_ADDRESS = 2, GROUP0_PC = 10, FRAME_SR = 0, FRAME_PC = 2, FRAME_BYTES = 6 };

// The VBL queue's entries looked at, however long nvbls says it is.
const ymu32 MAX_VBL_QUEUE = 64;

// Dosound's commands.
enum { DOSOUND_LOAD = 0x80, DOSOUND_STEP = 0x81, DOSOUND_WAIT = 0x82 };
// A list with no wait runs to its end in one tick; this bounds a list of garbage.
const int DOSOUND_COMMANDS_PER_TICK = 4096;

const int TIMER_CHANNELS[Mfp68901::TIMER_COUNT] = {Mfp68901::CHANNEL_TIMER_A, Mfp68901::CHANNEL_TIMER_B,
                                                   Mfp68901::CHANNEL_TIMER_C, Mfp68901::CHANNEL_TIMER_D};
const ymu8 DEFAULT_RATE_HZ = 50;
// A timer's data register counts 1 to 255 (0 stands for 256, which the recipes leave alone).
const ymu64 MAX_TIMER_DATA = 255;

ymu32 align16(ymu32 address) { return (address + 15) & ~15u; }

// PLAY on every n-th VBL: n the nearest whole ratio of the 50.05 Hz frame rate to the rate.
ymu8 vblsPerPlay(ymu32 rateHz) {
    const ymu64 every = (ymu64(ST_CPU_CLOCK) + ymu64(rateHz) * ST_VBL_PERIOD / 2) / (ymu64(rateHz) * ST_VBL_PERIOD);
    return ymu8(every < 1 ? 1 : (every > 255 ? 255 : every));
}

}  // namespace

ReplayRecipe ReplayRecipe::forRate(ymu32 rateHz) {
    if (rateHz == 0) rateHz = DEFAULT_RATE_HZ;
    ReplayRecipe best{1, 1, 1};
    ymu64 bestError = UINT64_MAX;
    for (ymu32 every = 1; every <= 8; ++every) {
        for (ymu32 mode = 1; mode <= 7; ++mode) {
            // The error |step x data - clock| falls, then rises with data:
            // its least over 1..MAX_TIMER_DATA lies at one of the two data values
            // around clock / step, the lower one first (as a walk over
            // every data value from 1 would find it).
            const ymu64 step = ymu64(MFP_PRESCALERS[mode]) * every * rateHz;
            const ymu64 below = MFP_CLOCK / step;
            for (const ymu64 nearest : {below, below + 1}) {
                const ymu64 data = nearest < 1 ? 1 : nearest > MAX_TIMER_DATA ? MAX_TIMER_DATA : nearest;
                const ymu64 product = step * data;
                const ymu64 error = product > MFP_CLOCK ? product - MFP_CLOCK : MFP_CLOCK - product;
                if (error < bestError) {
                    bestError = error;
                    best = ReplayRecipe{ymu8(mode), ymu8(data), ymu8(every)};
                }
            }
        }
    }
    return best;
}

void DosoundPlayer::tick(const StMemory& memory, YmPorts& ym, ymu64 cycle) {
    if (pointer == 0) return;
    if (wait > 0) {
        --wait;
        return;
    }
    for (int command = 0; command < DOSOUND_COMMANDS_PER_TICK; ++command) {
        const ymu8 code = memory.ramByte(pointer);
        if (code < DOSOUND_LOAD) {
            // A register number and its value; a number of 16 or more
            // selects no register, and the chip loses the value.
            ym.writeRegister(code, memory.ramByte(pointer + 1), cycle);
            pointer += 2;
        } else if (code == DOSOUND_LOAD) {
            scratch = memory.ramByte(pointer + 1);
            pointer += 2;
        } else if (code == DOSOUND_STEP) {
            // One write a tick: the scratch byte to the register, then the
            // step added; the command ends when it reaches the end value.
            ym.writeRegister(memory.ramByte(pointer + 1), scratch, cycle);
            scratch = ymu8(scratch + memory.ramByte(pointer + 2));
            if (scratch != memory.ramByte(pointer + 3)) return;
            pointer += 4;
        } else {
            // $82 n and above: the next command runs n ticks later; 0 ends the list.
            const ymu8 ticks = memory.ramByte(pointer + 1);
            pointer = ticks ? (pointer + 2) & StBus::ADDRESS_MASK : 0;
            wait = ticks ? ticks - 1u : 0;
            return;
        }
        pointer &= StBus::ADDRESS_MASK;
    }
}

AtariSt::AtariSt() {
    bus.programCounter = &cpu.pc;
    bus.cpu = &cpu;
    if (bus.memory.allocated()) OsRom::install(bus.memory);
    reset(false, LOAD_ADDRESS);
}

void AtariSt::reset(bool ste, ymu32 freeRamStart) {
    cpu = M68000();
    SystemSetup setup{};
    setup.screenBase = SCREEN_BASE;
    setup.freeRamStart = align16(freeRamStart);
    setup.freeRamEnd = SCREEN_BASE;
    setup.osHeader = OsRom::address(OsRom::OS_HEADER);
    setup.returnRoutine = OsRom::address(OsRom::RETURN_FROM_SUBROUTINE);
    setup.ste = ste;
    // Without its memory the machine only refuses to start a tune.
    if (bus.memory.allocated()) {
        bus.memory.installSystemVariables(setup);
        installVectors();
    }
    bus.ste = ste;
    bus.resetDevices();
    bus.timing.reset();
    bus.takeRunEnd();  // no CPU runs here
    bus.mfp.writeByte(2 * Mfp68901::VR + 1, TOS_VECTOR_REGISTER, 0);
    // The boot's PSG writes are the OS's, not the tune's: the log starts empty.
    bus.ym.writeRegister(YM_MIXER, TOS_MIXER, 0);
    bus.ym.writeRegister(YM_PORT_A, TOS_PORT_A, 0);
    bus.ym.writes.clear();
    bus.steSound.clear();
    bus.unemulated.reset(SCREEN_BASE);
    bus.refused = false;
    bus.mfpTouched = false;
    bus.busErrorCount = 0;
    bus.lastBusErrorAddress = 0;
    bus.vblRequested = false;
    bus.osCall = -1;

    phase = TunePhase::Stopped;
    fault = FaultReport{MachineFault::None, 0, 0, 0};
    nextVblCycle = ST_VBL_PERIOD;
    vblCount = 0;
    osTicks = 0;
    nextOsTickCycle = ST_CPU_CLOCK / OS_TICK_RATE;
    replayTimer = ReplayTimer::Unnamed;
    replayRate = DEFAULT_RATE_HZ;
    replayMovedToVbl = false;
    vblQueueNext = 0;
    recipe = ReplayRecipe{0, 0, 1};
    playAddress = 0;
    ticksUntilPlay = 1;
    playActive = false;
    initReturnCycle = 0;
    playCalls = 0;
    skippedTicks = 0;
    idleCycles = 0;
    nextFreeRam = setup.freeRamStart;
    freeRamEnd = setup.freeRamEnd;
    dosound = DosoundPlayer{0, 0, 0};
    osCalls.clear();
}

void AtariSt::installVectors() {
    StMemory& memory = bus.memory;
    // Every exception a tune may raise returns at once, except the faults,
    // which end the tune (an rte would repeat them forever).
    for (ymu32 vector = ExceptionVector::BusError; vector <= MFP_VECTOR_LAST; ++vector)
        memory.setRamLong(4 * vector, OsRom::address(OsRom::RETURN_FROM_EXCEPTION));
    const ymu32 faults[][2] = {
        {ExceptionVector::BusError, OsRom::BUS_ERROR},
        {ExceptionVector::AddressError, OsRom::ADDRESS_ERROR},
        {ExceptionVector::IllegalInstruction, OsRom::ILLEGAL_INSTRUCTION},
        {ExceptionVector::PrivilegeViolation, OsRom::PRIVILEGE_VIOLATION},
        {ExceptionVector::LineA, OsRom::LINE_A},
        {ExceptionVector::LineF, OsRom::LINE_F},
        {VECTOR_VBL, OsRom::VBL},
    };
    for (const ymu32* entry : faults) memory.setRamLong(4 * entry[0], OsRom::address(entry[1]));
    for (ymu32 trap = 0; trap < TRAP_COUNT; ++trap)
        memory.setRamLong(4 * (ExceptionVector::Trap + trap), OsRom::address(OsRom::TRAP_0 + OsRom::TRAP_STRIDE * trap));
    memory.setRamLong(4 * (ExceptionVector::Trap + TRAP_GEMDOS), OsRom::address(OsRom::GEMDOS));
    memory.setRamLong(4 * (ExceptionVector::Trap + TRAP_BIOS), OsRom::address(OsRom::BIOS));
    memory.setRamLong(4 * (ExceptionVector::Trap + TRAP_XBIOS), OsRom::address(OsRom::XBIOS));
}

bool AtariSt::startTune(const TuneStart& start, std::string& error) {
    char message[160];
    if (!bus.memory.allocated()) {
        error = "MALLOC Error";
        return false;
    }
    if (!start.image || start.size == 0) {
        error = "the tune is empty";
        return false;
    }
    if (start.loadAddress < SUPERVISOR_STACK_TOP || (start.loadAddress & 1) || start.loadAddress >= SCREEN_BASE ||
        start.size > SCREEN_BASE - FREE_RAM_GAP - start.loadAddress) {
        snprintf(message, sizeof message, "the tune (%u bytes) does not fit in RAM at $%06X", unsigned(start.size),
                 unsigned(start.loadAddress));
        error = message;
        return false;
    }
    const ymu32 entries[2] = {start.initOffset, start.playOffset};
    const char* names[2] = {"INIT", "PLAY"};
    for (int entry = 0; entry < 2; ++entry) {
        if (entries[entry] >= start.size || (entries[entry] & 1)) {
            snprintf(message, sizeof message, "%s at offset %u is %s", names[entry], unsigned(entries[entry]),
                     entries[entry] >= start.size ? "outside the file" : "odd");
            error = message;
            return false;
        }
    }
    reset(start.ste, start.loadAddress + start.size + FREE_RAM_GAP);
    bus.memory.loadRam(start.loadAddress, start.image, start.size);
    replayTimer = start.timer == ReplayTimer::Unnamed ? ReplayTimer::TimerC : start.timer;
    replayRate = start.rateHz ? start.rateHz : DEFAULT_RATE_HZ;
    recipe = replayTimer == ReplayTimer::Vbl ? ReplayRecipe{0, 0, vblsPerPlay(replayRate)}
                                             : ReplayRecipe::forRate(replayRate);
    playAddress = start.loadAddress + start.playOffset;

    // INIT is a subroutine: its return address is the OS routine that reports it.
    cpu.a[7] = SUPERVISOR_STACK_TOP - 4;
    bus.memory.setRamLong(cpu.a[7], OsRom::address(OsRom::INIT_RETURNED));
    cpu.usp = USER_STACK_TOP;
    cpu.d[0] = ymu32(start.track);
    cpu.pc = start.loadAddress + start.initOffset;
    cpu.fillQueue(bus);
    phase = TunePhase::Init;
    return true;
}

void AtariSt::startProgram(ymu32 pc, ymu16 sr) {
    cpu.a[7] = SUPERVISOR_STACK_TOP;
    cpu.usp = USER_STACK_TOP;
    cpu.setStatusRegister(sr);
    cpu.pc = pc;
    cpu.fillQueue(bus);
    phase = TunePhase::Program;
}

void AtariSt::runUntil(ymu64 target) {
    const ymu64 initBudget = INIT_BUDGET_SECONDS * ST_CPU_CLOCK;
    while (cpu.cycles < target) {
        if (phase == TunePhase::Stopped || phase == TunePhase::Faulted) {
            cpu.cycles = target;
            break;
        }
        const ymu64 now = cpu.cycles;
        if (phase == TunePhase::Init && now >= initBudget) {
            finish(MachineFault::InitTimeout, cpu.pc - 4, 0);
            continue;
        }
        if (now >= nextVblCycle) {
            bus.vblRequested = true;
            ++vblCount;
            nextVblCycle += ST_VBL_PERIOD;
        }
        while (now >= nextOsTickCycle) {
            osTick();
            bus.dma.ramWritten();  // the tick writes RAM, which the DMA may be reading
        }
        // Frame-end edges the MFP reacts to reach it before it runs on; the
        // MFP counts only up to a time-out (nothing else shows outside its accesses).
        if (bus.nextSteEventCycle() <= now) bus.catchUpSte(now, false);
        if (bus.mfp.nextEventCycle() <= now) bus.mfp.runUntil(now);
        cpu.setInterruptLevel(bus.interruptLevel());
        ymu64 stop = target;
        if (nextVblCycle < stop) stop = nextVblCycle;
        if (nextOsTickCycle < stop) stop = nextOsTickCycle;
        const ymu64 timerEvent = bus.mfp.nextEventCycle();
        if (timerEvent < stop) stop = timerEvent;
        const ymu64 frameEnd = bus.nextSteEventCycle();
        if (frameEnd < stop) stop = frameEnd;
        if (phase == TunePhase::Init && initBudget < stop) stop = initBudget;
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
            performCall(call);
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

void AtariSt::osTick() {
    ++osTicks;
    nextOsTickCycle = (osTicks + 1) * ST_CPU_CLOCK / OS_TICK_RATE;
    bus.memory.setRamLong(HZ_200, bus.memory.ramLong(HZ_200) + 1);
    if (osTicks % DOSOUND_TICK_DIVISOR == 0) dosound.tick(bus.memory, bus.ym, cpu.cycles);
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

ymu32 AtariSt::argumentBase() const {
    const ymu16 stackedSr = bus.memory.ramWord(cpu.a[7] + FRAME_SR);
    return (stackedSr & StatusFlag::Supervisor) ? cpu.a[7] + FRAME_BYTES : cpu.usp;
}

void AtariSt::count(ymu8 trap, ymu16 function, bool handled) {
    for (OsCallCount& entry : osCalls) {
        if (entry.trap == trap && entry.function == function) {
            ++entry.calls;
            return;
        }
    }
    osCalls.push_back(OsCallCount{trap, function, 1, handled});
}

void AtariSt::writeMfp(int reg, ymu8 value) {
    bus.mfp.writeByte(2 * ymu32(reg) + 1, value, cpu.cycles);
    bus.mfpTouched = true;
}

void AtariSt::performCall(int call) {
    switch (call) {
        case OsRom::CALL_GEMDOS: gemdos(argumentBase()); return;
        case OsRom::CALL_BIOS: bios(argumentBase()); return;
        case OsRom::CALL_XBIOS: xbios(argumentBase()); return;
        case OsRom::CALL_BUS_ERROR: reportFault(MachineFault::BusError, true); return;
        case OsRom::CALL_ADDRESS_ERROR: reportFault(MachineFault::AddressError, true); return;
        case OsRom::CALL_ILLEGAL_INSTRUCTION: reportFault(MachineFault::IllegalInstruction, false); return;
        case OsRom::CALL_PRIVILEGE_VIOLATION: reportFault(MachineFault::PrivilegeViolation, false); return;
        case OsRom::CALL_LINE_A: reportFault(MachineFault::LineA, false); return;
        case OsRom::CALL_LINE_F: reportFault(MachineFault::LineF, false); return;
        case OsRom::CALL_INIT_RETURNED: initReturned(); return;
        case OsRom::CALL_VBL: {
            // TOS's frame duties: the counters, then the queue's routines while vblsem allows.
            StMemory& memory = bus.memory;
            memory.setRamLong(FRCLOCK, memory.ramLong(FRCLOCK) + 1);
            vblQueueNext = 0;
            if (yms16(memory.ramWord(VBLSEM)) > 0) {
                memory.setRamLong(VBCLOCK, memory.ramLong(VBCLOCK) + 1);
                if (nextVblRoutine(false)) return;  // the handler goes on into the queue
            }
            resumeAt(OsRom::VBL_PLAY);
            return;
        }
        case OsRom::CALL_VBL_QUEUE:
            if (!nextVblRoutine(true)) resumeAt(OsRom::VBL_QUEUE_DONE);
            return;
        case OsRom::CALL_VBL_PLAY: replayTick(ReplayTimer::Vbl); return;
        case OsRom::CALL_PLAY_STARTS: cpu.a[0] = playAddress; return;
        case OsRom::CALL_PLAY_RETURNED: playActive = false; return;
        default: break;
    }
    if (call >= OsRom::CALL_TIMER_A && call < OsRom::CALL_TIMER_A + Mfp68901::TIMER_COUNT) {
        replayTick(ReplayTimer(call - OsRom::CALL_TIMER_A));
    } else if (call >= OsRom::CALL_TRAP_0 && call < OsRom::CALL_TRAP_0 + TRAP_COUNT) {
        otherTrap(call - OsRom::CALL_TRAP_0);
    }
}

void AtariSt::reportFault(MachineFault kind, bool groupZeroFrame) {
    const StMemory& memory = bus.memory;
    const ymu32 frame = cpu.a[7];
    if (groupZeroFrame)
        finish(kind, memory.ramLong(frame + GROUP0_PC), memory.ramLong(frame + GROUP0_ACCESS_ADDRESS) & StBus::ADDRESS_MASK);
    else
        finish(kind, memory.ramLong(frame + FRAME_PC), 0);
}

void AtariSt::finish(MachineFault kind, ymu32 pc, ymu32 address) {
    phase = TunePhase::Faulted;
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
        case MachineFault::InitTimeout:
            snprintf(message, sizeof message, "INIT had not returned after %u emulated seconds (pc $%06X)",
                     unsigned(INIT_BUDGET_SECONDS), pc);
            break;
    }
    return message;
}

void AtariSt::initReturned() {
    if (phase != TunePhase::Init) return;
    phase = TunePhase::Playing;
    initReturnCycle = cpu.cycles;
    installReplay();
}

void AtariSt::installReplay() {
    if (replayTimer != ReplayTimer::Vbl) {
        // A tune that installed its own handler for the replay's timer (a
        // few take Timer C over) keeps it: PLAY then comes from the VBL,
        // on every n-th frame nearest the rate.
        const int channel = TIMER_CHANNELS[int(replayTimer)];
        const ymu32 slot = 4 * ((readMfp(Mfp68901::VR) & 0xF0u) + ymu32(channel));
        const ymu32 handler = bus.memory.ramLong(slot);
        if (handler != 0 && handler != OsRom::address(OsRom::RETURN_FROM_EXCEPTION)) {
            replayTimer = ReplayTimer::Vbl;
            recipe = ReplayRecipe{0, 0, vblsPerPlay(replayRate)};
            replayMovedToVbl = true;
        }
    }
    ticksUntilPlay = recipe.every;
    if (replayTimer == ReplayTimer::Vbl) return;  // the OS's VBL handler is always in place
    const int timer = int(replayTimer);
    programTimer(timer, recipe.mode, recipe.data,
                 OsRom::address(OsRom::TIMER_A + OsRom::TIMER_HANDLER_STRIDE * ymu32(timer)));
}

void AtariSt::programTimer(int timer, ymu8 mode, ymu8 data, ymu32 handler) {
    // Stopped first, so that the data write loads the counter too; Timer C
    // and D share a control register, whose other half is kept.
    switch (timer) {
        case Mfp68901::TIMER_A:
        case Mfp68901::TIMER_B: {
            const int control = timer == Mfp68901::TIMER_A ? Mfp68901::TACR : Mfp68901::TBCR;
            writeMfp(control, 0);
            writeMfp(timer == Mfp68901::TIMER_A ? Mfp68901::TADR : Mfp68901::TBDR, data);
            writeMfp(control, ymu8(mode & 0x0F));
            break;
        }
        case Mfp68901::TIMER_C:
            writeMfp(Mfp68901::TCDCR, ymu8(readMfp(Mfp68901::TCDCR) & 0x07));
            writeMfp(Mfp68901::TCDR, data);
            writeMfp(Mfp68901::TCDCR, ymu8((readMfp(Mfp68901::TCDCR) & 0x07) | (mode & 0x07) << 4));
            break;
        case Mfp68901::TIMER_D:
            writeMfp(Mfp68901::TCDCR, ymu8(readMfp(Mfp68901::TCDCR) & 0x70));
            writeMfp(Mfp68901::TDDR, data);
            writeMfp(Mfp68901::TCDCR, ymu8((readMfp(Mfp68901::TCDCR) & 0x70) | (mode & 0x07)));
            break;
        default: return;
    }
    // The vector the MFP will hand out: the VR's base plus the channel.
    const int channel = TIMER_CHANNELS[timer];
    bus.memory.setRamLong(4 * ((readMfp(Mfp68901::VR) & 0xF0u) + ymu32(channel)), handler);
    const int enable = channel >= 8 ? Mfp68901::IERA : Mfp68901::IERB;
    const int mask = channel >= 8 ? Mfp68901::IMRA : Mfp68901::IMRB;
    const ymu8 bit = ymu8(1u << (channel & 7));
    writeMfp(enable, ymu8(readMfp(enable) | bit));
    writeMfp(mask, ymu8(readMfp(mask) | bit));
}

void AtariSt::replayTick(ReplayTimer source) {
    if (playDue(source)) return;  // the handler goes on into its call of PLAY
    resumeAt(source == ReplayTimer::Vbl ? OsRom::VBL_DONE
                                        : OsRom::TIMER_A + OsRom::TIMER_HANDLER_STRIDE * ymu32(source) +
                                              OsRom::TICK_DONE);
}

void AtariSt::resumeAt(ymu32 routine) {
    cpu.pc = OsRom::address(routine);
    cpu.fillQueue(bus);
}

bool AtariSt::nextVblRoutine(bool load) {
    const StMemory& memory = bus.memory;
    const ymu32 queue = memory.ramLong(VBLQUEUE);
    ymu32 length = memory.ramWord(NVBLS);
    if (length > MAX_VBL_QUEUE) length = MAX_VBL_QUEUE;
    for (; vblQueueNext < length; ++vblQueueNext) {
        const ymu32 routine = memory.ramLong(queue + 4 * vblQueueNext);
        if (routine == 0) continue;
        if (load) {
            cpu.a[0] = routine;
            ++vblQueueNext;
        }
        return true;
    }
    return false;
}

bool AtariSt::playDue(ReplayTimer source) {
    if (phase != TunePhase::Playing || source != replayTimer) return false;
    if (--ticksUntilPlay > 0) return false;
    ticksUntilPlay = recipe.every;
    // A PLAY still running: this tick is skipped rather than nesting a
    // second PLAY inside the first (no measured tune gains from re-entry).
    if (playActive) {
        ++skippedTicks;
        return false;
    }
    playActive = true;
    ++playCalls;
    return true;
}

void AtariSt::gemdos(ymu32 arguments) {
    StMemory& memory = bus.memory;
    const ymu16 function = memory.ramWord(arguments);
    switch (function) {
        case GEMDOS_MALLOC: {
            const ymu32 size = memory.ramLong(arguments + 2);
            const ymu32 block = align16(nextFreeRam);
            const ymu32 room = block < freeRamEnd ? freeRamEnd - block : 0;
            if (size == 0xFFFFFFFFu) {
                cpu.d[0] = room;
            } else if (size > room) {
                cpu.d[0] = 0;
            } else {
                cpu.d[0] = block;
                nextFreeRam = block + size;
            }
            count(TRAP_GEMDOS, function, true);
            return;
        }
        case GEMDOS_SVERSION:
            cpu.d[0] = GEMDOS_VERSION;
            count(TRAP_GEMDOS, function, true);
            return;
        case GEMDOS_SUPER: {
            const ymu32 stack = memory.ramLong(arguments + 2);
            const ymu16 stackedSr = memory.ramWord(cpu.a[7] + FRAME_SR);
            const bool callerSupervisor = (stackedSr & StatusFlag::Supervisor) != 0;
            count(TRAP_GEMDOS, function, true);
            if (stack == SUPER_INQUIRE) {
                cpu.d[0] = callerSupervisor ? 0xFFFFFFFFu : 0;
            } else if (callerSupervisor) {
                cpu.d[0] = cpu.a[7] + FRAME_BYTES;  // already supervisor: the stack stays
            } else {
                // Into supervisor mode on the caller's stack (or the one
                // given): the frame moves there, with S set, for the rte.
                const ymu32 newStack = stack ? stack : cpu.usp;
                const ymu32 stackedPc = memory.ramLong(cpu.a[7] + FRAME_PC);
                cpu.d[0] = cpu.a[7] + FRAME_BYTES;
                cpu.a[7] = newStack - FRAME_BYTES;
                memory.setRamWord(cpu.a[7] + FRAME_SR, ymu16(stackedSr | StatusFlag::Supervisor));
                memory.setRamLong(cpu.a[7] + FRAME_PC, stackedPc);
            }
            return;
        }
        default:
            cpu.d[0] = ymu32(yms32(EINVFN));
            count(TRAP_GEMDOS, function, false);
            return;
    }
}

void AtariSt::bios(ymu32 arguments) {
    StMemory& memory = bus.memory;
    const ymu16 function = memory.ramWord(arguments);
    if (function == BIOS_SETEXC) {
        const ymu32 vectorAddress = 4 * ymu32(memory.ramWord(arguments + 2) & 0xFF);
        const ymu32 handler = memory.ramLong(arguments + 4);
        cpu.d[0] = memory.ramLong(vectorAddress);
        if (handler != 0xFFFFFFFFu) memory.setRamLong(vectorAddress, handler);
        count(TRAP_BIOS, function, true);
        return;
    }
    cpu.d[0] = 0;
    count(TRAP_BIOS, function, false);
}

void AtariSt::xbios(ymu32 arguments) {
    StMemory& memory = bus.memory;
    const ymu16 function = memory.ramWord(arguments);
    const ymu16 firstWord = memory.ramWord(arguments + 2);
    bool handled = true;
    cpu.d[0] = 0;
    switch (function) {
        case XBIOS_PHYSBASE:
        case XBIOS_LOGBASE: cpu.d[0] = SCREEN_BASE; break;
        case XBIOS_GETREZ: break;  // 0: low resolution
        case XBIOS_XBTIMER: {
            // Xbtimer(timer, control, data, vector)
            const ymu16 timer = firstWord;
            if (timer < Mfp68901::TIMER_COUNT)
                programTimer(timer, ymu8(memory.ramWord(arguments + 4)), ymu8(memory.ramWord(arguments + 6)),
                             memory.ramLong(arguments + 8));
            break;
        }
        case XBIOS_DOSOUND: {
            const ymu32 list = memory.ramLong(arguments + 2);
            cpu.d[0] = dosound.pointer;
            if (yms32(list) >= 0) dosound = DosoundPlayer{list & StBus::ADDRESS_MASK, 0, 0};
            break;
        }
        case XBIOS_GIACCESS: {
            // Giaccess(data, register)
            const ymu16 reg = memory.ramWord(arguments + 4);
            if (reg & GIACCESS_WRITE) bus.ym.writeRegister(reg & 15u, ymu8(firstWord), cpu.cycles);
            cpu.d[0] = bus.ym.registers[reg & 15u];
            break;
        }
        case XBIOS_OFFGIBIT:
        case XBIOS_ONGIBIT: {
            const ymu8 portA = bus.ym.registers[YM_PORT_A];
            cpu.d[0] = portA;
            bus.ym.writeRegister(YM_PORT_A,
                                 ymu8(function == XBIOS_OFFGIBIT ? portA & firstWord : portA | firstWord), cpu.cycles);
            break;
        }
        case XBIOS_MFPINT:
            memory.setRamLong(TOS_MFP_VECTOR_BASE + 4 * ymu32(firstWord & 15), memory.ramLong(arguments + 4));
            break;
        case XBIOS_JDISINT:
        case XBIOS_JENABINT: {
            const int channel = firstWord & 15;
            const int enable = channel >= 8 ? Mfp68901::IERA : Mfp68901::IERB;
            const int mask = channel >= 8 ? Mfp68901::IMRA : Mfp68901::IMRB;
            const ymu8 bit = ymu8(1u << (channel & 7));
            const bool on = function == XBIOS_JENABINT;
            writeMfp(enable, ymu8(on ? readMfp(enable) | bit : readMfp(enable) & ~bit));
            writeMfp(mask, ymu8(on ? readMfp(mask) | bit : readMfp(mask) & ~bit));
            break;
        }
        case XBIOS_SUPEXEC:
            // The routine runs as a subroutine of a ROM stub that then
            // returns from the trap; its d0 is the call's result.
            cpu.a[0] = memory.ramLong(arguments + 2);
            cpu.pc = OsRom::address(OsRom::SUPERVISOR_CALL);
            cpu.fillQueue(bus);
            break;
        default: handled = false; break;
    }
    count(TRAP_XBIOS, function, handled);
}

void AtariSt::otherTrap(int trap) {
    // No OS behind it (TRAP #2 is GEM's, the rest are free): the caller gets 0.
    cpu.d[0] = 0;
    count(ymu8(trap), 0, false);
}
