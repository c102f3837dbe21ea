// The Atari ST hardware that replay code touches but that makes no sound
// here: the memory controller, the video registers, the floppy DMA, a plain
// ST's answers where an STE has its DMA sound, and the keyboard and MIDI
// ACIAs. Each answers with a plausible value (mostly what was written), and
// every access is counted per area, so that a player can say what a tune
// touched. The STE's sound areas are counted here on either machine; their
// devices are SteDmaSound and Microwire (the bus routes them).
#ifndef CHIPTOON_UNEMULATEDIO_H
#define CHIPTOON_UNEMULATEDIO_H

#include "ymTypes.h"

struct AccessCount {
    ymu64 reads;
    ymu64 writes;
};

struct UnemulatedIo {
    enum Area {
        AREA_MEMORY_CONFIGURATION,  // $FF8000-$FF8001
        AREA_VIDEO,                 // $FF8200-$FF82FF
        AREA_FLOPPY_DMA,            // $FF8600-$FF860F
        AREA_DMA_SOUND,             // $FF8900-$FF8921 (STE)
        AREA_MICROWIRE,             // $FF8922-$FF8925 (STE)
        AREA_ACIA,                  // $FFFC00-$FFFC07
        AREA_RESET_VECTOR_WRITE,    // writes to $000000-$000007, which read the ROM
        AREA_COUNT
    };
    enum : ymu32 {
        MEMORY_CONFIGURATION_BASE = 0xFF8000, MEMORY_CONFIGURATION_SIZE = 0x2,
        VIDEO_BASE = 0xFF8200, VIDEO_SIZE = 0x100,
        FLOPPY_DMA_BASE = 0xFF8600, FLOPPY_DMA_SIZE = 0x10,
        DMA_SOUND_BASE = 0xFF8900, DMA_SOUND_SIZE = 0x22,
        MICROWIRE_BASE = 0xFF8922, MICROWIRE_SIZE = 0x4,
        ACIA_BASE = 0xFFFC00, ACIA_SIZE = 0x8,
    };
    // The video sync register ($FF820A): bit 1 set, 50 Hz.
    enum { VIDEO_SYNC_OFFSET = 0x0A, VIDEO_SYNC_50HZ = 0x02 };

    ymu8 memoryConfiguration[MEMORY_CONFIGURATION_SIZE];
    ymu8 video[VIDEO_SIZE];
    ymu8 floppyDma[FLOPPY_DMA_SIZE];
    ymu8 dmaSound[DMA_SOUND_SIZE];
    AccessCount counts[AREA_COUNT];

    UnemulatedIo();

    // Power-on values: a colour screen at screenBase in 50 Hz low resolution,
    // DMA sound stopped. Counts are cleared.
    void reset(ymu32 screenBase);
    // The area that holds a 24-bit address, or AREA_COUNT if none does (the
    // bus then refuses the access). Reset-vector writes are the bus's to count.
    static Area areaOf(ymu32 address);
    // A byte read or write at an address of area at a CPU cycle (no area here
    // changes with time); counted.
    // An address outside the area reads the floating bus and writes nothing.
    ymu8 readByte(Area area, ymu32 address, ymu64 cycle);
    void writeByte(Area area, ymu32 address, ymu8 value, ymu64 cycle);
    // Counts a word access once, not as two bytes.
    ymu16 readWord(Area area, ymu32 address, ymu64 cycle);
    void writeWord(Area area, ymu32 address, ymu16 value, ymu64 cycle);

private:
    ymu8 peek(Area area, ymu32 address) const;
    void poke(Area area, ymu32 address, ymu8 value);
};

#endif
