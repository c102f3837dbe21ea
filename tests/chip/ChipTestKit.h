// Small helpers shared by the chip tests.
#ifndef CHIPTOON_TESTS_CHIPTESTKIT_H
#define CHIPTOON_TESTS_CHIPTESTKIT_H

#include <stddef.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChipEmulator.h"

namespace chiptest {

const ymu32 ATARI_CLOCK = 2000000;
const yms32 RATE = 44100;

// The levels every channel sounds, after the first construction scaled them.
const yms32 SCALED_LEVELS[16] = {20,  53,  88,   125,  193,  258,  385,  525,
                                 753, 1029, 1523, 2077, 3110, 4395, 7073, 10922};
// The AY-3-8910's: AY.md's measured levels (0 to 1) times 32767, rounded,
// then divided by three.
const yms32 AY_SCALED_LEVELS[16] = {0,    114,  168,  236,  343,  503,  693,  1159,
                                    1440, 2362, 3247, 4268, 5602, 6958, 8941, 10922};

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

// One action a scripted run may take, and how often against the others.
template <typename Target>
struct WeightedAction {
    ymu32 weight;
    void (*act)(Script& script, Target& target);
};

// Takes one action of the table, chosen by weight.
template <typename Target, size_t N>
void takeWeightedAction(Script& script, const WeightedAction<Target> (&actions)[N], Target& target) {
    ymu32 total = 0;
    for (const WeightedAction<Target>& action : actions) total += action.weight;
    ymu32 pick = script.below(total);
    for (const WeightedAction<Target>& action : actions) {
        if (pick < action.weight) return action.act(script, target);
        pick -= action.weight;
    }
}

// One named field of a chip's state, such as "tonePosition[1]".
struct StateField {
    std::string name;
    yms64 value;
};

inline std::string fieldName(const char* name, int index) { return std::string(name) + "[" + std::to_string(index) + "]"; }

// Every field of the emulator's state that later samples depend on (the
// period memos and the clock only shorten the work of later writes).
inline std::vector<StateField> chipState(const ChipEmulator& chip) {
    std::vector<StateField> fields;
    auto add = [&](std::string name, yms64 value) { fields.push_back({std::move(name), value}); };
    for (int r = 0; r < 16; ++r) add(fieldName("register", r), chip.readRegister(static_cast<ymu32>(r)));
    for (int c = 0; c < 3; ++c) {
        const SpecialVoice& voice = chip.specialVoices[c];
        add(fieldName("toneStep", c), chip.toneStep[c]);
        add(fieldName("tonePosition", c), chip.tonePosition[c]);
        add(fieldName("toneMask", c), chip.toneMask[c]);
        add(fieldName("noiseMask", c), chip.noiseMask[c]);
        add(fieldName("fixedLevel", c), chip.fixedLevel[c]);
        add(fieldName("followsEnvelope", c), chip.followsEnvelope[c]);
        add(fieldName("drumOn", c), voice.drumOn != 0);
        add(fieldName("drumPosition", c), voice.drumPosition);
        add(fieldName("sidOn", c), voice.sidOn != 0);
        add(fieldName("sidPosition", c), voice.sidPosition);
    }
    add("envelopeLevel", chip.envelopeLevel);
    add("noisePosition", chip.noisePosition);
    add("noiseShift", chip.noiseShift);
    add("noiseOutput", chip.noiseOutput);
    add("envelopePosition", chip.envelopePosition);
    add("envelopePhase", chip.envelopePhase);
    add("syncBuzzerPosition", chip.syncBuzzerPosition);
    add("dcWriteIndex", chip.dcFilter.writeIndex);
    add("dcRunningSum", chip.dcFilter.runningSum);
    for (int slot = 0; slot < DcOffsetFilter::HISTORY_SIZE; ++slot) add(fieldName("dcHistory", slot), chip.dcFilter.history[slot]);
    add("lowPassHistory[0]", chip.lowPassHistory[0]);
    add("lowPassHistory[1]", chip.lowPassHistory[1]);
    return fields;
}

// Each field of expected has the same value in actual, which may hold more
// fields; both lists name theirs in the same order.
inline void expectSameFields(const std::vector<StateField>& actual, const std::vector<StateField>& expected) {
    size_t at = 0;
    for (const StateField& want : expected) {
        while (at < actual.size() && actual[at].name != want.name) ++at;
        ASSERT_LT(at, actual.size()) << "no field " << want.name << " (or out of order)";
        ASSERT_EQ(actual[at].value, want.value) << want.name;
    }
}

inline void expectSameState(const ChipEmulator& actual, const ChipEmulator& expected) {
    expectSameFields(chipState(actual), chipState(expected));
}

// Mixer register value enabling only the given channel's tone.
inline ymu32 toneOnlyOn(int channel) { return 0x3Fu & ~(1u << channel); }

}  // namespace chiptest

#endif
