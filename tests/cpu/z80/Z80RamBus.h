// 64 KiB of RAM for the Z80's unit tests: a program placed at an address,
// every access logged with the T-state it started at, an input byte, the
// data bus byte of an INT acknowledge and, in `ContendedRamBus`, wait
// states for cycles in one 16 KiB bank.
#ifndef CHIPTOON_TESTS_Z80RAMBUS_H
#define CHIPTOON_TESTS_Z80RAMBUS_H

#include <cstring>
#include <initializer_list>
#include <vector>

#include "Z80.h"

struct Z80RamBus {
  struct Access {
    char kind;  // 'r' read, 'w' write, 'i' in, 'o' out, 'a' acknowledge
    ymu16 address;
    ymu8 value;
    ymu64 tstate;
  };
  ymu8 memory[65536];
  std::vector<Access> accesses;
  ymu8 inputByte = 0xff;
  ymu8 interruptByte = 0xff;
  int acknowledges = 0;

  Z80RamBus() { std::memset(memory, 0, sizeof memory); }
  void place(ymu16 address, std::initializer_list<int> bytes) {
    for (int byte : bytes) memory[address++] = ymu8(byte);
  }
  ymu8 read(ymu16 address, ymu64 tstate) {
    accesses.push_back({'r', address, memory[address], tstate});
    return memory[address];
  }
  void write(ymu16 address, ymu8 value, ymu64 tstate) {
    accesses.push_back({'w', address, value, tstate});
    memory[address] = value;
  }
  ymu8 in(ymu16 port, ymu64 tstate) {
    accesses.push_back({'i', port, inputByte, tstate});
    return inputByte;
  }
  void out(ymu16 port, ymu8 value, ymu64 tstate) { accesses.push_back({'o', port, value, tstate}); }
  ymu8 acknowledgeInterrupt(ymu64 tstate) {
    ++acknowledges;
    accesses.push_back({'a', 0, interruptByte, tstate});
    return interruptByte;
  }
};

// Every memory cycle in 4000h-7FFFh and every I/O cycle to an even port
// waits `wait` T-states, as a machine whose video shares that memory might.
struct ContendedRamBus : Z80RamBus {
  ymu32 wait = 1;
  std::vector<Z80Cycle> contendedKinds;
  ymu32 contendedCycles(Z80Cycle kind, ymu16 address, ymu64) {
    const bool isIo = kind == Z80Cycle::In || kind == Z80Cycle::Out;
    const bool contended = isIo ? (address & 1) == 0 : (address & 0xc000) == 0x4000;
    if (!contended) return 0;
    contendedKinds.push_back(kind);
    return wait;
  }
};

#endif
