#include "StBus.h"

#include "M68000.h"
#include "OsRom.h"

namespace {

const ymu8 REFUSED_BYTE = 0xFF;
const ymu16 REFUSED_WORD = 0xFFFF;
// With no cartridge in the port nothing drives the bus.
const ymu8 EMPTY_CARTRIDGE_BYTE = 0xFF;

bool inRange(ymu32 address, ymu32 base, ymu32 size) { return address - base < size; }

}  // namespace

StBus::StBus()
    : ste(false), refused(false), mfpTouched(false), busErrorCount(0), lastBusErrorAddress(0), vblRequested(false),
      programCounter(nullptr), osCall(-1), cpu(nullptr), runEnding(false), runStop(0), windowValid(false) {
    updateWriteWindow();
}

void StBus::catchUpSteDevices(ymu64 cycle, bool duringRun) {
    if (microwire.transferring) microwire.runUntil(cycle, ste ? &steSound.commands : nullptr);
    if (!dma.clockRunning || dma.nextSampleCycle > cycle) return;  // no sample due (the microwire's call)
    // The window follows the frame's position alone (the registers hold
    // still here): a catch-up that leaves it where it was, as a repeated
    // frame played through to its start does, leaves the fast path alone.
    const ymu32 fetchBefore = dma.fetchAddress, bytesBefore = dma.bytesLeft;
    const bool playingBefore = dma.playing;
    if (dma.runUntil(cycle, memory, mfp, steSound.levels)) {
        mfpTouched = true;
        if (duringRun) endRun();
    }
    if (dma.fetchAddress != fetchBefore || dma.bytesLeft != bytesBefore || dma.playing != playingBefore)
        updateWriteWindow();
}

void StBus::updateWriteWindow() {
    ymu32 low, high;
    dma.watchedRange(low, high);
    // A looping frame keeps its window from sample to sample.
    // The span is taken in to even ends: a word at an even address inside it is all inside.
    const ymu32 writtenStart = (memory.writtenStart + 1) & ~1u, writtenEnd = memory.writtenEnd & ~1u;
    if (windowValid && low == watchLow && high - low == watchSize && spanStart == writtenStart &&
        spanEnd == writtenEnd)
        return;
    windowValid = true;
    watchLow = low;
    watchSize = high - low;
    spanStart = writtenStart;
    spanEnd = writtenEnd;
    const ymu32 plainLow = StMemory::SUPERVISOR_AREA_END, plainHigh = StMemory::RAM_SIZE;
    lowAreaWatched = watchSize != 0 && low < plainLow;
    // Plain RAM within the written span, ending on an even address so that
    // a word's second byte is inside too.
    const ymu32 writtenLow = spanStart > plainLow ? spanStart : plainLow;
    const ymu32 writtenHigh = spanEnd < plainHigh ? spanEnd : plainHigh;
    if (watchSize == 0) {
        setFastWrites(writtenLow, writtenHigh);
        return;
    }
    // The larger written part on either side of the window stays fast.
    const ymu32 belowEnd = low < writtenLow ? writtenLow : (low > writtenHigh ? writtenHigh : low);
    const ymu32 aboveStart = high < writtenLow ? writtenLow : (high > writtenHigh ? writtenHigh : high);
    if (belowEnd - writtenLow >= writtenHigh - aboveStart) setFastWrites(writtenLow, belowEnd);
    else setFastWrites(aboveStart, writtenHigh);
}

void StBus::setFastWrites(ymu32 low, ymu32 high) {
    fastWriteBase = low;
    fastWriteSize = high > low ? high - low : 0;
}

void StBus::widenWrittenSpan(ymu32 address) {
    memory.noteWrittenBlock(address);
    updateWriteWindow();
}

bool StBus::changesFrameEndsSeen(ymu32 offset) {
    const ymu32 reg = offset / 2;
    return reg == Mfp68901::TACR || reg == Mfp68901::DDR || reg == Mfp68901::IERA;
}

bool StBus::inSteSoundBlock(ymu32 address) const {
    const ymu32 offset = address - SteDmaSound::IO_BASE;
    return offset < (ste ? ymu32(SteDmaSound::IO_SIZE) : ymu32(SteDmaSound::MICROWIRE_END));
}

void StBus::countSteAccess(ymu32 address, bool write) {
    const UnemulatedIo::Area area = UnemulatedIo::areaOf(address);
    if (area == UnemulatedIo::AREA_COUNT) return;  // past the microwire: nothing a tune should touch
    AccessCount& count = unemulated.counts[area];
    ++(write ? count.writes : count.reads);
}

