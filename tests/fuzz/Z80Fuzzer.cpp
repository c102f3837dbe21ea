// The Z80 core on a random start state and random memory, for a bounded
// number of T-states: whatever the bytes, no crash, no undefined behaviour,
// and every run ends within its budget (at most one instruction past it)
// and counts what it used.
//
// Input: 24 bytes of register pairs (AF BC DE HL AF' BC' DE' HL' IX IY SP
// PC, big-endian), I, R, a byte of latches (bit 0 IFF1, 1 IFF2, 2-3 IM, 4
// halted, 5 the EI delay), the INT schedule (a bit per slice: the line
// held), the NMI schedule (a bit per slice: an edge), the data bus byte of
// an acknowledge, 16 bytes the ports answer in turn, then the memory image
// from address 0 (the rest of the 64 KiB is 0).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "Z80.h"
#include "Z80Disassembler.h"

namespace {

const ymu32 BUDGET_TSTATES = 20000;
const int SLICES = 8;
// The longest step is a DD or FD before a repeating ED block instruction
// (the prefix's 4 T-states, then, say, CPDR's 21: the ED group runs as
// without the prefix, in the same step); DD CB d op takes 23. A run stops at
// most that far past its budget.
const ymu32 LONGEST_INSTRUCTION = 25;
const size_t PORT_BYTES = 16;
const size_t HEADER = 24 + 2 + 1 + 3 + PORT_BYTES;

struct FuzzBus {
  ymu8 memory[65536];
  ymu8 portBytes[PORT_BYTES];
  size_t nextPortByte;
  ymu8 interruptByte;

  ymu8 read(ymu16 address, ymu64) { return memory[address]; }
  void write(ymu16 address, ymu8 value, ymu64) { memory[address] = value; }
  ymu8 in(ymu16, ymu64) { return portBytes[nextPortByte++ % PORT_BYTES]; }
  void out(ymu16, ymu8 value, ymu64) { portBytes[value % PORT_BYTES] ^= value; }
  ymu8 acknowledgeInterrupt(ymu64) { return interruptByte; }
};

ymu16 bigEndian16(const uint8_t* p) { return ymu16(p[0] << 8 | p[1]); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HEADER) return 0;
  static thread_local FuzzBus bus;
  memset(&bus, 0, sizeof bus);
  memcpy(bus.memory, data + HEADER, size - HEADER < sizeof bus.memory ? size - HEADER : sizeof bus.memory);

  Z80 cpu;
  cpu.setAf(bigEndian16(data + 0));
  cpu.setBc(bigEndian16(data + 2));
  cpu.setDe(bigEndian16(data + 4));
  cpu.setHl(bigEndian16(data + 6));
  cpu.af2 = bigEndian16(data + 8);
  cpu.bc2 = bigEndian16(data + 10);
  cpu.de2 = bigEndian16(data + 12);
  cpu.hl2 = bigEndian16(data + 14);
  cpu.setIx(bigEndian16(data + 16));
  cpu.setIy(bigEndian16(data + 18));
  cpu.sp = bigEndian16(data + 20);
  cpu.pc = bigEndian16(data + 22);
  cpu.i = data[24];
  cpu.setRefresh(data[25]);
  const ymu8 latches = data[26];
  cpu.iff1 = latches & 1;
  cpu.iff2 = (latches >> 1) & 1;
  cpu.im = ymu8(((latches >> 2) & 3) % 3);
  cpu.halted = (latches >> 4) & 1;
  cpu.eiJustRun = (latches >> 5) & 1;
  const ymu8 interruptSchedule = data[27], nmiSchedule = data[28];
  bus.interruptByte = data[29];
  memcpy(bus.portBytes, data + 30, PORT_BYTES);

  for (int slice = 0; slice < SLICES; slice++) {
    cpu.setInterruptLine((interruptSchedule >> slice) & 1);
    if ((nmiSchedule >> slice) & 1) cpu.requestNmi();
    const ymu64 before = cpu.tstates;
    const ymu32 budget = BUDGET_TSTATES / SLICES;
    const ymu32 used = cpu.run(bus, budget);
    if (used < budget || used > budget + LONGEST_INSTRUCTION || cpu.tstates - before != used) abort();
    if (cpu.im > 2 || cpu.pendingPrefix > 2) abort();
    // The disassembler on the bytes at pc, up to the end of memory.
    const int available = 65536 - cpu.pc < 4 ? 65536 - cpu.pc : 4;
    const Z80Disassembly text = disassembleZ80(bus.memory + cpu.pc, available, cpu.pc);
    if (text.length < 0 || text.length > available) abort();
  }
  return 0;
}
