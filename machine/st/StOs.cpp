#include "StOs.h"

#include "Mfp68901.h"
#include "OsRom.h"

namespace {

// Traps the OS answers, and their vectors.
enum { TRAP_GEMDOS = 1, TRAP_BIOS = 13, TRAP_XBIOS = 14, TRAP_COUNT = 16 };
enum { VECTOR_VBL = 28, MFP_VECTOR_LAST = 79 };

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

ymu32 align16(ymu32 address) { return (address + 15) & ~15u; }

ymu8 readMfp(const StBus& bus, int reg) { return bus.mfp.registerValue(reg); }

void writeMfp(StBus& bus, int reg, ymu8 value, ymu64 cycle) {
    bus.mfp.writeByte(2 * ymu32(reg) + 1, value, cycle);
    bus.mfpTouched = true;
}

// Where the arguments of a trap lie: above the frame when the caller was
// in supervisor mode, on the user stack otherwise.
ymu32 argumentBase(const M68000& cpu, const StBus& bus) {
    const ymu16 stackedSr = bus.memory.ramWord(cpu.a[7] + FRAME_SR);
    return (stackedSr & StatusFlag::Supervisor) ? cpu.a[7] + FRAME_BYTES : cpu.usp;
}

// The fault a handler reports, from the frame on the supervisor stack.
void faultFromFrame(MachineFault kind, bool groupZeroFrame, const M68000& cpu, const StBus& bus, FaultReport& fault) {
    const StMemory& memory = bus.memory;
    const ymu32 frame = cpu.a[7];
    fault.kind = kind;
    if (groupZeroFrame) {
        fault.pc = memory.ramLong(frame + GROUP0_PC);
        fault.address = memory.ramLong(frame + GROUP0_ACCESS_ADDRESS) & StBus::ADDRESS_MASK;
    } else {
        fault.pc = memory.ramLong(frame + FRAME_PC);
        fault.address = 0;
    }
}

// Moves the CPU to an OS routine, as a jump would.
void resumeAt(ymu32 routine, M68000& cpu, StBus& bus) {
    cpu.pc = OsRom::address(routine);
    cpu.fillQueue(bus);
}

}  // namespace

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

void StOs::install(StMemory& memory, bool ste, ymu32 freeRamStart) {
    SystemSetup setup{};
    setup.screenBase = SCREEN_BASE;
    setup.freeRamStart = align16(freeRamStart);
    setup.freeRamEnd = SCREEN_BASE;
    setup.osHeader = OsRom::address(OsRom::OS_HEADER);
    setup.returnRoutine = OsRom::address(OsRom::RETURN_FROM_SUBROUTINE);
    setup.ste = ste;
    // Without its memory the machine only refuses to start a program.
    if (memory.allocated()) {
        memory.installSystemVariables(setup);
        // Every exception a tune may raise returns at once, except the
        // faults, which end the tune (an rte would repeat them forever).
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
            memory.setRamLong(4 * (ExceptionVector::Trap + trap),
                              OsRom::address(OsRom::TRAP_0 + OsRom::TRAP_STRIDE * trap));
        memory.setRamLong(4 * (ExceptionVector::Trap + TRAP_GEMDOS), OsRom::address(OsRom::GEMDOS));
        memory.setRamLong(4 * (ExceptionVector::Trap + TRAP_BIOS), OsRom::address(OsRom::BIOS));
        memory.setRamLong(4 * (ExceptionVector::Trap + TRAP_XBIOS), OsRom::address(OsRom::XBIOS));
    }
    osTicks = 0;
    nextOsTickCycle = ST_CPU_CLOCK / OS_TICK_RATE;
    vblQueueNext = 0;
    tickRoutine = 0;
    nextFreeRam = setup.freeRamStart;
    freeRamEnd = setup.freeRamEnd;
    dosound = DosoundPlayer{0, 0, 0};
    osCalls.clear();
    hooks = OsHooks{nullptr, nullptr, nullptr, nullptr};
}

void StOs::bootDevices(StBus& bus) const {
    bus.mfp.writeByte(2 * Mfp68901::VR + 1, TOS_VECTOR_REGISTER, 0);
    bus.ym.writeRegister(YM_MIXER, TOS_MIXER, 0);
    bus.ym.writeRegister(YM_PORT_A, TOS_PORT_A, 0);
}