void StBus::dmaWritten(bool lineMoved) {
    // A write may start, stop or re-time the DMA: the machine looks at its events again.
    if (lineMoved) mfpTouched = true;
    endRun();
    updateWriteWindow();
}

ymu8 StBus::readSteByte(ymu32 address, ymu64 cycle) {
    const ymu32 offset = address - SteDmaSound::IO_BASE;
    catchUpSte(cycle);
    if (offset - SteDmaSound::MICROWIRE_FIRST < Microwire::IO_SIZE) {
        countSteAccess(address, false);
        return microwire.readByte(offset - SteDmaSound::MICROWIRE_FIRST, cycle);
    }
    if (!ste) return unemulated.readByte(UnemulatedIo::AREA_DMA_SOUND, address, cycle);
    countSteAccess(address, false);
    return dma.readByte(offset);
}

ymu16 StBus::readSteWord(ymu32 address, ymu64 cycle) {
    const ymu32 offset = address - SteDmaSound::IO_BASE;
    catchUpSte(cycle);
    if (offset - SteDmaSound::MICROWIRE_FIRST < Microwire::IO_SIZE) {
        countSteAccess(address, false);
        return microwire.readWord(offset - SteDmaSound::MICROWIRE_FIRST, cycle);
    }
    if (!ste) return unemulated.readWord(UnemulatedIo::AREA_DMA_SOUND, address, cycle);
    countSteAccess(address, false);
    return dma.readWord(offset);
}

void StBus::writeSteByte(ymu32 address, ymu8 value, ymu64 cycle) {
    const ymu32 offset = address - SteDmaSound::IO_BASE;
    catchUpSte(cycle);
    if (offset - SteDmaSound::MICROWIRE_FIRST < Microwire::IO_SIZE) {
        countSteAccess(address, true);
        microwire.writeByte(offset - SteDmaSound::MICROWIRE_FIRST, value, cycle);
        return;
    }
    if (!ste) {
        unemulated.writeByte(UnemulatedIo::AREA_DMA_SOUND, address, value, cycle);
        return;
    }
    countSteAccess(address, true);
    dmaWritten(dma.writeByte(offset, value, cycle, mfp, steSound.levels));
}

void StBus::writeSteWord(ymu32 address, ymu16 value, ymu64 cycle) {
    const ymu32 offset = address - SteDmaSound::IO_BASE;
    catchUpSte(cycle);
    if (offset - SteDmaSound::MICROWIRE_FIRST < Microwire::IO_SIZE) {
        countSteAccess(address, true);
        microwire.writeWord(offset - SteDmaSound::MICROWIRE_FIRST, value, cycle);
        return;
    }
    if (!ste) {
        unemulated.writeWord(UnemulatedIo::AREA_DMA_SOUND, address, value, cycle);
        return;
    }
    countSteAccess(address, true);
    dmaWritten(dma.writeWord(offset, value, cycle, mfp, steSound.levels));
}

bool StBus::romCodeRunning() const {
    return programCounter && (*programCounter & ADDRESS_MASK) - StMemory::ROM_BASE < StMemory::ROM_SIZE;
}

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
        return memory.romByte(address);  // only the reset vectors come here
    }
    if (inRange(address, StMemory::ROM_BASE, StMemory::ROM_SIZE)) return memory.romByte(address - StMemory::ROM_BASE);
    if (inRange(address, CARTRIDGE_BASE, CARTRIDGE_SIZE)) return EMPTY_CARTRIDGE_BYTE;
    if (address >= IO_BASE && supervisor) {
        if (inRange(address, YM_BASE, YmPorts::IO_BLOCK_SIZE)) return ym.readByte(address - YM_BASE);
        if (inSteSoundBlock(address)) return readSteByte(address, cycle);
        if (inRange(address, MFP_BASE, Mfp68901::IO_BLOCK_SIZE)) {
            catchUpSteBeforeMfp(address - MFP_BASE, false, cycle);  // frame-end edges up to the access reach the MFP first
            const ymu8 value = mfp.readByte(address - MFP_BASE, cycle);
            mfpAccessed();
            return value;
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
        if (inSteSoundBlock(address)) return readSteWord(address, cycle);
        if (inRange(address, MFP_BASE, Mfp68901::IO_BLOCK_SIZE)) {
            catchUpSteBeforeMfp(address - MFP_BASE, false, cycle);
            ymu32 offset = address - MFP_BASE;
            const ymu16 value = ymu16(mfp.readByte(offset, cycle) << 8 | mfp.readByte(offset + 1, cycle));
            mfpAccessed();
            return value;
        }
        UnemulatedIo::Area area = UnemulatedIo::areaOf(address);
        if (area != UnemulatedIo::AREA_COUNT) return unemulated.readWord(area, address, cycle);
    }
    refuse(address);
    return REFUSED_WORD;
}

