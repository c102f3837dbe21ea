// The tables of every opcode of every prefix group to its handler, built at
// compile time for each Bus type. Included by Z80.h after the CPU's
// definition.
//
// `main[0]` is the unprefixed group, `main[1]` and `main[2]` the same
// opcodes after DD and FD (H, L and (HL) meaning IXH, IXL and (IX+d), or the
// IY forms); `cb` and `ed` the CB and ED groups; `indexedCb[0]` and
// `indexedCb[1]` the DD CB d op and FD CB d op forms, entered with WZ the
// operand's address. The prefixes are handlers too: CB, ED, DD and FD fetch
// the next opcode and call the entry of their group.
#ifndef CHIPTOON_Z80DECODETABLE_H
#define CHIPTOON_Z80DECODETABLE_H

#include <utility>

struct Z80;

template <class Bus> using Z80Handler = void (*)(Z80&, Bus&);

template <class Bus> struct Z80DecodeTable {
  Z80Handler<Bus> main[3][256];
  Z80Handler<Bus> cb[256];
  Z80Handler<Bus> ed[256];
  Z80Handler<Bus> indexedCb[2][256];
};

#include "Z80Instructions.h"
#include "Z80PrefixedInstructions.h"

// The prefixes' handlers, declared here and defined below the table they read.
template <class Bus> void z80PrefixCb(Z80& cpu, Bus& bus);
template <class Bus> void z80PrefixEd(Z80& cpu, Bus& bus);
template <class Bus, int Index> void z80PrefixIndex(Z80& cpu, Bus& bus);
template <class Bus, int Index> void z80PrefixIndexedCb(Z80& cpu, Bus& bus);
template <class Bus, int Index> void z80PrefixAfterPrefix(Z80& cpu, Bus& bus);

template <class Bus, int Index, std::size_t... Opcodes>
constexpr void fillZ80MainGroup(Z80DecodeTable<Bus>& table, std::index_sequence<Opcodes...>) {
  ((table.main[Index][Opcodes] = &z80Main<Bus, int(Opcodes), Index>), ...);
}
template <class Bus, std::size_t... Opcodes>
constexpr void fillZ80CbAndEd(Z80DecodeTable<Bus>& table, std::index_sequence<Opcodes...>) {
  ((table.cb[Opcodes] = &z80Cb<Bus, int(Opcodes)>), ...);
  ((table.ed[Opcodes] = &z80Ed<Bus, int(Opcodes)>), ...);
  ((table.indexedCb[0][Opcodes] = &z80IndexedCb<Bus, int(Opcodes)>), ...);
  ((table.indexedCb[1][Opcodes] = &z80IndexedCb<Bus, int(Opcodes)>), ...);
}

template <class Bus> constexpr Z80DecodeTable<Bus> buildZ80DecodeTable() {
  Z80DecodeTable<Bus> table{};
  fillZ80MainGroup<Bus, 0>(table, std::make_index_sequence<256>{});
  fillZ80MainGroup<Bus, 1>(table, std::make_index_sequence<256>{});
  fillZ80MainGroup<Bus, 2>(table, std::make_index_sequence<256>{});
  fillZ80CbAndEd<Bus>(table, std::make_index_sequence<256>{});
  table.main[0][0xcb] = &z80PrefixCb<Bus>;
  table.main[0][0xed] = &z80PrefixEd<Bus>;
  table.main[0][0xdd] = &z80PrefixIndex<Bus, 1>;
  table.main[0][0xfd] = &z80PrefixIndex<Bus, 2>;
  for (int index = 1; index <= 2; ++index) {
    table.main[index][0xcb] = index == 1 ? &z80PrefixIndexedCb<Bus, 1> : &z80PrefixIndexedCb<Bus, 2>;
    // After DD or FD, ED runs as without them; another DD or FD replaces the first.
    table.main[index][0xed] = &z80PrefixEd<Bus>;
    table.main[index][0xdd] = &z80PrefixAfterPrefix<Bus, 1>;
    table.main[index][0xfd] = &z80PrefixAfterPrefix<Bus, 2>;
  }
  return table;
}

template <class Bus> inline constexpr Z80DecodeTable<Bus> z80DecodeTable = buildZ80DecodeTable<Bus>();

template <class Bus> void z80PrefixCb(Z80& cpu, Bus& bus) {
  const ymu8 opcode = cpu.fetchOpcode(bus);
  z80DecodeTable<Bus>.cb[opcode](cpu, bus);
}
template <class Bus> void z80PrefixEd(Z80& cpu, Bus& bus) {
  const ymu8 opcode = cpu.fetchOpcode(bus);
  z80DecodeTable<Bus>.ed[opcode](cpu, bus);
}
template <class Bus, int Index> void z80PrefixIndex(Z80& cpu, Bus& bus) {
  const ymu8 opcode = cpu.fetchOpcode(bus);
  z80DecodeTable<Bus>.main[Index][opcode](cpu, bus);
}
// DD CB d op: the displacement and the opcode are plain reads (R counts
// only the two prefixes), then 2 internal T-states.
template <class Bus, int Index> void z80PrefixIndexedCb(Z80& cpu, Bus& bus) {
  const ymu16 base = Index == 1 ? cpu.ix() : cpu.iy();
  cpu.wz = ymu16(base + yms8(cpu.fetchByte(bus)));
  const ymu8 opcode = cpu.fetchByte(bus);
  cpu.idle(2);
  z80DecodeTable<Bus>.indexedCb[Index - 1][opcode](cpu, bus);
}
// A DD or FD after another: the first acted as a 4-T NOP; this one's
// instruction is the next step (no interrupt comes between them).
template <class Bus, int Index> void z80PrefixAfterPrefix(Z80& cpu, Bus&) {
  cpu.pendingPrefix = ymu8(Index);
  cpu.needsAttention = true;
}

#endif
