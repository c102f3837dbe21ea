// The sample engines' passes a test can run here: the portable ones always,
// the AVX2 ones where the processor has them. For parameterised tests whose
// parameter is "use the AVX2 passes".
#ifndef CHIPTOON_SAMPLEPASSCHOICES_H
#define CHIPTOON_SAMPLEPASSCHOICES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SampleStepping.h"

inline std::vector<bool> samplePassChoices() {
    std::vector<bool> choices = {false};
    if (processorHasAvx2()) choices.push_back(true);
    return choices;
}

inline std::string samplePassName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Avx2" : "Portable";
}

#endif
