/*
 * Decodes bus accesses to low memory, ROM, the cartridge port and the I/O area, and answers
 * interrupt acknowledges. Address ranges are tried in a fixed order, and an access that matches
 * none ends in refuse, which records a bus error. Accesses that may change the interrupt state or
 * that carry an operating-system call set mfpTouched or osCall and call endRun, so the CPU stops
 * after the current instruction and the machine can act before the next one.
 */
#include "StBus.h"

#include "M68000.h"
#include "OsRom.h"

namespace {

const ymu8 REFUSED_BYTE = 0xFF;
const ymu16 REFUSED_WORD = 0xFFFF;
// With no cartridge in the port nothing drives the bus.
const ymu8 EMPTY_CARTRIDGE_BYTE = 0xFF;

// Unsigned subtraction wraps an address below base to a huge value, so one comparison checks both
// ends.
bool inRange(ymu32 address, ymu32 base, ymu32 size) { return address - base < size; }

}  // namespace

// Until programCounter and cpu are set, romCodeRunning answers false and endRun does nothing. The
// -1 in osCall lies outside the numbers of OsRom::Call.
StBus::StBus()
    : refused(false), mfpTouched(false), busErrorCount(0), lastBusErrorAddress(0), vblRequested(false),
      programCounter(nullptr), osCall(-1), cpu(nullptr), runEnding(false) {}

bool StBus::romCodeRunning() const {
    return programCounter && (*programCounter & ADDRESS_MASK) - StMemory::ROM_BASE < StMemory::ROM_SIZE;
}

// The access still returns normally, reads with all bits set; the fault itself is carried by the
// refused flag.
void StBus::refuse(ymu32 address) {
    refused = true;
    ++busErrorCount;
    lastBusErrorAddress = address;
}

ymu8 StBus::readByteElsewhere(ymu32 address, bool supervisor, ymu64 cycle) {
    if (address < StMemory::RAM_SIZE) {
        if (!supervisor && address < StMemory::SUPERVISOR_AREA_END) {
            refuse(address);
            return REFUSED_BYTE;
        }
        // The address serves directly as a ROM offset, so address 4 reads ROM byte 4.
        return memory.romByte(address);  // only the reset vectors come here
    }
    if (inRange(address, StMemory::ROM_BASE, StMemory::ROM_SIZE)) return memory.romByte(address - StMemory::ROM_BASE);
    if (inRange(address, CARTRIDGE_BASE, CARTRIDGE_SIZE)) return EMPTY_CARTRIDGE_BYTE;
    // A user-mode access skips this whole block and is refused below.
    if (address >= IO_BASE && supervisor) {
        if (inRange(address, YM_BASE, YmPorts::IO_BLOCK_SIZE)) return ym.readByte(address - YM_BASE);
        if (inRange(address, MFP_BASE, Mfp68901::IO_BLOCK_SIZE)) {
            // Even a read advances the timers and may latch a time-out, so it can change the
            // interrupt request.
            mfpTouched = true;
        endRun();
            return mfp.readByte(address - MFP_BASE, cycle);
        }
        UnemulatedIo::Area area = UnemulatedIo::areaOf(address);
        if (area != UnemulatedIo::AREA_COUNT) return unemulated.readByte(area, address, cycle);
    }
    refuse(address);
    return REFUSED_BYTE;
}

ymu16 StBus::readWordElsewhere(ymu32 address, bool supervisor, ymu64 cycle) {
    if (address < StMemory::RAM_SIZE) {
        if (!supervisor && address < StMemory::SUPERVISOR_AREA_END) {
            refuse(address);
            return REFUSED_WORD;
        }
        return memory.romWord(address);
    }
    if (inRange(address, StMemory::ROM_BASE, StMemory::ROM_SIZE)) return memory.romWord(address - StMemory::ROM_BASE);
    if (inRange(address, CARTRIDGE_BASE, CARTRIDGE_SIZE)) return ymu16(EMPTY_CARTRIDGE_BYTE << 8 | EMPTY_CARTRIDGE_BYTE);
    if (address >= IO_BASE && supervisor) {
        if (inRange(address, YM_BASE, YmPorts::IO_BLOCK_SIZE)) return ym.readWord(address - YM_BASE);
        if (inRange(address, MFP_BASE, Mfp68901::IO_BLOCK_SIZE)) {
            mfpTouched = true;
        endRun();
            ymu32 offset = address - MFP_BASE;
            // The even offset reads 0, so with GPDR at 0xFF a word read at offset 0 gives 0x00FF.
            // Both halves use the same cycle, so the timers do not move between them.
            return ymu16(mfp.readByte(offset, cycle) << 8 | mfp.readByte(offset + 1, cycle));
        }
        UnemulatedIo::Area area = UnemulatedIo::areaOf(address);
        if (area != UnemulatedIo::AREA_COUNT) return unemulated.readWord(area, address, cycle);
    }
    refuse(address);
    return REFUSED_WORD;
}

