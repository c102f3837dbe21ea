// Small helpers shared by the chip tests.
#ifndef CHIPTOON_TESTS_CHIPTESTKIT_H
#define CHIPTOON_TESTS_CHIPTESTKIT_H

#include <stddef.h>

#include <string>
#include <vector>

#include "ChipEmulator.h"

namespace chiptest {

const ymu32 ATARI_CLOCK = 2000000;
const yms32 RATE = 44100;

// The levels every channel sounds, after the first construction scaled them.
const yms32 SCALED_LEVELS[16] = {20,  53,  88,   125,  193,  258,  385,  525,
                                 753, 1029, 1523, 2077, 3110, 4395, 7073, 10922};

inline std::vector<ymsample> render(ChipEmulator& chip, int count) {
    std::vector<ymsample> samples(count > 0 ? count : 0);
    chip.renderSamples(samples.data(), count);
    return samples;
}

// A reproducible stream of pseudo-random numbers (xorshift) for scripted runs.
struct Script {
    ymu64 state;
    ymu32 next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<ymu32>(state >> 16);
    }
    ymu32 below(ymu32 n) { return next() % n; }
    template <typename T, size_t N>
    T pick(const T (&choices)[N]) {
        return choices[below(N)];
    }
};

// Every pass set this machine runs, from the portable passes up to the
// processor's widest, so that each narrower pass is tested here too.
inline std::vector<PassSet> passSetsOfThisMachine() {
    const InstructionSet all[] = {InstructionSet::PORTABLE, InstructionSet::SSE2, InstructionSet::SSSE3,
                                  InstructionSet::AVX2};
    std::vector<PassSet> sets;
    for (InstructionSet set : all)
        if (PassSet::ofProcessor().allows(set)) sets.push_back(PassSet{set});
    return sets;
}

inline std::string passSetName(PassSet passes) {
    const char* names[] = {"Portable", "Sse2", "Ssse3", "Avx2"};
    return names[static_cast<int>(passes.widest)];
}

// Mixer register value enabling only the given channel's tone.
inline ymu32 toneOnlyOn(int channel) { return 0x3Fu & ~(1u << channel); }

}  // namespace chiptest

#endif
