// The 68000 core on a random start state and random memory, for a bounded
// number of clock cycles: whatever the bytes, no crash, no undefined
// behaviour, and every run ends within its budget.
//
// Input: 72 bytes of registers (d0-d7, a0-a7, usp, big-endian), 2 of SR,
// 4 of pc, 1 of interrupt-level changes, then the memory image from
// address 0 (the exception vectors first). Memory is 64 KiB mirrored over
// the 16 MiB bus; the top 1 MiB (the Atari ST's I/O and ROM) answers with
// bus errors, so that path runs too.
//
// One input's work: BUDGET_CYCLES of the CPU (a few thousand instructions
// at most, one exception entry at a time), whatever the bytes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "M68000.h"

namespace {

const ymu32 BUDGET_CYCLES = 20000;
const int SLICES = 8;

struct FuzzBus {
    enum : ymu32 { SIZE = 0x10000, MASK = SIZE - 1, REFUSED_FROM = 0xF00000 };
    ymu8 bytes[SIZE];
    bool refused;
    int resets;

    bool accept(ymu32 address) {
        refused = address >= REFUSED_FROM;
        return !refused;
    }
    ymu16 readWord(ymu32 address, FunctionCode, ymu64) {
        if (!accept(address)) return 0xFFFF;
        return ymu16(bytes[address & MASK] << 8 | bytes[(address + 1) & MASK]);
    }
    ymu8 readByte(ymu32 address, FunctionCode, ymu64) { return accept(address) ? bytes[address & MASK] : 0xFF; }
    void writeWord(ymu32 address, ymu16 value, FunctionCode, ymu64) {
        if (!accept(address)) return;
        bytes[address & MASK] = ymu8(value >> 8);
        bytes[(address + 1) & MASK] = ymu8(value);
    }
    void writeByte(ymu32 address, ymu8 value, FunctionCode, ymu64) {
        if (accept(address)) bytes[address & MASK] = value;
    }
    bool busError() {
        bool was = refused;
        refused = false;
        return was;
    }
    int acknowledgeInterrupt(int level, ymu64) { return level == 6 ? 64 + (bytes[0x40] & 15) : -1; }
    void resetDevices() { resets++; }
};

ymu32 bigEndian32(const uint8_t* p) { return ymu32(p[0]) << 24 | ymu32(p[1]) << 16 | ymu32(p[2]) << 8 | p[3]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t HEADER = 17 * 4 + 2 + 4 + 1;
    if (size < HEADER) return 0;
    static thread_local FuzzBus bus;
    memset(&bus, 0, sizeof bus);
    memcpy(bus.bytes, data + HEADER, size - HEADER < FuzzBus::SIZE ? size - HEADER : FuzzBus::SIZE);

    M68000 cpu;
    for (int i = 0; i < 8; i++) cpu.d[i] = bigEndian32(data + 4 * i);
    for (int i = 0; i < 8; i++) cpu.a[i] = bigEndian32(data + 32 + 4 * i);
    const ymu16 sr = ymu16(data[68] << 8 | data[69]);
    cpu.sr = ymu16(sr & StatusFlag::Implemented);
    if (cpu.supervisor()) cpu.usp = bigEndian32(data + 64);
    else cpu.ssp = bigEndian32(data + 64);
    cpu.pc = bigEndian32(data + 70);
    cpu.fillQueue(bus);
    if (cpu.faulted()) cpu.enterFaultException(bus);
    const ymu8 levels = data[74];

    for (int slice = 0; slice < SLICES; slice++) {
        // Two bits of the level byte per pair of slices: an interrupt
        // source that comes and goes.
        cpu.setInterruptLevel((levels >> (slice & 6)) & 1 ? ((levels >> 4) & 7) : 0);
        const ymu64 before = cpu.cycles;
        const ymu32 used = cpu.run(bus, BUDGET_CYCLES / SLICES);
        // A run ends within one instruction (at most a few hundred cycles,
        // or a whole exception) past its budget, and counts what it used.
        if (used < BUDGET_CYCLES / SLICES || used > BUDGET_CYCLES / SLICES + 1000 || cpu.cycles - before != used) abort();
    }
    return 0;
}
