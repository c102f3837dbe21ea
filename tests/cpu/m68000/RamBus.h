// A bus for the core's unit tests: 64 KiB of RAM seen through the whole
// 24-bit space, one address it can refuse, an interrupt acknowledge that
// answers a chosen vector, and a count of RESET instructions.
#ifndef CHIPTOON_TESTS_RAMBUS_H
#define CHIPTOON_TESTS_RAMBUS_H

#include <vector>

#include "M68000.h"

struct RamBus {
  std::vector<ymu8> ram = std::vector<ymu8>(65536, 0);
  ymu32 refusedAddress = 0xffffffff;  // no word address matches this one
  bool refused = false;
  int deviceVector = -1;  // what the interrupt acknowledge answers: -1 the autovector
  int acknowledgedLevel = 0;
  int resetCount = 0;  // RESET instructions seen

  void check(ymu32 address) {
    if ((address & ~1u) == refusedAddress) refused = true;
  }
  ymu16 readWord(ymu32 address, FunctionCode, ymu64) {
    check(address);
    return ymu16(ram[address & 0xffff] << 8 | ram[(address + 1) & 0xffff]);
  }
  ymu8 readByte(ymu32 address, FunctionCode, ymu64) {
    check(address);
    return ram[address & 0xffff];
  }
  void writeWord(ymu32 address, ymu16 value, FunctionCode, ymu64) {
    check(address);
    ram[address & 0xffff] = ymu8(value >> 8);
    ram[(address + 1) & 0xffff] = ymu8(value);
  }
  void writeByte(ymu32 address, ymu8 value, FunctionCode, ymu64) {
    check(address);
    ram[address & 0xffff] = value;
  }
  bool busError() {
    bool was = refused;
    refused = false;
    return was;
  }
  int acknowledgeInterrupt(int level, ymu64) {
    acknowledgedLevel = level;
    return deviceVector;
  }
  void resetDevices() { ++resetCount; }

  void poke16(ymu32 address, ymu16 value) { writeWord(address, value, FunctionCode::SupervisorData, 0); }
  void poke32(ymu32 address, ymu32 value) {
    poke16(address, ymu16(value >> 16));
    poke16(address + 2, ymu16(value));
  }
  // The two vectors RESET reads: the supervisor stack and the first instruction.
  void pokeResetVectors(ymu32 stack, ymu32 program) {
    poke32(0, stack);
    poke32(4, program);
  }
  // Stores the words one after another; returns the address after the last.
  ymu32 pokeWords(ymu32 address, const std::vector<ymu16>& words) {
    for (ymu16 word : words) {
      poke16(address, word);
      address += 2;
    }
    return address;
  }
  ymu16 peek16(ymu32 address) { return readWord(address, FunctionCode::SupervisorData, 0); }
  ymu32 peek32(ymu32 address) { return ymu32(peek16(address)) << 16 | peek16(address + 2); }
};

#endif
