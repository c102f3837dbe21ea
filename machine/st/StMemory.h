// The Atari ST's memory: 4 MiB of RAM, the operating system's ROM at
// $E00000 whose first 8 bytes (the reset vectors) also show at address 0,
// and the system variables and cookie jar that replay code reads.
#ifndef CHIPTOON_STMEMORY_H
#define CHIPTOON_STMEMORY_H

#include <stdlib.h>
#include <string.h>

#include <memory>

#include "ymTypes.h"

// Addresses of the system variables (TOS's names) that tunes read or write.
enum SystemVariable : ymu32 {
    ETV_TIMER = 0x400,    // long: routine TOS calls at 50 Hz from Timer C
    CONTERM = 0x484,      // byte: key click, key repeat, bell
    SEEKRATE = 0x440,     // word
    PHYSTOP = 0x42E,      // long: end of RAM
    MEMBOT = 0x432,       // long: free RAM bounds
    MEMTOP = 0x436,
    V_BAS_AD = 0x44E,     // long: screen base
    VBLSEM = 0x452,       // word: VBL queue runs while above 0
    NVBLS = 0x454,        // word: VBL queue length
    VBLQUEUE = 0x456,     // long: pointer to the VBL queue
    VBCLOCK = 0x462,      // long: VBLs with the queue run
    FRCLOCK = 0x466,      // long: every VBL
    HZ_200 = 0x4BA,       // long: 200 Hz Timer C ticks
    SYSBASE = 0x4F2,      // long: the ROM's OS header
    LONGFRAME = 0x59E,    // word: 0 on a 68000 (short exception frames)
    P_COOKIES = 0x5A0,    // long: the cookie jar
};

// What the system variables and the cookie jar say about the machine.
struct SystemSetup {
    ymu32 screenBase;
    ymu32 freeRamStart;   // _membot
    ymu32 freeRamEnd;     // _memtop
    ymu32 osHeader;       // _sysbase
    ymu32 returnRoutine;  // an rts for etv_timer to point at
    bool ste;             // the cookie jar claims an STE with DMA sound, not a plain ST
};

// A 16-bit word as stored big-endian, turned into the host's order (and back: the swap is its own inverse).
inline ymu16 fromBigEndian(ymu16 stored) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return stored;
#else
    return ymu16(stored << 8 | stored >> 8);
#endif
}

struct StMemory {
    enum : ymu32 {
        RAM_SIZE = 0x400000,
        RAM_MASK = RAM_SIZE - 1,
        ROM_BASE = 0xE00000,
        ROM_SIZE = 0x40000,
        ROM_MASK = ROM_SIZE - 1,
        RESET_VECTOR_BYTES = 8,
        SUPERVISOR_AREA_END = 0x800,  // user-mode accesses below refused
        WRITTEN_BLOCK = 0x1000,       // noteWrittenBlock's step
        // The OS's own tables, in the protected area above the system
        // variables: tunes use $200-$3FF and everything from $800 up.
        VBL_QUEUE_ADDRESS = 0x5C0,
        VBL_QUEUE_LENGTH = 8,
        COOKIE_JAR_ADDRESS = 0x600,
        COOKIE_JAR_SLOTS = 8,
    };

    struct FreeBytes {
        void operator()(ymu8* bytes) const { free(bytes); }
    };
    // From calloc, so that the pages a tune never touches are never
    // written (a fresh machine per track start costs what the tune uses);
    // null when memory ran out (allocated() says so).
    std::unique_ptr<ymu8[], FreeBytes> ram;  // RAM_SIZE bytes
    std::unique_ptr<ymu8[], FreeBytes> rom;  // ROM_SIZE bytes at ROM_BASE
    // The span written from SUPERVISOR_AREA_END up since RAM was last all
    // zeros (empty while writtenEnd <= writtenStart): a clear touches only
    // it, so starting a tune again costs what the last one wrote.
    ymu32 writtenStart;
    ymu32 writtenEnd;

    StMemory();

    bool allocated() const { return ram && rom; }
    // Widens the written span to a write of up to 2 bytes at address.
    void noteWrite(ymu32 address) {
        if (address < SUPERVISOR_AREA_END) return;
        if (address < writtenStart) writtenStart = address;
        if (address + 2 > writtenEnd) writtenEnd = address + 2;
    }

    // Widens the written span to the whole WRITTEN_BLOCK around address (not
    // below SUPERVISOR_AREA_END), so that the bus's unnoted writes
    // (storeRamByte) cover a tune's memory after a few first writes.
    void noteWrittenBlock(ymu32 address) {
        const ymu32 first = address & ~(WRITTEN_BLOCK - 1);
        noteWrite(first < SUPERVISOR_AREA_END ? ymu32(SUPERVISOR_AREA_END) : first);
        noteWrite((first | (WRITTEN_BLOCK - 1)) - 1);
    }

    // Copies bytes into the ROM at offset, cut at its end; false if they did not fit.
    bool loadRom(ymu32 offset, const ymu8* bytes, ymu32 size);
    // Copies bytes into RAM at address, cut at its end; false if they did not fit.
    bool loadRam(ymu32 address, const ymu8* bytes, ymu32 size);
    // Clears RAM and writes the system variables, the empty VBL queue and the cookie jar.
    void installSystemVariables(const SystemSetup& setup);

    // Big-endian RAM access. The bus checks its addresses; anything else
    // wraps inside the 4 MiB rather than reading past them.
    ymu8 ramByte(ymu32 address) const { return ram[address & RAM_MASK]; }
    ymu16 ramWord(ymu32 address) const { return ymu16(ramByte(address) << 8 | ramByte(address + 1)); }
    ymu32 ramLong(ymu32 address) const { return ymu32(ramWord(address)) << 16 | ramWord(address + 2); }
    void setRamByte(ymu32 address, ymu8 value) {
        ram[address & RAM_MASK] = value;
        noteWrite(address & RAM_MASK);
    }
    void setRamWord(ymu32 address, ymu16 value) {
        setRamByte(address, ymu8(value >> 8));
        setRamByte(address + 1, ymu8(value));
    }
    void setRamLong(ymu32 address, ymu32 value) {
        setRamWord(address, ymu16(value >> 16));
        setRamWord(address + 2, ymu16(value));
    }
    // The bus's writes inside the written span, which need no note.
    void storeRamByte(ymu32 address, ymu8 value) { ram[address & RAM_MASK] = value; }
    void storeAlignedRamWord(ymu32 address, ymu16 value) {
        const ymu16 word = fromBigEndian(value);
        memcpy(ram.get() + address, &word, sizeof word);
    }
    // The bus's path for an even address below RAM_SIZE (it checks both):
    // one host load or store, big-endian on any host.
    ymu16 alignedRamWord(ymu32 address) const {
        ymu16 word;
        memcpy(&word, ram.get() + address, sizeof word);
        return fromBigEndian(word);
    }
    void setAlignedRamWord(ymu32 address, ymu16 value) {
        const ymu16 word = fromBigEndian(value);
        memcpy(ram.get() + address, &word, sizeof word);
        noteWrite(address);
    }
    // ROM access at an offset from ROM_BASE, wrapping inside the ROM.
    ymu8 romByte(ymu32 offset) const { return rom[offset & ROM_MASK]; }
    ymu16 romWord(ymu32 offset) const { return ymu16(romByte(offset) << 8 | romByte(offset + 1)); }
    // An even offset below ROM_SIZE (the bus checks both): one host load.
    ymu16 alignedRomWord(ymu32 offset) const {
        ymu16 word;
        memcpy(&word, rom.get() + offset, sizeof word);
        return fromBigEndian(word);
    }
};

#endif
