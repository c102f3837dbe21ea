// A digidrum's channel over a segment by runs: its byte levels alone.
// Internal to chip/.
#ifndef CHIPTOON_DRUMRUNS_H
#define CHIPTOON_DRUMRUNS_H

#include "ChipEmulator.h"

namespace chipruns {

// The channel step of a playing drum, and advanceDrum, over n samples into
// out: a run per byte index; once the drum has ended its last level holds.
// Returns the level of the last sample.
ymu16 fillDrum(SpecialVoice& drum, ymu16* out, yms32 n);

}  // namespace chipruns

#endif
