// What the STE's sound hardware did, handed to the sound path as data, like
// the YM writes: the DMA converter's output level over time and the commands
// the LMC1992 took. Cycles count like the YM log's (from the start of INIT).
// The machine appends in cycle order; the engine drains.
#ifndef CHIPTOON_STESOUNDLOG_H
#define CHIPTOON_STESOUNDLOG_H

#include <vector>

#include "ymTypes.h"

// From `cycle` on the DMA converter puts out left and right (signed 8-bit
// samples as fetched; a mono frame gives the same byte to both). Stopping
// the DMA puts out 0, 0.
struct DmaLevelChange {
    ymu64 cycle;
    yms8 left;
    yms8 right;
};

// The LMC1992 functions a command may name (the rear faders are not wired).
enum class LmcFunction : ymu8 { Mixer = 0, Bass = 1, Treble = 2, Master = 3, Right = 4, Left = 5 };

// A command the LMC1992 took at `cycle` (when its last bit arrived): its
// function and the 6 data bits as sent, before the chip clamps them.
struct LmcCommand {
    ymu64 cycle;
    LmcFunction function;
    ymu8 data;
};

struct SteSoundLog {
    std::vector<DmaLevelChange> levels;
    std::vector<LmcCommand> commands;
    void clear() {
        levels.clear();
        commands.clear();
    }
};

#endif
