// The vector passes a chip or a sample engine may run: chosen once, when
// the object is made, from what this build and processor have, and handed
// down to every pass. Every pass of a narrower set gives the same samples,
// so tests force each set in turn on whatever machine runs them.
#ifndef CHIPTOON_PASSSET_H
#define CHIPTOON_PASSSET_H

#include "ymTypes.h"

// Passes for wider x86-64 instruction sets are compiled for that target
// alone (the rest of the build stays at the SSE2 baseline) and run only
// where the pass set allows them.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CHIPTOON_X86_PASSES 1
#define CHIPTOON_TARGET_SSSE3 __attribute__((target("ssse3")))
#define CHIPTOON_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define CHIPTOON_X86_PASSES 0
#endif

// From narrowest to widest; each set includes the ones before it.
enum class InstructionSet : ymu8 { PORTABLE, SSE2, SSSE3, AVX2 };

struct PassSet {
    InstructionSet widest;

    // Whether a pass written for set may run.
    bool allows(InstructionSet set) const { return set <= widest; }

    // The widest set this build and this processor run.
    static PassSet ofProcessor() {
        InstructionSet widest = InstructionSet::PORTABLE;
#ifdef __SSE2__
        widest = InstructionSet::SSE2;
#endif
#if CHIPTOON_X86_PASSES
        __builtin_cpu_init();
        if (__builtin_cpu_supports("ssse3")) widest = InstructionSet::SSSE3;
        if (__builtin_cpu_supports("avx2")) widest = InstructionSet::AVX2;
#endif
        return PassSet{widest};
    }
    // At most set, and no wider than the processor runs: forces narrower passes.
    static PassSet upTo(InstructionSet set) {
        PassSet processor = ofProcessor();
        return PassSet{processor.allows(set) ? set : processor.widest};
    }
};

#endif