// A user-mode write is a bus error, while a supervisor write is counted and dropped without one.
void StBus::writeProtectedRam(ymu32 address, bool supervisor) {
    if (!supervisor && address < StMemory::SUPERVISOR_AREA_END) refuse(address);
    else ++unemulated.counts[UnemulatedIo::AREA_RESET_VECTOR_WRITE].writes;  // the ROM keeps its bytes
}

void StBus::writeByteElsewhere(ymu32 address, ymu8 value, bool supervisor, ymu64 cycle) {
    if (address < StMemory::RAM_SIZE) {
        writeProtectedRam(address, supervisor);
        return;
    }
    if (address >= IO_BASE && supervisor) {
        if (inRange(address, YM_BASE, YmPorts::IO_BLOCK_SIZE)) {
            ym.writeByte(address - YM_BASE, value, cycle);
            return;
        }
        if (inRange(address, MFP_BASE, Mfp68901::IO_BLOCK_SIZE)) {
            mfpTouched = true;
        endRun();
            mfp.writeByte(address - MFP_BASE, value, cycle);
            return;
        }
        UnemulatedIo::Area area = UnemulatedIo::areaOf(address);
        if (area != UnemulatedIo::AREA_COUNT) {
            unemulated.writeByte(area, address, value, cycle);
            return;
        }
    }
    refuse(address);  // ROM, cartridge, unassigned
}

void StBus::writeWordElsewhere(ymu32 address, ymu16 value, bool supervisor, ymu64 cycle) {
    // The port lies in ROM space, where writes are refused, so this test has to come first. Writes
    // from user mode or from code outside the ROM fall through to refuse.
    if (address == OsRom::OS_CALL_PORT && supervisor && romCodeRunning()) {
        osCall = value;
        endRun();
        return;
    }
    if (address < StMemory::RAM_SIZE) {
        writeProtectedRam(address, supervisor);
        return;
    }
    if (address >= IO_BASE && supervisor) {
        if (inRange(address, YM_BASE, YmPorts::IO_BLOCK_SIZE)) {
            ym.writeWord(address - YM_BASE, value, cycle);
            return;
        }
        // The MFP sits on the lower byte: a word reaches the odd register.
        if (inRange(address, MFP_BASE, Mfp68901::IO_BLOCK_SIZE)) {
            mfpTouched = true;
        endRun();
            // The high byte is dropped: 0x1234 written at offset 6 stores 0x34 at offset 7, which
            // is IERA.
            mfp.writeByte(address - MFP_BASE + 1, ymu8(value), cycle);
            return;
        }
        UnemulatedIo::Area area = UnemulatedIo::areaOf(address);
        if (area != UnemulatedIo::AREA_COUNT) {
            unemulated.writeWord(area, address, value, cycle);
            return;
        }
    }
    refuse(address);
}

int StBus::acknowledgeInterrupt(int level, ymu64 cycle) {
    if (level == Mfp68901::INTERRUPT_LEVEL) {
        mfpTouched = true;
        endRun();
        // The chip catches up to cycle before it answers, and -1 means no channel is requesting by
        // then.
        int vector = mfp.acknowledgeInterrupt(cycle);
        return vector < 0 ? SPURIOUS_INTERRUPT_VECTOR : vector;
    }
    if (level == VBL_LEVEL) {
        vblRequested = false;
        mfpTouched = true;
        endRun();  // the level falls: the machine hands the new one to the CPU
        return AUTOVECTOR;
    }
    // Unlike the VBL, this level has no request flag here to clear.
    if (level == HBL_LEVEL) return AUTOVECTOR;
    return SPURIOUS_INTERRUPT_VECTOR;
}

// Memory, the bus-error record and the unemulated access counts keep their values; a waiting VBL
// request is dropped.
void StBus::resetDevices() {
    mfpTouched = true;
        endRun();
    vblRequested = false;
    mfp.reset();
    ym.reset();
}

// One instruction may get here several times, so runEnding makes sure the CPU is asked once;
// further calls do nothing while it stays set.
void StBus::endRun() {
    if (cpu && !runEnding) {
        runEnding = true;
        cpu->endRunAfterThisInstruction();
    }
}
