#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "StBus.h"

namespace {

// The function codes the 68000 puts out, as the CPU declares them.
enum class FunctionCode : ymu8 { UserData = 1, UserProgram = 2, SupervisorData = 5, SupervisorProgram = 6 };
const FunctionCode USER = FunctionCode::UserData;
const FunctionCode SUPERVISOR = FunctionCode::SupervisorData;

enum Access { READ_BYTE, READ_WORD, WRITE_BYTE, WRITE_WORD };

// Makes one access and says whether the bus refused it.
bool refuses(StBus& bus, ymu32 address, FunctionCode fc, Access access) {
    switch (access) {
        case READ_BYTE: bus.readByte(address, fc, 0); break;
        case READ_WORD: bus.readWord(address, fc, 0); break;
        case WRITE_BYTE: bus.writeByte(address, 0, fc, 0); break;
        case WRITE_WORD: bus.writeWord(address, 0, fc, 0); break;
    }
    return bus.busError();
}

struct MapCase {
    ymu32 address;
    bool userRead, userWrite, supervisorRead, supervisorWrite;  // true: refused
};

// The memory map's refusals, for each access in each mode.
TEST(StBus, TheMemoryMapRefusesWhatTheStRefuses) {
    const MapCase cases[] = {
        {0x000000, true, true, false, false},    // reset vectors: readable, writes ignored
        {0x000008, true, true, false, false},    // exception vectors
        {0x0005A0, true, true, false, false},    // system variables
        {0x0007FE, true, true, false, false},
        {0x000800, false, false, false, false},  // user RAM
        {0x3FFFFE, false, false, false, false},  // last word of 4 MiB
        {0x400000, true, true, true, true},      // past the RAM
        {0xDFFFFE, true, true, true, true},
        {0xE00000, false, true, false, true},    // OS ROM: read only
        {0xE3FFFE, false, true, false, true},
        {0xE40000, true, true, true, true},
        {0xFA0000, false, true, false, true},    // cartridge port
        {0xFC0000, true, true, true, true},      // the ROM of TOS 1.04 and older: not fitted
        {0xFF0000, true, true, true, true},
        {0xFF8000, true, true, false, false},    // memory controller
        {0xFF8100, true, true, true, true},
        {0xFF820A, true, true, false, false},    // video sync
        {0xFF8604, true, true, false, false},    // floppy DMA
        {0xFF8800, true, true, false, false},    // YM2149
        {0xFF88FE, true, true, false, false},
        {0xFF8900, true, true, false, false},    // DMA sound
        {0xFF8924, true, true, false, false},    // microwire mask
        {0xFF8930, true, true, true, true},      // Falcon crossbar: not on an ST
        {0xFF8A00, true, true, true, true},      // blitter: not on a plain ST
        {0xFFFA00, true, true, false, false},    // MFP
        {0xFFFA3E, true, true, false, false},
        {0xFFFA40, true, true, true, true},
        {0xFFFC00, true, true, false, false},    // keyboard ACIA
        {0xFFFC06, true, true, false, false},    // MIDI ACIA
        {0xFFFC08, true, true, true, true},
        {0xFFFE00, true, true, true, true},
    };
    for (const MapCase& c : cases)
        for (Access access : {READ_BYTE, READ_WORD, WRITE_BYTE, WRITE_WORD}) {
            StBus bus;
            bool write = access == WRITE_BYTE || access == WRITE_WORD;
            EXPECT_EQ(refuses(bus, c.address, USER, access), write ? c.userWrite : c.userRead)
                << std::hex << "user, address " << c.address << " access " << access;
            EXPECT_EQ(refuses(bus, c.address, SUPERVISOR, access), write ? c.supervisorWrite : c.supervisorRead)
                << std::hex << "supervisor, address " << c.address << " access " << access;
            EXPECT_FALSE(bus.busError()) << "busError answers once";
        }
}

// Every address of the I/O area, in every access: only the blocks of the
// devices answer (YM 256 bytes, MFP 64, video 256, memory controller 2,
// floppy DMA 16, ACIAs 8, and DMA sound 34 with the microwire 4 on an ST,
// the STE's sound block of 64 on an STE), and a refused read gives all ones.
TEST(StBus, OnlyTheDeviceBlocksOfTheIoAreaAnswer) {
    for (bool ste : {false, true}) {
        SCOPED_TRACE(ste ? "STE" : "ST");
        StBus bus;
        bus.ste = ste;
        const ymu32 answeringBytes = 256 + 64 + 256 + 2 + 16 + 8 + (ste ? 64 : 34 + 4);
        ymu32 answeredByteReads = 0, answeredByteWrites = 0, answeredWordReads = 0, answeredWordWrites = 0;
        for (ymu32 address = StBus::IO_BASE; address <= 0xFFFFFF; ++address) {
            ymu8 byte = bus.readByte(address, SUPERVISOR, address);
            if (!bus.busError()) ++answeredByteReads;
            else ASSERT_EQ(byte, 0xFF) << std::hex << address;
            bus.writeByte(address, 0, SUPERVISOR, address);
            if (!bus.busError()) ++answeredByteWrites;
            if (address & 1) continue;
            ymu16 word = bus.readWord(address, SUPERVISOR, address);
            if (!bus.busError()) answeredWordReads += 2;
            else ASSERT_EQ(word, 0xFFFF) << std::hex << address;
            bus.writeWord(address, 0, SUPERVISOR, address);
            if (!bus.busError()) answeredWordWrites += 2;
        }
        EXPECT_EQ(answeredByteReads, answeringBytes);
        EXPECT_EQ(answeredByteWrites, answeringBytes);
        EXPECT_EQ(answeredWordReads, answeringBytes);
        EXPECT_EQ(answeredWordWrites, answeringBytes);
    }
}

TEST(StBus, ARefusedAccessReadsAllOnesWritesNothingAndIsRecorded) {
    StBus bus;
    EXPECT_EQ(bus.readWord(0x500000, SUPERVISOR, 0), 0xFFFF);
    EXPECT_EQ(bus.readByte(0x000400, USER, 0), 0xFF);
    bus.writeWord(0x000400, 0x1234, USER, 0);
    EXPECT_EQ(bus.readWord(0x000400, SUPERVISOR, 0), 0x0000);
    bus.writeByte(0xE00010, 0x55, SUPERVISOR, 0);
    EXPECT_EQ(bus.readByte(0xE00010, SUPERVISOR, 0), 0x00);
    EXPECT_EQ(bus.busErrorCount, 4u);
    EXPECT_EQ(bus.lastBusErrorAddress, 0xE00010u);
}

// The 68000 drives 24 address lines: $FFFF8800, $00FF8800 and $8800.w sign-extended are one address.
TEST(StBus, OnlyTwentyFourAddressLinesCount) {
    StBus bus;
    bus.writeByte(0xFFFF8800, 7, SUPERVISOR, 0);
    bus.writeByte(0x00FF8802, 0x3F, SUPERVISOR, 0);
    EXPECT_EQ(bus.ym.registers[7], 0x3F);
    bus.writeWord(0x81000800, 0xBEEF, SUPERVISOR, 0);
    EXPECT_EQ(bus.readWord(0x000800, USER, 0), 0xBEEF);
}

TEST(StBus, RamHoldsBytesAndWordsBigEndianInEveryMode) {
    StBus bus;
    bus.writeWord(0x1000, 0x1234, USER, 0);
    bus.writeByte(0x1003, 0x56, FunctionCode::UserProgram, 0);
    EXPECT_EQ(bus.readByte(0x1000, SUPERVISOR, 0), 0x12);
    EXPECT_EQ(bus.readByte(0x1001, FunctionCode::SupervisorProgram, 0), 0x34);
    EXPECT_EQ(bus.readWord(0x1002, USER, 0), 0x0056);
    bus.writeWord(0x200, 0x4E75, SUPERVISOR, 0);  // code copied to low memory
    EXPECT_EQ(bus.readWord(0x200, FunctionCode::SupervisorProgram, 0), 0x4E75);
    EXPECT_EQ(bus.memory.ramWord(0x200), 0x4E75);
}

// Addresses 0-7 read the ROM's first 8 bytes; writes there leave them and are counted.
TEST(StBus, TheFirstEightBytesReadTheRomResetVectors) {
    StBus bus;
    const ymu8 romStart[8] = {0x60, 0x2E, 0x01, 0x06, 0x00, 0xE0, 0x00, 0x30};
    ASSERT_TRUE(bus.memory.loadRom(0, romStart, 8));
    for (ymu32 address = 0; address < 8; ++address)
        EXPECT_EQ(bus.readByte(address, SUPERVISOR, 0), romStart[address]) << "address " << address;
    EXPECT_EQ(bus.readWord(4, SUPERVISOR, 0), 0x00E0);
    EXPECT_EQ(bus.readWord(0xE00006, USER, 0), 0x0030);
    bus.writeWord(0, 0x1111, SUPERVISOR, 0);
    bus.writeByte(7, 0x22, SUPERVISOR, 0);
    EXPECT_FALSE(bus.busError());
    EXPECT_EQ(bus.readWord(0, SUPERVISOR, 0), 0x602E);
    EXPECT_EQ(bus.readByte(7, SUPERVISOR, 0), 0x30);
    EXPECT_EQ(bus.unemulated.counts[UnemulatedIo::AREA_RESET_VECTOR_WRITE].writes, 2u);
    bus.writeWord(8, 0x0000, SUPERVISOR, 0);
    bus.writeWord(10, 0x0400, SUPERVISOR, 0);
    EXPECT_EQ(bus.readWord(10, SUPERVISOR, 0), 0x0400);
}

TEST(StBus, LoadingCutsAtTheEndAndSaysSo) {
    StBus bus;
    ymu8 bytes[16];
    memset(bytes, 0xAB, sizeof bytes);
    EXPECT_TRUE(bus.memory.loadRam(StMemory::RAM_SIZE - 16, bytes, 16));
    EXPECT_FALSE(bus.memory.loadRam(StMemory::RAM_SIZE - 8, bytes, 16));
    EXPECT_EQ(bus.memory.ramByte(StMemory::RAM_SIZE - 1), 0xAB);
    EXPECT_FALSE(bus.memory.loadRam(StMemory::RAM_SIZE, bytes, 1));
    // Direct access past the end wraps to the start instead of leaving the RAM.
    bus.memory.setRamByte(0, 0x5C);
    EXPECT_EQ(bus.memory.ramWord(StMemory::RAM_SIZE - 1), 0xAB5C);
    bus.memory.setRamWord(StMemory::RAM_SIZE + 2, 0x1234);
    EXPECT_EQ(bus.memory.ramWord(2), 0x1234);
    EXPECT_FALSE(bus.memory.loadRom(StMemory::ROM_SIZE - 4, bytes, 16));
    EXPECT_TRUE(bus.memory.loadRom(StMemory::ROM_SIZE, bytes, 0));
}

// The classic YM idioms through the bus: a long write is two word writes;
// movep and byte writes reach the mirrors; register read-back.
TEST(StBus, TheYmPortsAnswerAtTheirAddressesAndMirrors) {
    StBus bus;
    bus.writeWord(0xFF8800, 0x0800, SUPERVISOR, 100);  // move.l #$08000F00,$FF8800
    bus.writeWord(0xFF8802, 0x0F00, SUPERVISOR, 104);
    bus.writeByte(0xFF8804, 9, SUPERVISOR, 120);      // movep.l d0,0(a0) with a0 = $FF8804
    bus.writeByte(0xFF8806, 0x0E, SUPERVISOR, 124);
    bus.writeByte(0xFF8801, 7, SUPERVISOR, 130);      // the odd shadows
    bus.writeByte(0xFF8803, 0x38, SUPERVISOR, 134);
    ASSERT_EQ(bus.ym.writes.size(), 3u);
    EXPECT_EQ(bus.ym.writes[0].cycle, 104u);
    EXPECT_EQ(bus.ym.writes[0].reg, 8);
    EXPECT_EQ(bus.ym.writes[0].value, 0x0F);
    EXPECT_EQ(bus.ym.writes[1].reg, 9);
    EXPECT_EQ(bus.ym.writes[2].reg, 7);
    bus.writeByte(0xFF8800, 9, SUPERVISOR, 140);
    EXPECT_EQ(bus.readByte(0xFF8800, SUPERVISOR, 144), 0x0E);
    EXPECT_EQ(bus.readWord(0xFF8840, SUPERVISOR, 144), 0x0EFF);
    EXPECT_EQ(bus.readByte(0xFF8802, SUPERVISOR, 144), 0xFF);
}

// The MFP on the lower byte: words and longs at even addresses reach the odd registers.
TEST(StBus, WordAccessesReachTheMfpThroughTheLowerByte) {
    StBus bus;
    bus.writeWord(0xFFFA06, 0xAA1E, SUPERVISOR, 0);  // move.l #$001E0064,$FFFA06
    bus.writeWord(0xFFFA08, 0x0064, SUPERVISOR, 0);
    EXPECT_EQ(bus.mfp.registerValue(Mfp68901::IERA), 0x1E);
    EXPECT_EQ(bus.mfp.registerValue(Mfp68901::IERB), 0x64);
    EXPECT_EQ(bus.readWord(0xFFFA06, SUPERVISOR, 0), 0x001E);
    EXPECT_EQ(bus.readByte(0xFFFA09, SUPERVISOR, 0), 0x64);
    EXPECT_EQ(bus.readByte(0xFFFA08, SUPERVISOR, 0), 0x00);
    bus.writeByte(0xFFFA17, 0x48, SUPERVISOR, 0);
    EXPECT_EQ(bus.readByte(0xFFFA17, SUPERVISOR, 0), 0x48);
}

// The machine learns after each instruction whether the MFP's request may have changed.
TEST(StBus, EveryMfpAccessAndNothingElseMarksTheMfpTouched) {
    StBus bus;
    bus.writeWord(0x1000, 1, SUPERVISOR, 0);
    bus.readByte(0xFF8800, SUPERVISOR, 0);
    bus.readByte(0xFF820A, SUPERVISOR, 0);
    EXPECT_FALSE(bus.mfpTouched);
    const ymu32 mfpAddresses[] = {0xFFFA13, 0xFFFA12, 0xFFFA00, 0xFFFA3F};
    for (ymu32 address : mfpAddresses)
        for (Access access : {READ_BYTE, READ_WORD, WRITE_BYTE, WRITE_WORD}) {
            bus.mfpTouched = false;
            refuses(bus, address, SUPERVISOR, access);
            EXPECT_TRUE(bus.mfpTouched) << std::hex << "address " << address << " access " << access;
        }
    bus.mfpTouched = false;
    bus.acknowledgeInterrupt(6, 0);
    EXPECT_TRUE(bus.mfpTouched);
}

TEST(StBus, AcknowledgeAnswersWithTheMfpVectorTheAutovectorOrTheSpuriousInterrupt) {
    StBus bus;
    EXPECT_EQ(bus.acknowledgeInterrupt(6, 0), StBus::SPURIOUS_INTERRUPT_VECTOR);
    EXPECT_EQ(bus.acknowledgeInterrupt(4, 0), StBus::AUTOVECTOR);
    EXPECT_EQ(bus.acknowledgeInterrupt(2, 0), StBus::AUTOVECTOR);
    EXPECT_EQ(bus.acknowledgeInterrupt(5, 0), StBus::SPURIOUS_INTERRUPT_VECTOR);
    EXPECT_EQ(bus.interruptLevel(), 0);
    bus.writeByte(0xFFFA17, 0x40, SUPERVISOR, 0);
    bus.writeByte(0xFFFA07, 0x20, SUPERVISOR, 0);
    bus.writeByte(0xFFFA13, 0x20, SUPERVISOR, 0);
    bus.writeByte(0xFFFA1F, 1, SUPERVISOR, 0);
    bus.writeByte(0xFFFA19, 1, SUPERVISOR, 0);
    ymu64 timeOut = bus.mfp.nextEventCycle();
    bus.mfp.runUntil(timeOut);
    EXPECT_EQ(bus.interruptLevel(), 6);
    EXPECT_EQ(bus.acknowledgeInterrupt(6, timeOut), 0x4D);
    EXPECT_EQ(bus.interruptLevel(), 0);
}

TEST(StBus, ResetDevicesReturnsTheMfpAndYmToTheirResetState) {
    StBus bus;
    bus.writeByte(0xFFFA07, 0xFF, SUPERVISOR, 0);
    bus.writeByte(0xFFFA1D, 0x51, SUPERVISOR, 0);
    bus.writeByte(0xFF8800, 8, SUPERVISOR, 0);
    bus.writeByte(0xFF8802, 15, SUPERVISOR, 0);
    bus.writeWord(0x1000, 0x4E71, SUPERVISOR, 0);
    bus.resetDevices();
    EXPECT_EQ(bus.readByte(0xFFFA07, SUPERVISOR, 10), 0);
    EXPECT_EQ(bus.readByte(0xFFFA1D, SUPERVISOR, 10), 0);
    EXPECT_EQ(bus.ym.readRegister(8), 0);
    EXPECT_EQ(bus.readWord(0x1000, SUPERVISOR, 10), 0x4E71);
}

struct UnemulatedCase {
    ymu32 address;
    ymu8 written;  // written first, then read back
    ymu8 readBack;
    UnemulatedIo::Area area;
};

// The hardware that makes no sound here answers plausibly, and every access is counted in its area.
TEST(StBus, UnemulatedHardwareAnswersAndIsCountedPerArea) {
    const UnemulatedCase cases[] = {
        {0xFF8001, 0x0A, 0x0A, UnemulatedIo::AREA_MEMORY_CONFIGURATION},
        {0xFF8260, 0x01, 0x01, UnemulatedIo::AREA_VIDEO},
        {0xFF8242, 0x70, 0x70, UnemulatedIo::AREA_VIDEO},
        {0xFF8605, 0x90, 0x90, UnemulatedIo::AREA_FLOPPY_DMA},
        {0xFF8901, 0x03, 0x03, UnemulatedIo::AREA_DMA_SOUND},
        {0xFF8921, 0x81, 0x81, UnemulatedIo::AREA_DMA_SOUND},
        {0xFF8925, 0xFF, 0xFF, UnemulatedIo::AREA_MICROWIRE},
        {0xFFFC00, 0x96, 0x02, UnemulatedIo::AREA_ACIA},  // status: ready to send, nothing received
        {0xFFFC02, 0x12, 0x00, UnemulatedIo::AREA_ACIA},
        {0xFFFC05, 0x12, 0xFF, UnemulatedIo::AREA_ACIA},  // nothing on the lower byte
    };
    for (const UnemulatedCase& c : cases) {
        StBus bus;
        bus.writeByte(c.address, c.written, SUPERVISOR, 0);
        EXPECT_EQ(bus.readByte(c.address, SUPERVISOR, 0), c.readBack) << std::hex << "address " << c.address;
        EXPECT_FALSE(bus.busError());
        for (int area = 0; area < UnemulatedIo::AREA_COUNT; ++area) {
            ymu64 expected = area == c.area ? 1 : 0;
            EXPECT_EQ(bus.unemulated.counts[area].reads, expected) << std::hex << "address " << c.address << " area " << area;
            EXPECT_EQ(bus.unemulated.counts[area].writes, expected) << std::hex << "address " << c.address << " area " << area;
        }
    }
}

TEST(StBus, UnemulatedHardwareAskedOutsideItsAreaReadsTheFloatingBus) {
    UnemulatedIo io;
    EXPECT_EQ(io.readByte(UnemulatedIo::AREA_VIDEO, 0xFF8300, 0), 0xFF);
    EXPECT_EQ(io.readWord(UnemulatedIo::AREA_ACIA, 0x000000, 0), 0xFFFF);
    io.writeByte(UnemulatedIo::AREA_VIDEO, 0xFF8100, 0x12, 0);
    io.writeWord(UnemulatedIo::AREA_COUNT, 0xFF8200, 0x1234, 0);
    EXPECT_EQ(io.readByte(UnemulatedIo::AREA_COUNT, 0xFF8200, 0), 0xFF);
    EXPECT_EQ(io.video[0], 0);
    EXPECT_EQ(UnemulatedIo::areaOf(0xFF8300), UnemulatedIo::AREA_COUNT);
    EXPECT_EQ(UnemulatedIo::areaOf(0xFF82FF), UnemulatedIo::AREA_VIDEO);
}

TEST(StBus, VideoSyncReads50HzAndTheScreenBaseIsWhereTheSystemSaysIt) {
    StBus bus;
    bus.unemulated.reset(0x3F8000);
    EXPECT_EQ(bus.readByte(0xFF820A, SUPERVISOR, 0) & 0x02, 0x02);
    EXPECT_EQ(bus.readByte(0xFF8201, SUPERVISOR, 0), 0x3F);
    EXPECT_EQ(bus.readByte(0xFF8203, SUPERVISOR, 0), 0x80);
    EXPECT_EQ(bus.readWord(0xFF8240, SUPERVISOR, 0), 0x0777);
    EXPECT_EQ(bus.unemulated.counts[UnemulatedIo::AREA_VIDEO].reads, 4u);
}

// A plain ST answers the STE's sound registers as storage: no sound is
// fetched, so the DMA frame counter reads the frame start; the microwire
// shifts (its own tests: MicrowireTest.cpp) and is over after 16 us.
TEST(StBus, SteSoundRegistersOnAPlainStReadBackAsIfAtRest) {
    StBus bus;
    bus.writeByte(0xFF8903, 0x05, SUPERVISOR, 0);
    bus.writeByte(0xFF8905, 0x43, SUPERVISOR, 0);
    bus.writeByte(0xFF8907, 0x20, SUPERVISOR, 0);
    EXPECT_EQ(bus.readByte(0xFF8909, SUPERVISOR, 0), 0x05);
    EXPECT_EQ(bus.readByte(0xFF890B, SUPERVISOR, 0), 0x43);
    EXPECT_EQ(bus.readByte(0xFF890D, SUPERVISOR, 0), 0x20);
    bus.writeWord(0xFF8924, 0x07FF, SUPERVISOR, 0);
    bus.writeWord(0xFF8922, 0x04E8, SUPERVISOR, 0);
    // Read once the 16 us shift is over (TheMicrowireReadsRotatedWhileItShifts).
    EXPECT_EQ(bus.readWord(0xFF8924, SUPERVISOR, Microwire::MICROWIRE_SHIFT_CYCLES), 0x07FF);
    EXPECT_EQ(bus.readWord(0xFF8922, SUPERVISOR, Microwire::MICROWIRE_SHIFT_CYCLES), 0x0000);  // all gone out
    bus.writeByte(0xFF8901, 0x01, SUPERVISOR, 200);
    EXPECT_EQ(bus.readByte(0xFF8909, SUPERVISOR, 100000), 0x05);  // nothing plays
    EXPECT_TRUE(bus.steSound.levels.empty());
    EXPECT_TRUE(bus.steSound.commands.empty());  // no LMC1992 listens
    EXPECT_EQ(bus.unemulated.counts[UnemulatedIo::AREA_MICROWIRE].writes, 2u);
    EXPECT_EQ(bus.unemulated.counts[UnemulatedIo::AREA_DMA_SOUND].reads, 4u);
}

// Walks the cookie jar at _p_cookies: {id, value} pairs to id 0, whose value is the slot count.
ymu32 cookie(const StMemory& memory, const char* name, bool* found) {
    ymu32 id = ymu32(ymu8(name[0])) << 24 | ymu32(ymu8(name[1])) << 16 | ymu32(ymu8(name[2])) << 8 | ymu8(name[3]);
    ymu32 address = memory.ramLong(P_COOKIES);
    for (int slot = 0; slot < 64 && memory.ramLong(address); ++slot, address += 8)
        if (memory.ramLong(address) == id) {
            *found = true;
            return memory.ramLong(address + 4);
        }
    *found = false;
    return memory.ramLong(address + 4);
}

TEST(StBus, TheCookieJarClaimsAPlainStUnlessAskedForAnSte) {
    struct Case {
        bool ste;
        ymu32 machine, video, sound;
    };
    const Case cases[] = {{false, 0x00000000, 0x00000000, 1}, {true, 0x00010000, 0x00010000, 3}};
    for (const Case& c : cases) {
        StMemory memory;
        memory.installSystemVariables(SystemSetup{0x3F8000, 0x80000, 0x3F8000, 0xE00000, 0xE00100, c.ste});
        ymu32 jar = memory.ramLong(P_COOKIES);
        EXPECT_GE(jar, 0x400u);
        EXPECT_LT(jar, 0x800u);  // inside the OS's protected area, clear of $200-$3FF
        bool found = false;
        EXPECT_EQ(cookie(memory, "_MCH", &found), c.machine) << "ste " << c.ste;
        EXPECT_TRUE(found);
        EXPECT_EQ(cookie(memory, "_VDO", &found), c.video);
        EXPECT_TRUE(found);
        EXPECT_EQ(cookie(memory, "_SND", &found), c.sound);
        EXPECT_TRUE(found);
        EXPECT_EQ(cookie(memory, "_CPU", &found), 0u);
        EXPECT_TRUE(found);
        EXPECT_EQ(cookie(memory, "_AKP", &found), StMemory::COOKIE_JAR_SLOTS);
        EXPECT_FALSE(found);
    }
}

TEST(StBus, SystemVariablesHoldWhatTunesRead) {
    StMemory memory;
    memory.setRamLong(0x1000, 0xDEADBEEF);
    memory.installSystemVariables(SystemSetup{0x3F8000, 0x81234, 0x3F8000, 0xE00000, 0xE00100, false});
    EXPECT_EQ(memory.ramLong(0x1000), 0u);  // RAM starts clear
    EXPECT_EQ(memory.ramLong(PHYSTOP), 0x400000u);
    EXPECT_EQ(memory.ramByte(CONTERM), 7);
    EXPECT_EQ(memory.ramWord(LONGFRAME), 0);
    EXPECT_EQ(memory.ramLong(MEMBOT), 0x81234u);
    EXPECT_EQ(memory.ramLong(MEMTOP), 0x3F8000u);
    EXPECT_EQ(memory.ramLong(V_BAS_AD), 0x3F8000u);
    EXPECT_EQ(memory.ramLong(SYSBASE), 0xE00000u);
    EXPECT_EQ(memory.ramLong(ETV_TIMER), 0xE00100u);
    EXPECT_EQ(memory.ramWord(VBLSEM), 1);
    EXPECT_EQ(memory.ramWord(NVBLS), 8);
    ymu32 queue = memory.ramLong(VBLQUEUE);
    EXPECT_GE(queue, 0x400u);
    EXPECT_LT(queue + 4 * 8, 0x800u);
    for (ymu32 entry = 0; entry < 8; ++entry) EXPECT_EQ(memory.ramLong(queue + 4 * entry), 0u);
    EXPECT_EQ(memory.ramLong(FRCLOCK), 0u);
    EXPECT_EQ(memory.ramLong(VBCLOCK), 0u);
    EXPECT_EQ(memory.ramLong(HZ_200), 0u);
    for (ymu32 address = 0x200; address < 0x400; address += 4) EXPECT_EQ(memory.ramLong(address), 0u);
}

// The bus's usual RAM writes store without noting themselves in the span
// the clear before a tune zeros; whatever the bus wrote, bytes and words,
// alone in a block or in runs across blocks, with the DMA idle or with its
// frame splitting RAM, the clear still returns RAM to a fresh machine's.
TEST(StBus, TheClearBeforeATuneZerosEveryByteTheBusWrote) {
    const SystemSetup setup{0x3F8000, 0x80000, 0x3F8000, 0xE00000, 0xE00100, true};
    struct Write {
        ymu32 address;
        bool word;
    };
    const Write writes[] = {{0x000800, false}, {0x000801, false}, {0x000FFE, true}, {0x001000, true},
                            {0x07FFFE, true},  {0x080021, false}, {0x2FFFF0, true}, {0x3FFFFE, true},
                            {0x3FFFFF, false}, {0x1FFFFF, false}};
    for (bool dmaPlaying : {false, true}) {
        StBus bus;
        bus.ste = true;
        bus.memory.installSystemVariables(setup);
        bus.resetDevices();
        const std::vector<ymu8> fresh(bus.memory.ram.get(), bus.memory.ram.get() + StMemory::RAM_SIZE);
        if (dmaPlaying) {
            // A 16-byte frame at $080000, repeating: its window splits RAM.
            const ymu8 registers[][2] = {{0x03, 0x08}, {0x05, 0x00}, {0x07, 0x00}, {0x0F, 0x08},
                                         {0x11, 0x00}, {0x13, 0x10}, {0x01, 0x03}};
            for (const auto& r : registers) bus.writeByte(SteDmaSound::IO_BASE + r[0], r[1], SUPERVISOR, 0);
        }
        ymu64 cycle = 8;
        // Each write twice: the second finds its block in the span.
        for (int pass = 0; pass < 2; ++pass) {
            for (const Write& w : writes) {
                if (w.word) bus.writeWord(w.address, ymu16(0xA5C3 + pass), USER, cycle);
                else bus.writeByte(w.address, ymu8(0x5A + pass), USER, cycle);
                cycle += 8;
                EXPECT_EQ(w.word ? bus.readWord(w.address, USER, cycle) : bus.readByte(w.address, USER, cycle),
                          w.word ? 0xA5C3 + pass : 0x5A + pass)
                    << std::hex << w.address;
            }
        }
        // A run of bytes upward and of words downward, through several blocks.
        for (ymu32 address = 0x20000; address < 0x23800; ++address, cycle += 4) bus.writeByte(address, 0xFF, USER, cycle);
        for (ymu32 address = 0x3FF000; address > 0x3F9000; address -= 2, cycle += 4) bus.writeWord(address, 0xFFFF, USER, cycle);
        bus.memory.installSystemVariables(setup);
        bus.resetDevices();
        EXPECT_EQ(memcmp(bus.memory.ram.get(), fresh.data(), StMemory::RAM_SIZE), 0) << "DMA playing " << dmaPlaying;
    }
}

}  // namespace
