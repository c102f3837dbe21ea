// The decode of every opcode of every prefix group: one `switch` of 256
// cases per group, each case a handler inlined, so that an instruction
// costs one computed jump and its handler can keep the CPU's fields in
// registers (run() hands them a copy that no bus access can alias).
// Included by Z80.h after the CPU's definition.
//
// Group 0 is the unprefixed opcodes, 1 and 2 the same after DD and FD (H,
// L and (HL) meaning IXH, IXL and (IX+d), or the IY forms); then CB, ED and
// the DD CB d op / FD CB d op forms, entered with WZ the operand's address.
// The prefixes fetch the next opcode and enter their group.
#ifndef CHIPTOON_Z80DECODE_H
#define CHIPTOON_Z80DECODE_H

#include "Z80Instructions.h"
#include "Z80PrefixedInstructions.h"

// The 256 cases of a switch on an opcode, each `CASE(opcode)`.
#define CHIPTOON_Z80_CASES_4(CASE, n) CASE(n) CASE(n + 1) CASE(n + 2) CASE(n + 3)
#define CHIPTOON_Z80_CASES_16(CASE, n) \
  CHIPTOON_Z80_CASES_4(CASE, n) CHIPTOON_Z80_CASES_4(CASE, n + 4) CHIPTOON_Z80_CASES_4(CASE, n + 8) CHIPTOON_Z80_CASES_4(CASE, n + 12)
#define CHIPTOON_Z80_CASES_64(CASE, n)                                                                \
  CHIPTOON_Z80_CASES_16(CASE, n) CHIPTOON_Z80_CASES_16(CASE, n + 16) CHIPTOON_Z80_CASES_16(CASE, n + 32) \
      CHIPTOON_Z80_CASES_16(CASE, n + 48)
#define CHIPTOON_Z80_CASES_256(CASE)                                                                \
  CHIPTOON_Z80_CASES_64(CASE, 0) CHIPTOON_Z80_CASES_64(CASE, 64) CHIPTOON_Z80_CASES_64(CASE, 128) \
      CHIPTOON_Z80_CASES_64(CASE, 192)

template <class Bus, int Index> CHIPTOON_Z80_INLINE void z80ExecuteMain(Z80& cpu, Bus& bus, ymu8 opcode);
template <class Bus, int Index> void z80ExecuteGroup(Z80& cpu, Bus& bus, ymu8 opcode);
template <class Bus> void z80ExecuteCbGroup(Z80& cpu, Bus& bus, ymu8 opcode);
template <class Bus> void z80ExecuteEdGroup(Z80& cpu, Bus& bus, ymu8 opcode);
template <class Bus> void z80ExecuteIndexedCbGroup(Z80& cpu, Bus& bus, ymu8 opcode);

template <class Bus> CHIPTOON_Z80_INLINE void z80ExecuteCb(Z80& cpu, Bus& bus, ymu8 opcode) {
  switch (opcode) {
#define CHIPTOON_Z80_CB_CASE(n) \
  case n:                       \
    z80Cb<Bus, n>(cpu, bus);    \
    break;
    CHIPTOON_Z80_CASES_256(CHIPTOON_Z80_CB_CASE)
#undef CHIPTOON_Z80_CB_CASE
  }
}

template <class Bus> CHIPTOON_Z80_INLINE void z80ExecuteEd(Z80& cpu, Bus& bus, ymu8 opcode) {
  switch (opcode) {
#define CHIPTOON_Z80_ED_CASE(n) \
  case n:                       \
    z80Ed<Bus, n>(cpu, bus);    \
    break;
    CHIPTOON_Z80_CASES_256(CHIPTOON_Z80_ED_CASE)
#undef CHIPTOON_Z80_ED_CASE
  }
}

template <class Bus> CHIPTOON_Z80_INLINE void z80ExecuteIndexedCb(Z80& cpu, Bus& bus, ymu8 opcode) {
  switch (opcode) {
#define CHIPTOON_Z80_INDEXED_CB_CASE(n) \
  case n:                               \
    z80IndexedCb<Bus, n>(cpu, bus);     \
    break;
    CHIPTOON_Z80_CASES_256(CHIPTOON_Z80_INDEXED_CB_CASE)
#undef CHIPTOON_Z80_INDEXED_CB_CASE
  }
}

