// The MC68901 MFP's timer clock and its prescalers, in one place: the timer
// effects of register dumps and the emulated Atari ST's timers share them.
#ifndef CHIPTOON_MFPTIMERCLOCK_H
#define CHIPTOON_MFPTIMERCLOCK_H

#include "ymTypes.h"

// The MFP's own crystal (XTAL1), the same on every ST model.
constexpr ymu32 MFP_CLOCK = 2457600;

// Clock divisors of the delay modes, indexed by a timer control value 0..7
// (0: the timer is stopped).
constexpr ymu32 MFP_PRESCALERS[8] = {0, 4, 10, 16, 50, 64, 100, 200};

#endif
