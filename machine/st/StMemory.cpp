#include "StMemory.h"

#include <string.h>

namespace {

// Cookie ids, four characters as a big-endian long.
constexpr ymu32 cookieId(const char (&name)[5]) {
    return ymu32(ymu8(name[0])) << 24 | ymu32(ymu8(name[1])) << 16 | ymu32(ymu8(name[2])) << 8 | ymu8(name[3]);
}

// _VDO and _MCH: 0 a plain ST, $00010000 an STE. _SND: bit 0 the YM, bit 1 8-bit DMA sound.
const ymu32 MACHINE_ST = 0x00000000;
const ymu32 MACHINE_STE = 0x00010000;
const ymu32 SOUND_YM = 0x01;
const ymu32 SOUND_YM_AND_DMA = 0x03;
// TOS's key click, key repeat and bell all on.
const ymu8 CONTERM_DEFAULT = 0x07;
const ymu16 SEEKRATE_DEFAULT = 3;

}  // namespace

StMemory::StMemory()
    : ram(static_cast<ymu8*>(calloc(RAM_SIZE, 1))),
      rom(static_cast<ymu8*>(calloc(ROM_SIZE, 1))),
      writtenStart(RAM_SIZE),
      writtenEnd(0) {}

bool StMemory::loadRom(ymu32 offset, const ymu8* bytes, ymu32 size) {
    if (offset >= ROM_SIZE) return size == 0;
    ymu32 room = ROM_SIZE - offset;
    memcpy(&rom[offset], bytes, size < room ? size : room);
    return size <= room;
}

bool StMemory::loadRam(ymu32 address, const ymu8* bytes, ymu32 size) {
    if (address >= RAM_SIZE) return size == 0;
    ymu32 room = RAM_SIZE - address;
    const ymu32 copied = size < room ? size : room;
    memcpy(&ram[address], bytes, copied);
    const ymu32 end = address + copied;
    if (end > SUPERVISOR_AREA_END) {
        noteWrite(address > SUPERVISOR_AREA_END ? address : ymu32(SUPERVISOR_AREA_END));
        noteWrite(end - 1);
    }
    return size <= room;
}

void StMemory::installSystemVariables(const SystemSetup& setup) {
    memset(ram.get(), 0, SUPERVISOR_AREA_END);
    if (writtenStart < writtenEnd) {
        const ymu32 end = writtenEnd < RAM_SIZE ? writtenEnd : RAM_SIZE;
        memset(ram.get() + writtenStart, 0, end - writtenStart);
    }
    writtenStart = RAM_SIZE;
    writtenEnd = 0;
    setRamLong(ETV_TIMER, setup.returnRoutine);
    setRamWord(SEEKRATE, SEEKRATE_DEFAULT);
    setRamLong(PHYSTOP, RAM_SIZE);
    setRamLong(MEMBOT, setup.freeRamStart);
    setRamLong(MEMTOP, setup.freeRamEnd);
    setRamLong(V_BAS_AD, setup.screenBase);
    setRamWord(VBLSEM, 1);
    setRamWord(NVBLS, VBL_QUEUE_LENGTH);
    setRamLong(VBLQUEUE, VBL_QUEUE_ADDRESS);  // its entries stay 0: nothing queued
    setRamByte(CONTERM, CONTERM_DEFAULT);
    setRamLong(SYSBASE, setup.osHeader);
    setRamWord(LONGFRAME, 0);
    setRamLong(P_COOKIES, COOKIE_JAR_ADDRESS);

    // A plain ST unless asked: told they run on an STE, hundreds of tunes
    // take a DMA-sound path.
    const ymu32 machine = setup.ste ? MACHINE_STE : MACHINE_ST;
    const ymu32 cookies[][2] = {
        {cookieId("_CPU"), 0},
        {cookieId("_VDO"), machine},
        {cookieId("_MCH"), machine},
        {cookieId("_SND"), setup.ste ? SOUND_YM_AND_DMA : SOUND_YM},
        {cookieId("_FPU"), 0},
    };
    ymu32 address = COOKIE_JAR_ADDRESS;
    for (const ymu32* cookie : cookies) {
        setRamLong(address, cookie[0]);
        setRamLong(address + 4, cookie[1]);
        address += 8;
    }
    // The end marker: id 0, and the number of slots the jar has.
    setRamLong(address, 0);
    setRamLong(address + 4, COOKIE_JAR_SLOTS);
}
