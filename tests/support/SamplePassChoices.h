// The sample engines' pass sets a test can run here: the portable passes
// always, and the AVX2 ones where the processor has them. For
// parameterised tests whose parameter is the engine's pass set.
#ifndef CHIPTOON_SAMPLEPASSCHOICES_H
#define CHIPTOON_SAMPLEPASSCHOICES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PassSet.h"

inline std::vector<PassSet> samplePassChoices() {
    std::vector<PassSet> choices = {PassSet{InstructionSet::PORTABLE}};
    if (PassSet::ofProcessor().allows(InstructionSet::AVX2)) choices.push_back(PassSet{InstructionSet::AVX2});
    return choices;
}

inline std::string samplePassName(const ::testing::TestParamInfo<PassSet>& info) {
    return info.param.allows(InstructionSet::AVX2) ? "Avx2" : "Portable";
}

#endif
