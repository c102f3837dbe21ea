/*
 * The caller gets an area from areaOf and passes it, with the full address, to the byte or word
 * accessors. These bump the area's count, then go through peek or poke, which turn the address
 * into an offset within that area. The stored bytes and the counts are the only state, and reset
 * sets both. The cycle arguments are ignored.
 */
#include "UnemulatedIo.h"

#include <string.h>

namespace {

enum : ymu32 {
    VIDEO_BASE_HIGH = 0x01, VIDEO_BASE_MIDDLE = 0x03,
    VIDEO_COUNTER_HIGH = 0x05, VIDEO_COUNTER_MIDDLE = 0x07, VIDEO_COUNTER_LOW = 0x09,
    PALETTE_ENTRY_0 = 0x40,
    // DMA sound frame start and frame counter, bits 23-16, 15-8, 7-0 at odd offsets.
    DMA_FRAME_START = 0x03, DMA_FRAME_COUNTER = 0x09,
};
// An ACIA's status with the transmit register empty and nothing received.
const ymu8 ACIA_STATUS_IDLE = 0x02;
const ymu8 FLOATING_BUS = 0xFF;

struct AreaRange {
    ymu32 base, size;
};
// Indexed by Area, so the rows must keep the enum's order. Reset-vector writes have no row, which
// is why the lookups stop before that value.
const AreaRange AREA_RANGES[UnemulatedIo::AREA_RESET_VECTOR_WRITE] = {
    {UnemulatedIo::MEMORY_CONFIGURATION_BASE, UnemulatedIo::MEMORY_CONFIGURATION_SIZE},
    {UnemulatedIo::VIDEO_BASE, UnemulatedIo::VIDEO_SIZE},
    {UnemulatedIo::FLOPPY_DMA_BASE, UnemulatedIo::FLOPPY_DMA_SIZE},
    {UnemulatedIo::DMA_SOUND_BASE, UnemulatedIo::DMA_SOUND_SIZE},
    {UnemulatedIo::MICROWIRE_BASE, UnemulatedIo::MICROWIRE_SIZE},
    {UnemulatedIo::ACIA_BASE, UnemulatedIo::ACIA_SIZE},
};

}  // namespace

UnemulatedIo::UnemulatedIo() { reset(0); }

void UnemulatedIo::reset(ymu32 screenBase) {
    memset(memoryConfiguration, 0, sizeof memoryConfiguration);
    memset(video, 0, sizeof video);
    memset(floppyDma, 0, sizeof floppyDma);
    memset(dmaSound, 0, sizeof dmaSound);
    memset(counts, 0, sizeof counts);
    // For a screen at $3F8000 the high bytes become $3F and the middle bytes $80; the low byte
    // goes only to the counter.
    video[VIDEO_BASE_HIGH] = video[VIDEO_COUNTER_HIGH] = ymu8(screenBase >> 16);
    video[VIDEO_BASE_MIDDLE] = video[VIDEO_COUNTER_MIDDLE] = ymu8(screenBase >> 8);
    video[VIDEO_COUNTER_LOW] = ymu8(screenBase);
    video[VIDEO_SYNC_OFFSET] = VIDEO_SYNC_50HZ;
    video[PALETTE_ENTRY_0] = 0x07;  // TOS's white background, $777
    video[PALETTE_ENTRY_0 + 1] = 0x77;
}

UnemulatedIo::Area UnemulatedIo::areaOf(ymu32 address) {
    // The subtraction is unsigned: an address below the base wraps to a huge value, so one
    // comparison tests both ends. $FF8925 gives $25 for DMA sound, too big for $22, then 3 for the
    // microwire, which fits.
    for (int area = 0; area < AREA_RESET_VECTOR_WRITE; ++area)
        if (address - AREA_RANGES[area].base < AREA_RANGES[area].size) return Area(area);
    return AREA_COUNT;
}

ymu8 UnemulatedIo::peek(Area area, ymu32 address) const {
    if (area >= AREA_RESET_VECTOR_WRITE) return FLOATING_BUS;
    ymu32 offset = address - AREA_RANGES[area].base;
    if (offset >= AREA_RANGES[area].size) return FLOATING_BUS;
    switch (area) {
        case AREA_MEMORY_CONFIGURATION: return offset & 1 ? memoryConfiguration[offset] : FLOATING_BUS;
        case AREA_VIDEO: return video[offset];
        case AREA_FLOPPY_DMA: return floppyDma[offset];
        // Counter offsets $09-$0E map to $03-$08: a read at $0B returns byte $05, whatever was
        // written to $0B.
        case AREA_DMA_SOUND:
            // No sound is fetched: the frame counter stays at the frame start.
            if (offset >= DMA_FRAME_COUNTER && offset < DMA_FRAME_COUNTER + 6)
                return dmaSound[offset - DMA_FRAME_COUNTER + DMA_FRAME_START];
            return dmaSound[offset];
        case AREA_ACIA:
            if (offset & 1) return FLOATING_BUS;  // the ACIAs sit on the upper byte
            // Offsets 0 and 4 read the status, 2 and 6 the data, which is 0.
            return offset & 2 ? 0 : ACIA_STATUS_IDLE;
        // The microwire has a range but no storage, so it ends here.
        default: return FLOATING_BUS;
    }
}

void UnemulatedIo::poke(Area area, ymu32 address, ymu8 value) {
    if (area >= AREA_RESET_VECTOR_WRITE) return;
    ymu32 offset = address - AREA_RANGES[area].base;
    if (offset >= AREA_RANGES[area].size) return;
    switch (area) {
        case AREA_MEMORY_CONFIGURATION: memoryConfiguration[offset] = value; break;
        case AREA_VIDEO: video[offset] = value; break;
        case AREA_FLOPPY_DMA: floppyDma[offset] = value; break;
        case AREA_DMA_SOUND: dmaSound[offset] = value; break;
        default: break;  // the ACIAs take commands that lead nowhere here
    }
}

ymu8 UnemulatedIo::readByte(Area area, ymu32 address, ymu64) {
    if (area >= AREA_COUNT) return FLOATING_BUS;
    ++counts[area].reads;
    return peek(area, address);
}

void UnemulatedIo::writeByte(Area area, ymu32 address, ymu8 value, ymu64) {
    // Reset-vector writes pass this test and are counted, though poke then drops them.
    if (area >= AREA_COUNT) return;
    ++counts[area].writes;
    poke(area, address, value);
}

ymu16 UnemulatedIo::readWord(Area area, ymu32 address, ymu64) {
    if (area >= AREA_COUNT) return ymu16(FLOATING_BUS << 8 | FLOATING_BUS);
    ++counts[area].reads;
    // Each half follows its own byte's rule: a word at $FFFC00 reads $02FF.
    return ymu16(peek(area, address) << 8 | peek(area, address + 1));
}

void UnemulatedIo::writeWord(Area area, ymu32 address, ymu16 value, ymu64) {
    if (area >= AREA_COUNT) return;
    ++counts[area].writes;
    poke(area, address, ymu8(value >> 8));
    poke(area, address + 1, ymu8(value));
}
