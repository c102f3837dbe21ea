// The envelope over a segment: steps 2 (level), 5 (advance) and the sync
// buzzer of step 6 of nextSample. Internal to chip/.
#ifndef CHIPTOON_ENVELOPEPASSES_H
#define CHIPTOON_ENVELOPEPASSES_H

#include "ChipRuns.h"

namespace chipruns {

// n samples of the envelope's level (step 2's envelopeLevel) into levels
// when heard, and the envelope's and the buzzer's state after them either
// way (the buzzer restarts the envelope whether or not it is heard).
void renderEnvelope(ChipEmulator& chip, Heard heard, ymu16* levels, yms32 n);

}  // namespace chipruns

#endif
