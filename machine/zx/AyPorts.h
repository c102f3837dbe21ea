// The AY-3-8910's bus side as a Z80 machine drives it: a register number
// latched by one function, the selected register written or read by
// others. It keeps the registers for reading back and logs every register
// write with its T-state; the sound is made elsewhere from that log. Which
// port addresses or control lines reach these functions is the machine's.
#ifndef CHIPTOON_AYPORTS_H
#define CHIPTOON_AYPORTS_H

#include <vector>

#include "ymTypes.h"

// One write that reached a register of the AY.
struct AyRegisterWrite {
  ymu64 tstate;  // the machine's T-state (from the start of the stub) of the I/O cycle
  ymu8 reg;
  ymu8 value;  // as written, before the chip masks unused bits
};

struct AyPorts {
  enum { REGISTER_COUNT = 16 };
  // What a read gives where no register answers: the Z80's data bus floats high.
  enum : ymu8 { FLOATING_BUS = 0xFF };

  ymu8 registers[REGISTER_COUNT];  // as written
  // The latch, kept whole: the chip answers only numbers 0-15, its mask nibble
  // being 0000 on common parts (AY.md 4), so 16 and above select nothing.
  ymu8 selected;
  std::vector<AyRegisterWrite> writes;  // in T-state order; the engine drains it

  AyPorts();

  // All registers 0 and register 0 selected (AY.md 2, step 6); the log is kept.
  void reset();
  void select(ymu8 reg) { selected = reg; }
  // The selected register takes value; logged. Ignored while nothing is selected.
  void write(ymu8 value, ymu64 tstate) {
    if (selected >= REGISTER_COUNT) return;
    registers[selected] = value;
    writes.push_back({tstate, selected, value});
  }
  // The selected register as the chip returns it: the bits it lacks read 0
  // (AY.md 4: emulate the missing bits as masked); FFh while nothing is selected.
  ymu8 read() const;
};

#endif