void StOs::tick(StBus& bus, ymu64 cycle) {
    ++osTicks;
    nextOsTickCycle = (osTicks + 1) * ST_CPU_CLOCK / OS_TICK_RATE;
    bus.memory.setRamLong(HZ_200, bus.memory.ramLong(HZ_200) + 1);
    if (osTicks % DOSOUND_TICK_DIVISOR == 0) dosound.tick(bus.memory, bus.ym, cycle);
}

ymu32 StOs::timerVectorAddress(const StBus& bus, int timer) {
    return 4 * ((readMfp(bus, Mfp68901::VR) & 0xF0u) + ymu32(TIMER_CHANNELS[timer]));
}

ymu32 StOs::tickHandler(int timer) {
    return OsRom::address(OsRom::TIMER_A + OsRom::TIMER_HANDLER_STRIDE * ymu32(timer));
}

void StOs::count(ymu8 trap, ymu16 function, bool handled) {
    for (OsCallCount& entry : osCalls) {
        if (entry.trap == trap && entry.function == function) {
            ++entry.calls;
            return;
        }
    }
    osCalls.push_back(OsCallCount{trap, function, 1, handled});
}

bool StOs::perform(int call, M68000& cpu, StBus& bus, FaultReport& fault) {
    switch (call) {
        case OsRom::CALL_GEMDOS: gemdos(argumentBase(cpu, bus), cpu, bus); return false;
        case OsRom::CALL_BIOS: bios(argumentBase(cpu, bus), cpu, bus); return false;
        case OsRom::CALL_XBIOS: xbios(argumentBase(cpu, bus), cpu, bus); return false;
        case OsRom::CALL_BUS_ERROR: faultFromFrame(MachineFault::BusError, true, cpu, bus, fault); return true;
        case OsRom::CALL_ADDRESS_ERROR: faultFromFrame(MachineFault::AddressError, true, cpu, bus, fault); return true;
        case OsRom::CALL_ILLEGAL_INSTRUCTION:
            faultFromFrame(MachineFault::IllegalInstruction, false, cpu, bus, fault);
            return true;
        case OsRom::CALL_PRIVILEGE_VIOLATION:
            faultFromFrame(MachineFault::PrivilegeViolation, false, cpu, bus, fault);
            return true;
        case OsRom::CALL_LINE_A: faultFromFrame(MachineFault::LineA, false, cpu, bus, fault); return true;
        case OsRom::CALL_LINE_F: faultFromFrame(MachineFault::LineF, false, cpu, bus, fault); return true;
        case OsRom::CALL_ROUTINE_RETURNED:
            if (hooks.routineReturned) hooks.routineReturned(hooks.context);
            return false;
        case OsRom::CALL_VBL: {
            // TOS's frame duties: the counters, then the queue's routines while vblsem allows.
            StMemory& memory = bus.memory;
            memory.setRamLong(FRCLOCK, memory.ramLong(FRCLOCK) + 1);
            vblQueueNext = 0;
            if (yms16(memory.ramWord(VBLSEM)) > 0) {
                memory.setRamLong(VBCLOCK, memory.ramLong(VBCLOCK) + 1);
                if (nextVblRoutine(false, cpu, bus)) return false;  // the handler goes on into the queue
            }
            resumeAt(OsRom::VBL_TICK, cpu, bus);
            return false;
        }
        case OsRom::CALL_VBL_QUEUE:
            if (!nextVblRoutine(true, cpu, bus)) resumeAt(OsRom::VBL_QUEUE_DONE, cpu, bus);
            return false;
        case OsRom::CALL_VBL_TICK: askTick(TickSource::Vbl, cpu, bus); return false;
        case OsRom::CALL_TICK_ROUTINE_STARTS: cpu.a[0] = tickRoutine; return false;
        case OsRom::CALL_TICK_ROUTINE_RETURNED:
            if (hooks.tickRoutineReturned) hooks.tickRoutineReturned(hooks.context);
            return false;
        default: break;
    }
    if (call >= OsRom::CALL_TIMER_A && call < OsRom::CALL_TIMER_A + Mfp68901::TIMER_COUNT) {
        askTick(TickSource(call - OsRom::CALL_TIMER_A), cpu, bus);
    } else if (call >= OsRom::CALL_TRAP_0 && call < OsRom::CALL_TRAP_0 + TRAP_COUNT) {
        otherTrap(call - OsRom::CALL_TRAP_0, cpu);
    }
    return false;
}