// One opcode of group `Index`, the prefixes included: CB and ED fetch their
// opcode (an M1) and run it in their group, each an out-of-line function so
// that no function holds every group's handlers (which takes compilers
// minutes under the sanitizers); DD and FD fetch theirs and run it in their group, unless
// it is DD or FD again: then the first acted as a 4-T NOP and the new one's
// instruction is the next step (no interrupt comes between them). After DD
// or FD, ED runs as without them.
template <class Bus, int Opcode, int Index> CHIPTOON_Z80_INLINE void z80Execute(Z80& cpu, Bus& bus) {
  if constexpr (Opcode == 0xcb) {
    if constexpr (Index == 0) {
      z80ExecuteCbGroup<Bus>(cpu, bus, cpu.fetchOpcode(bus));
    } else {
      // DD CB d op: the displacement and the opcode are plain reads (R
      // counts only the two prefixes), then 2 internal T-states.
      const ymu16 base = Index == 1 ? cpu.ix() : cpu.iy();
      cpu.wz = ymu16(base + yms8(cpu.fetchByte(bus)));
      const ymu8 opcode = cpu.fetchByte(bus);
      cpu.idle(2);
      z80ExecuteIndexedCbGroup<Bus>(cpu, bus, opcode);
    }
  } else if constexpr (Opcode == 0xed) {
    z80ExecuteEdGroup<Bus>(cpu, bus, cpu.fetchOpcode(bus));
  } else if constexpr (Opcode == 0xdd || Opcode == 0xfd) {
    if constexpr (Index == 0) {
      z80ExecuteGroup<Bus, Opcode == 0xdd ? 1 : 2>(cpu, bus, cpu.fetchOpcode(bus));
    } else {
      cpu.pendingPrefix = ymu8(Opcode == 0xdd ? 1 : 2);
      cpu.attend();
    }
  } else {
    z80Main<Bus, Opcode, Index>(cpu, bus);
  }
}

template <class Bus, int Index> CHIPTOON_Z80_INLINE void z80ExecuteMain(Z80& cpu, Bus& bus, ymu8 opcode) {
  switch (opcode) {
#define CHIPTOON_Z80_MAIN_CASE(n)        \
  case n:                                \
    z80Execute<Bus, n, Index>(cpu, bus); \
    break;
    CHIPTOON_Z80_CASES_256(CHIPTOON_Z80_MAIN_CASE)
#undef CHIPTOON_Z80_MAIN_CASE
  }
}

// The same, as one function per group, for the paths that run one
// instruction on the CPU itself (step() and the slow path of run()).
template <class Bus, int Index> __attribute__((noinline)) void z80ExecuteGroup(Z80& cpu, Bus& bus, ymu8 opcode) {
  z80ExecuteMain<Bus, Index>(cpu, bus, opcode);
}
template <class Bus> __attribute__((noinline)) void z80ExecuteCbGroup(Z80& cpu, Bus& bus, ymu8 opcode) {
  z80ExecuteCb<Bus>(cpu, bus, opcode);
}
template <class Bus> __attribute__((noinline)) void z80ExecuteEdGroup(Z80& cpu, Bus& bus, ymu8 opcode) {
  z80ExecuteEd<Bus>(cpu, bus, opcode);
}
template <class Bus> __attribute__((noinline)) void z80ExecuteIndexedCbGroup(Z80& cpu, Bus& bus, ymu8 opcode) {
  z80ExecuteIndexedCb<Bus>(cpu, bus, opcode);
}


// The bus as the fast path holds it: a copy of a view bus (its pointer
// kept in a register), a reference to any other.
template <class Bus>
using Z80RunBus = std::conditional_t<Z80BusCopiedIntoRun<Bus>::value, Bus, Bus&>;

