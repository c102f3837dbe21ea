// Instructions on registers alone: MOVEQ, EXG, SWAP, EXT.w, EXT.l, NOP.
#ifndef CHIPTOON_REGISTERINSTRUCTIONS_H
#define CHIPTOON_REGISTERINSTRUCTIONS_H

#include "M68000.h"

// Each handler finds its operands in the opcode held in cpu.ird, works on the register file
// without touching memory for data, then prefetches the next opcode. The registration at the end
// puts one handler in every table slot that differs only in register numbers or data.
template <class Bus> void moveQuick(M68000& cpu, Bus& bus) {
  // The low opcode byte is signed: 0x80 loads 0xffffff80.
  ymu32 value = ymu32(yms32(yms8(ymu8(cpu.ird))));
  cpu.d[(cpu.ird >> 9) & 7] = value;
  cpu.setLogicalFlags<4>(value);
  cpu.prefetch(bus);
}

// Kind 0: two data registers, 1: two address registers, 2: data and address.
template <class Bus, int Kind> void exchangeRegisters(M68000& cpu, Bus& bus) {
  int x = (cpu.ird >> 9) & 7, y = cpu.ird & 7;
  // With x equal to y in kinds 0 and 1, both references name one register, which keeps its value.
  // The flags are not touched.
  ymu32& first = Kind == 1 ? cpu.a[x] : cpu.d[x];
  ymu32& second = Kind == 0 ? cpu.d[y] : cpu.a[y];
  ymu32 kept = first;
  first = second;
  second = kept;
  cpu.prefetch(bus);
  cpu.idle(2);
}

template <class Bus> void swapHalves(M68000& cpu, Bus& bus) {
  ymu32& reg = cpu.d[cpu.ird & 7];
  reg = (reg << 16) | (reg >> 16);
  // N comes from the old bit 15: 0x00018000 becomes 0x80000001, negative.
  cpu.setLogicalFlags<4>(reg);
  cpu.prefetch(bus);
}

template <class Bus> void extendByteToWord(M68000& cpu, Bus& bus) {
  ymu32& reg = cpu.d[cpu.ird & 7];
  // A low byte of 0x80 gives 0xff80; the flags test this word alone.
  ymu32 value = ymu32(yms32(yms8(ymu8(reg)))) & 0xffff;
  cpu.writeDataRegister<2>(cpu.ird & 7, value);
  cpu.setLogicalFlags<2>(value);
  cpu.prefetch(bus);
}

template <class Bus> void extendWordToLong(M68000& cpu, Bus& bus) {
  ymu32& reg = cpu.d[cpu.ird & 7];
  reg = ymu32(yms32(yms16(ymu16(reg))));
  cpu.setLogicalFlags<4>(reg);
  cpu.prefetch(bus);
}

template <class Bus> void noOperation(M68000& cpu, Bus& bus) { cpu.prefetch(bus); }

template <class Bus> constexpr void registerRegisterInstructions(DecodeTable<Bus>& table) {
  for (int reg = 0; reg < 8; ++reg) {
    // The handler rereads the data byte from cpu.ird, so 256 slots share it.
    for (int data = 0; data < 256; ++data) table.handlers[0x7000 | reg << 9 | data] = &moveQuick<Bus>;
    for (int other = 0; other < 8; ++other) {
      table.handlers[0xc140 | reg << 9 | other] = &exchangeRegisters<Bus, 0>;
      table.handlers[0xc148 | reg << 9 | other] = &exchangeRegisters<Bus, 1>;
      table.handlers[0xc188 | reg << 9 | other] = &exchangeRegisters<Bus, 2>;
    }
    table.handlers[0x4840 | reg] = &swapHalves<Bus>;
    table.handlers[0x4880 | reg] = &extendByteToWord<Bus>;
    table.handlers[0x48c0 | reg] = &extendWordToLong<Bus>;
  }
  table.handlers[0x4e71] = &noOperation<Bus>;
}

#endif
