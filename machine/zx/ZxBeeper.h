// The Spectrum's speaker as a one-bit voice: bit 4 of what the CPU writes
// to the ULA (any even port; AY.md 3.1) sets its level. Beeper music flips
// it tens of thousands of times a second, so the log holds one record per
// change of level and nothing in between.
#ifndef CHIPTOON_ZXBEEPER_H
#define CHIPTOON_ZXBEEPER_H

#include <vector>

#include "ymTypes.h"

// The beeper's step against the AY, in thousandths of one AY channel's
// full range: libgme mixes the 1-bit level at 0.65 of a channel (AY.md 4,
// "Beeper"). The engine scales the beeper's level by it.
constexpr ymu32 BEEPER_STEP_PER_MILLE_OF_AY_CHANNEL = 650;

// One change of the speaker's level.
struct BeeperChange {
  ymu64 tstate;  // the T-state of the OUT's I/O cycle, from the start of the stub
  ymu8 level;    // 0 or 1, from then on
};

struct ZxBeeper {
  // The speaker bit of a ULA write (AY.md 3.1: bit 3 is MIC, which AY.md
  // does not mix, bits 0-2 the border).
  enum : ymu8 { SPEAKER_BIT = 0x10 };

  ymu8 level;  // the current level, 0 at power-on
  std::vector<BeeperChange> changes;  // in T-state order; the engine drains it

  ZxBeeper() : level(0) {}
  // A ULA write: logged only when the speaker bit differs from the level.
  // Returns whether it changed.
  bool write(ymu8 value, ymu64 tstate) {
    const ymu8 next = (value & SPEAKER_BIT) ? 1 : 0;
    if (next == level) return false;
    level = next;
    changes.push_back({tstate, next});
    return true;
  }
};

#endif