// Every opcode, as the literal that names its label in the fast path.
#define CHIPTOON_Z80_OPCODES(X) \
  X(0x00) X(0x01) X(0x02) X(0x03) X(0x04) X(0x05) X(0x06) X(0x07) X(0x08) X(0x09) X(0x0a) X(0x0b) X(0x0c) X(0x0d) X(0x0e) X(0x0f) \
  X(0x10) X(0x11) X(0x12) X(0x13) X(0x14) X(0x15) X(0x16) X(0x17) X(0x18) X(0x19) X(0x1a) X(0x1b) X(0x1c) X(0x1d) X(0x1e) X(0x1f) \
  X(0x20) X(0x21) X(0x22) X(0x23) X(0x24) X(0x25) X(0x26) X(0x27) X(0x28) X(0x29) X(0x2a) X(0x2b) X(0x2c) X(0x2d) X(0x2e) X(0x2f) \
  X(0x30) X(0x31) X(0x32) X(0x33) X(0x34) X(0x35) X(0x36) X(0x37) X(0x38) X(0x39) X(0x3a) X(0x3b) X(0x3c) X(0x3d) X(0x3e) X(0x3f) \
  X(0x40) X(0x41) X(0x42) X(0x43) X(0x44) X(0x45) X(0x46) X(0x47) X(0x48) X(0x49) X(0x4a) X(0x4b) X(0x4c) X(0x4d) X(0x4e) X(0x4f) \
  X(0x50) X(0x51) X(0x52) X(0x53) X(0x54) X(0x55) X(0x56) X(0x57) X(0x58) X(0x59) X(0x5a) X(0x5b) X(0x5c) X(0x5d) X(0x5e) X(0x5f) \
  X(0x60) X(0x61) X(0x62) X(0x63) X(0x64) X(0x65) X(0x66) X(0x67) X(0x68) X(0x69) X(0x6a) X(0x6b) X(0x6c) X(0x6d) X(0x6e) X(0x6f) \
  X(0x70) X(0x71) X(0x72) X(0x73) X(0x74) X(0x75) X(0x76) X(0x77) X(0x78) X(0x79) X(0x7a) X(0x7b) X(0x7c) X(0x7d) X(0x7e) X(0x7f) \
  X(0x80) X(0x81) X(0x82) X(0x83) X(0x84) X(0x85) X(0x86) X(0x87) X(0x88) X(0x89) X(0x8a) X(0x8b) X(0x8c) X(0x8d) X(0x8e) X(0x8f) \
  X(0x90) X(0x91) X(0x92) X(0x93) X(0x94) X(0x95) X(0x96) X(0x97) X(0x98) X(0x99) X(0x9a) X(0x9b) X(0x9c) X(0x9d) X(0x9e) X(0x9f) \
  X(0xa0) X(0xa1) X(0xa2) X(0xa3) X(0xa4) X(0xa5) X(0xa6) X(0xa7) X(0xa8) X(0xa9) X(0xaa) X(0xab) X(0xac) X(0xad) X(0xae) X(0xaf) \
  X(0xb0) X(0xb1) X(0xb2) X(0xb3) X(0xb4) X(0xb5) X(0xb6) X(0xb7) X(0xb8) X(0xb9) X(0xba) X(0xbb) X(0xbc) X(0xbd) X(0xbe) X(0xbf) \
  X(0xc0) X(0xc1) X(0xc2) X(0xc3) X(0xc4) X(0xc5) X(0xc6) X(0xc7) X(0xc8) X(0xc9) X(0xca) X(0xcb) X(0xcc) X(0xcd) X(0xce) X(0xcf) \
  X(0xd0) X(0xd1) X(0xd2) X(0xd3) X(0xd4) X(0xd5) X(0xd6) X(0xd7) X(0xd8) X(0xd9) X(0xda) X(0xdb) X(0xdc) X(0xdd) X(0xde) X(0xdf) \
  X(0xe0) X(0xe1) X(0xe2) X(0xe3) X(0xe4) X(0xe5) X(0xe6) X(0xe7) X(0xe8) X(0xe9) X(0xea) X(0xeb) X(0xec) X(0xed) X(0xee) X(0xef) \
  X(0xf0) X(0xf1) X(0xf2) X(0xf3) X(0xf4) X(0xf5) X(0xf6) X(0xf7) X(0xf8) X(0xf9) X(0xfa) X(0xfb) X(0xfc) X(0xfd) X(0xfe) X(0xff)