void StBus::writeProtectedRam(ymu32 address, bool supervisor) {
    if (!supervisor && address < StMemory::SUPERVISOR_AREA_END) refuse(address);
    else ++unemulated.counts[UnemulatedIo::AREA_RESET_VECTOR_WRITE].writes;  // the ROM keeps its bytes
}

namespace {

// RAM that takes writes: from $800 up, and past the reset vectors in supervisor mode.
bool writableRam(ymu32 address, bool supervisor) {
    return address >= StMemory::SUPERVISOR_AREA_END || (supervisor && address >= StMemory::RESET_VECTOR_BYTES);
}

}  // namespace

void StBus::writeByteElsewhere(ymu32 address, ymu8 value, bool supervisor, ymu64 cycle) {
    if (address < StMemory::RAM_SIZE) {
        if (writableRam(address, supervisor)) {
            watchedRamWrite(address, cycle, memory.ramByte(address) != value);
            memory.setRamByte(address, value);
            return;
        }
        writeProtectedRam(address, supervisor);
        return;
    }
    if (address >= IO_BASE && supervisor) {
        if (inRange(address, YM_BASE, YmPorts::IO_BLOCK_SIZE)) {
            ym.writeByte(address - YM_BASE, value, cycle);
            return;
        }
        if (inSteSoundBlock(address)) {
            writeSteByte(address, value, cycle);
            return;
        }
        if (inRange(address, MFP_BASE, Mfp68901::IO_BLOCK_SIZE)) {
            catchUpSteBeforeMfp(address - MFP_BASE, true, cycle);
            mfp.writeByte(address - MFP_BASE, value, cycle);
            mfpAccessed();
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
    if (address == OsRom::OS_CALL_PORT && supervisor && romCodeRunning()) {
        osCall = value;
        endRun();
        return;
    }
    if (address < StMemory::RAM_SIZE) {
        if (writableRam(address, supervisor)) {
            watchedRamWrite(address, cycle, memory.alignedRamWord(address) != value);
            memory.setAlignedRamWord(address, value);
            return;
        }
        writeProtectedRam(address, supervisor);
        return;
    }
    if (address >= IO_BASE && supervisor) {
        if (inRange(address, YM_BASE, YmPorts::IO_BLOCK_SIZE)) {
            ym.writeWord(address - YM_BASE, value, cycle);
            return;
        }
        // The MFP sits on the lower byte: a word reaches the odd register.
        if (inSteSoundBlock(address)) {
            writeSteWord(address, value, cycle);
            return;
        }
        if (inRange(address, MFP_BASE, Mfp68901::IO_BLOCK_SIZE)) {
            catchUpSteBeforeMfp(address - MFP_BASE + 1, true, cycle);
            mfp.writeByte(address - MFP_BASE + 1, ymu8(value), cycle);
            mfpAccessed();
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
        int vector = mfp.acknowledgeInterrupt(cycle);
        acknowledged();
        return vector < 0 ? SPURIOUS_INTERRUPT_VECTOR : vector;
    }
    if (level == VBL_LEVEL) {
        vblRequested = false;
        acknowledged();  // the level falls
        return AUTOVECTOR;
    }
    if (level == HBL_LEVEL) return AUTOVECTOR;
    return SPURIOUS_INTERRUPT_VECTOR;
}

void StBus::resetDevices() {
    mfpTouched = true;
    endRun();
    vblRequested = false;
    mfp.reset();
    ym.reset();
    // The DMA stops (its line low, as the MFP's reset inputs assume); the
    // LMC1992 has no reset line and keeps its settings.
    dma.reset();
    microwire.reset();
    updateWriteWindow();
}

void StBus::mfpAccessed() {
    mfpTouched = true;
    if (!cpu || runStop == 0) {
        endRun();
        return;
    }
    // The new level reaches the CPU before its next instruction; the
    // stretch goes on unless an event now comes before its end.
    cpu->setInterruptLevel(interruptLevel());
    if (mfp.nextEventCycle() < runStop || nextSteEventCycle() < runStop) endRun();
}

void StBus::acknowledged() {
    mfpTouched = true;
    if (!cpu || runStop == 0) {
        endRun();
        return;
    }
    // An acknowledge changes no timer's mode or data, no enable and no
    // direction: the DMA's frame ends stay where they were; only a time-out
    // the MFP was brought up past may have moved its next event.
    cpu->setInterruptLevel(interruptLevel());
    if (mfp.nextEventCycle() < runStop) endRun();
}

void StBus::endRun() {
    if (cpu && !runEnding) {
        runEnding = true;
        cpu->endRunAfterThisInstruction();
    }
}