void StOs::askTick(TickSource source, M68000& cpu, StBus& bus) {
    const ymu32 routine = hooks.tick ? hooks.tick(hooks.context, source) : 0;
    if (routine != 0) {
        tickRoutine = routine;
        return;  // the handler goes on into its call of the routine
    }
    resumeAt(source == TickSource::Vbl
                 ? ymu32(OsRom::VBL_DONE)
                 : OsRom::TIMER_A + OsRom::TIMER_HANDLER_STRIDE * ymu32(source) + OsRom::TICK_DONE,
             cpu, bus);
}

bool StOs::nextVblRoutine(bool load, M68000& cpu, const StBus& bus) {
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

void StOs::programTimer(int timer, ymu8 mode, ymu8 data, ymu32 handler, const M68000& cpu, StBus& bus) const {
    const ymu64 cycle = cpu.cycles;
    // Stopped first, so that the data write loads the counter too; Timer C
    // and D share a control register, whose other half is kept.
    switch (timer) {
        case Mfp68901::TIMER_A:
        case Mfp68901::TIMER_B: {
            const int control = timer == Mfp68901::TIMER_A ? Mfp68901::TACR : Mfp68901::TBCR;
            writeMfp(bus, control, 0, cycle);
            writeMfp(bus, timer == Mfp68901::TIMER_A ? Mfp68901::TADR : Mfp68901::TBDR, data, cycle);
            writeMfp(bus, control, ymu8(mode & 0x0F), cycle);
            break;
        }
        case Mfp68901::TIMER_C:
            writeMfp(bus, Mfp68901::TCDCR, ymu8(readMfp(bus, Mfp68901::TCDCR) & 0x07), cycle);
            writeMfp(bus, Mfp68901::TCDR, data, cycle);
            writeMfp(bus, Mfp68901::TCDCR, ymu8((readMfp(bus, Mfp68901::TCDCR) & 0x07) | (mode & 0x07) << 4), cycle);
            break;
        case Mfp68901::TIMER_D:
            writeMfp(bus, Mfp68901::TCDCR, ymu8(readMfp(bus, Mfp68901::TCDCR) & 0x70), cycle);
            writeMfp(bus, Mfp68901::TDDR, data, cycle);
            writeMfp(bus, Mfp68901::TCDCR, ymu8((readMfp(bus, Mfp68901::TCDCR) & 0x70) | (mode & 0x07)), cycle);
            break;
        default: return;
    }
    // The vector the MFP will hand out: the VR's base plus the channel.
    const int channel = TIMER_CHANNELS[timer];
    bus.memory.setRamLong(timerVectorAddress(bus, timer), handler);
    const int enable = channel >= 8 ? Mfp68901::IERA : Mfp68901::IERB;
    const int mask = channel >= 8 ? Mfp68901::IMRA : Mfp68901::IMRB;
    const ymu8 bit = ymu8(1u << (channel & 7));
    writeMfp(bus, enable, ymu8(readMfp(bus, enable) | bit), cycle);
    writeMfp(bus, mask, ymu8(readMfp(bus, mask) | bit), cycle);
}

void StOs::gemdos(ymu32 arguments, M68000& cpu, StBus& bus) {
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

void StOs::bios(ymu32 arguments, M68000& cpu, StBus& bus) {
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

void StOs::xbios(ymu32 arguments, M68000& cpu, StBus& bus) {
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
                             memory.ramLong(arguments + 8), cpu, bus);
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
            writeMfp(bus, enable, ymu8(on ? readMfp(bus, enable) | bit : readMfp(bus, enable) & ~bit), cpu.cycles);
            writeMfp(bus, mask, ymu8(on ? readMfp(bus, mask) | bit : readMfp(bus, mask) & ~bit), cpu.cycles);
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

void StOs::otherTrap(int trap, M68000& cpu) {
    // No OS behind it (TRAP #2 is GEM's, the rest are free): the caller gets 0.
    cpu.d[0] = 0;
    count(ymu8(trap), 0, false);
}