#if defined(__clang__)
// The fast path of run() under Clang, whose code generation grows with the
// product of computed jumps and their targets (minutes for the function
// below): one switch per group in a loop, on a copy of the CPU that no bus
// access can alias, stored back at the end.
template <class Bus> __attribute__((noinline)) void z80RunFastPath(Z80& self, Bus& busGiven) {
  Z80 cpu = self;
  Z80RunBus<Bus> bus(busGiven);
  while (cpu.tstates < cpu.fastPathEnd) z80ExecuteMain<Bus, 0>(cpu, bus, cpu.fetchOpcode(bus));
  self = cpu;
}
#else
// The fast path of run(): whole instructions while cpu.tstates is below
// cpu.fastPathEnd, each ending in its own computed jump to the next opcode's
// handler. It works on a copy of the CPU that no bus access can alias (so
// the fields stay in registers) and stores it back at the end.
//
// Q (what SCF and CCF read) costs nothing here: every handler is followed
// by the jump through one of two tables, the one for "F left alone" (Q = 0)
// or the one for "F written" (Q = F), chosen when the handler is compiled;
// they differ only in SCF and CCF (and the prefixes that lead to them), which
// set Q from the table they were reached by.
template <class Bus> __attribute__((noinline)) void z80RunFastPath(Z80& self, Bus& busGiven) {
  Z80 cpu = self;
  Z80RunBus<Bus> bus(busGiven);
  // A handler's address per opcode, for each group; the prefixes lead to
  // their group's fetch. `flagged` is the group's table after F was written.
#define CHIPTOON_Z80_PREFIXED(n, group, flagged)                                                               \
  n == 0xcb ? &&group##_cb                                                                                       \
  : n == 0xed ? &&prefix_ed                                                                                      \
  : n == 0xdd ? &&flagged##_dd                                                                                   \
  : n == 0xfd ? &&flagged##_fd                                                                                   \
  : n == 0x37 ? &&flagged##_0x37                                                                                 \
  : n == 0x3f ? &&flagged##_0x3f                                                                                 \
              : &&group##_##n
#define CHIPTOON_Z80_MAIN_LABEL(n) CHIPTOON_Z80_PREFIXED(n, main, main),
#define CHIPTOON_Z80_MAIN_F_LABEL(n) CHIPTOON_Z80_PREFIXED(n, main, mainF),
#define CHIPTOON_Z80_IX_LABEL(n) CHIPTOON_Z80_PREFIXED(n, ix, ix),
#define CHIPTOON_Z80_IX_F_LABEL(n) CHIPTOON_Z80_PREFIXED(n, ix, ixF),
#define CHIPTOON_Z80_IY_LABEL(n) CHIPTOON_Z80_PREFIXED(n, iy, iy),
#define CHIPTOON_Z80_IY_F_LABEL(n) CHIPTOON_Z80_PREFIXED(n, iy, iyF),
#define CHIPTOON_Z80_CB_LABEL(n) &&cb_##n,
#define CHIPTOON_Z80_ED_LABEL(n) &&ed_##n,
#define CHIPTOON_Z80_XCB_LABEL(n) &&xcb_##n,
  // One array, so that every jump finds its table from the same base.
  enum { Main, MainAfterFlags, Ix, IxAfterFlags, Iy, IyAfterFlags, Cb, Ed, IndexedCb };
  static const void* const groups[9][256] = {
      {CHIPTOON_Z80_OPCODES(CHIPTOON_Z80_MAIN_LABEL)}, {CHIPTOON_Z80_OPCODES(CHIPTOON_Z80_MAIN_F_LABEL)},
      {CHIPTOON_Z80_OPCODES(CHIPTOON_Z80_IX_LABEL)},   {CHIPTOON_Z80_OPCODES(CHIPTOON_Z80_IX_F_LABEL)},
      {CHIPTOON_Z80_OPCODES(CHIPTOON_Z80_IY_LABEL)},   {CHIPTOON_Z80_OPCODES(CHIPTOON_Z80_IY_F_LABEL)},
      {CHIPTOON_Z80_OPCODES(CHIPTOON_Z80_CB_LABEL)},   {CHIPTOON_Z80_OPCODES(CHIPTOON_Z80_ED_LABEL)},
      {CHIPTOON_Z80_OPCODES(CHIPTOON_Z80_XCB_LABEL)}};
#undef CHIPTOON_Z80_MAIN_LABEL
#undef CHIPTOON_Z80_MAIN_F_LABEL
#undef CHIPTOON_Z80_IX_LABEL
#undef CHIPTOON_Z80_IX_F_LABEL
#undef CHIPTOON_Z80_IY_LABEL
#undef CHIPTOON_Z80_IY_F_LABEL
#undef CHIPTOON_Z80_CB_LABEL
#undef CHIPTOON_Z80_ED_LABEL
#undef CHIPTOON_Z80_XCB_LABEL
#undef CHIPTOON_Z80_PREFIXED

  // After a handler: the budget, then the next opcode through the table
  // its Q selects. When the compiler cannot tell Q from the handler (never
  // with optimisation on) it is tested; a Q that is neither 0 nor F (set
  // from outside) leaves the next instruction to the slow path.
#define CHIPTOON_Z80_NEXT                                                                       \
  if (cpu.tstates >= cpu.fastPathEnd) goto done;                                              \
  if (__builtin_constant_p(cpu.q == 0) && cpu.q == 0) goto* groups[Main][cpu.fetchOpcode(bus)]; \
  if (__builtin_constant_p(cpu.q == cpu.f) && cpu.q == cpu.f)                                 \
    goto* groups[MainAfterFlags][cpu.fetchOpcode(bus)];                                          \
  goto nextByQ;

  // Where the last EI taken here without leaving ended (see main_0xfb).
  ymu64 eiEnd = ~ymu64(0);
  if (cpu.tstates >= cpu.fastPathEnd) goto done;
nextByQ:
  if (cpu.q == 0) goto* groups[Main][cpu.fetchOpcode(bus)];
  if (cpu.q == cpu.f) goto* groups[MainAfterFlags][cpu.fetchOpcode(bus)];
  cpu.attend();
  goto done;

  // (SCF and CCF reached by the plain tables read Q = 0.)
  // EI with no interrupt to wait for (INT and NMI stay as they are while
  // the fast path runs) stays on it: eiEnd notes where it ended, and the
  // exit tells the slow path an EI was last only if it was.
#define CHIPTOON_Z80_MAIN_HANDLER(n)                                           \
  main_##n : if (n == 0x37 || n == 0x3f) cpu.q = 0;                            \
  if (n == 0xfb) {                                                             \
    const ymu64 end = cpu.fastPathEnd;                                         \
    z80Main<Bus, n, 0>(cpu, bus);                                              \
    if (!cpu.interruptLine && !cpu.interruptRequested && !cpu.nmiPending) {    \
      cpu.eiJustRun = false;                                                   \
      cpu.needsAttention = false;                                              \
      cpu.fastPathEnd = end;                                                   \
      eiEnd = cpu.tstates;                                                     \
    }                                                                          \
  } else {                                                                     \
    z80Main<Bus, n, 0>(cpu, bus);                                              \
  }                                                                            \
  CHIPTOON_Z80_NEXT
#define CHIPTOON_Z80_IX_HANDLER(n)              \
  ix_##n : if (n == 0x37 || n == 0x3f) cpu.q = 0; \
  z80Main<Bus, n, 1>(cpu, bus);                  \
  CHIPTOON_Z80_NEXT
#define CHIPTOON_Z80_IY_HANDLER(n)              \
  iy_##n : if (n == 0x37 || n == 0x3f) cpu.q = 0; \
  z80Main<Bus, n, 2>(cpu, bus);                  \
  CHIPTOON_Z80_NEXT
#define CHIPTOON_Z80_CB_HANDLER(n) \
  cb_##n : z80Cb<Bus, n>(cpu, bus);  \
  CHIPTOON_Z80_NEXT
#define CHIPTOON_Z80_ED_HANDLER(n) \
  ed_##n : z80Ed<Bus, n>(cpu, bus);  \
  CHIPTOON_Z80_NEXT
#define CHIPTOON_Z80_XCB_HANDLER(n)      \
  xcb_##n : z80IndexedCb<Bus, n>(cpu, bus); \
  CHIPTOON_Z80_NEXT
  CHIPTOON_Z80_OPCODES(CHIPTOON_Z80_MAIN_HANDLER)
  CHIPTOON_Z80_OPCODES(CHIPTOON_Z80_IX_HANDLER)
  CHIPTOON_Z80_OPCODES(CHIPTOON_Z80_IY_HANDLER)
  CHIPTOON_Z80_OPCODES(CHIPTOON_Z80_CB_HANDLER)
  CHIPTOON_Z80_OPCODES(CHIPTOON_Z80_ED_HANDLER)
  CHIPTOON_Z80_OPCODES(CHIPTOON_Z80_XCB_HANDLER)
#undef CHIPTOON_Z80_MAIN_HANDLER
#undef CHIPTOON_Z80_IX_HANDLER
#undef CHIPTOON_Z80_IY_HANDLER
#undef CHIPTOON_Z80_CB_HANDLER
#undef CHIPTOON_Z80_ED_HANDLER
#undef CHIPTOON_Z80_XCB_HANDLER

  // SCF and CCF reached after F was written: Q is F.
#define CHIPTOON_Z80_AFTER_FLAGS(group, index, n) \
  group##F_##n : cpu.q = cpu.f;                    \
  z80Main<Bus, n, index>(cpu, bus);                \
  CHIPTOON_Z80_NEXT
  CHIPTOON_Z80_AFTER_FLAGS(main, 0, 0x37)
  CHIPTOON_Z80_AFTER_FLAGS(main, 0, 0x3f)
  CHIPTOON_Z80_AFTER_FLAGS(ix, 1, 0x37)
  CHIPTOON_Z80_AFTER_FLAGS(ix, 1, 0x3f)
  CHIPTOON_Z80_AFTER_FLAGS(iy, 2, 0x37)
  CHIPTOON_Z80_AFTER_FLAGS(iy, 2, 0x3f)
#undef CHIPTOON_Z80_AFTER_FLAGS

  // The prefixes, as z80Execute has them; DD and FD keep the table of the
  // instruction before them.
main_cb:
  goto* groups[Cb][cpu.fetchOpcode(bus)];
prefix_ed:
  goto* groups[Ed][cpu.fetchOpcode(bus)];
main_dd:
  goto* groups[Ix][cpu.fetchOpcode(bus)];
mainF_dd:
  goto* groups[IxAfterFlags][cpu.fetchOpcode(bus)];
main_fd:
  goto* groups[Iy][cpu.fetchOpcode(bus)];
mainF_fd:
  goto* groups[IyAfterFlags][cpu.fetchOpcode(bus)];
ix_cb:
  cpu.wz = ymu16(cpu.ix() + yms8(cpu.fetchByte(bus)));
  goto indexed_cb;
iy_cb:
  cpu.wz = ymu16(cpu.iy() + yms8(cpu.fetchByte(bus)));
indexed_cb : {
  const ymu8 opcode = cpu.fetchByte(bus);
  cpu.idle(2);
  goto* groups[IndexedCb][opcode];
}
  // A DD or FD after another: the first acted as a 4-T NOP, Q as the
  // table it came by says.
ix_dd:
iy_dd:
  cpu.q = 0;
  cpu.pendingPrefix = 1;
  cpu.attend();
  goto done;
ixF_dd:
iyF_dd:
  cpu.q = cpu.f;
  cpu.pendingPrefix = 1;
  cpu.attend();
  goto done;
ix_fd:
iy_fd:
  cpu.q = 0;
  cpu.pendingPrefix = 2;
  cpu.attend();
  goto done;
ixF_fd:
iyF_fd:
  cpu.q = cpu.f;
  cpu.pendingPrefix = 2;
  cpu.attend();
  goto done;
#undef CHIPTOON_Z80_NEXT
done:
  if (cpu.tstates == eiEnd) {
    cpu.eiJustRun = true;
    cpu.attend();
  }
  self = cpu;
}
#endif

#undef CHIPTOON_Z80_OPCODES
#undef CHIPTOON_Z80_CASES_256
#undef CHIPTOON_Z80_CASES_64
#undef CHIPTOON_Z80_CASES_16
#undef CHIPTOON_Z80_CASES_4

#endif
