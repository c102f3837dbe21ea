// The built-in drum set: exact lengths, resting tails, quieter copies that
// follow their twin byte for byte, and full-level members using 0..255.
#include <gtest/gtest.h>

#include "BuiltinDrums.h"

namespace {

const ymu8 RESTING_LEVEL = 128;
const ymu32 MIN_RESTING_TAIL = 7;

const ymu32 expectedLengths[BUILTIN_DRUM_COUNT] = {
    631, 631, 490, 490, 699, 505, 727, 480, 2108, 4231,
    378, 1527, 258, 258, 451, 1795, 271, 633, 1379, 147,
    139, 85, 150, 507, 230, 120, 271, 293, 391, 391,
    391, 407, 407, 407, 317, 407, 311, 459, 329, 656,
};

struct QuietCopy {
    int index;
    int twin;
    int numerator;
    int denominator;
};

const QuietCopy quietCopies[] = {
    {1, 0, 5, 16}, {3, 2, 5, 16}, {13, 12, 1, 2}, {29, 28, 5, 8},
    {30, 28, 3, 8}, {32, 31, 5, 8}, {33, 31, 5, 16},
};

bool isQuietCopy(int index) {
    for (const QuietCopy& copy : quietCopies) {
        if (copy.index == index) return true;
    }
    return false;
}

// Swing times num/den, rounded half toward +infinity: floor((x + den/2) / den).
int scaledSwing(int swing, int numerator, int denominator) {
    int shifted = swing * numerator + denominator / 2;
    int quotient = shifted / denominator;
    if (shifted % denominator != 0 && shifted < 0) --quotient;
    return quotient;
}

}  // namespace

TEST(BuiltinDrums, LengthsMatchTheTableAndAddUp) {
    ymu32 total = 0;
    for (int i = 0; i < BUILTIN_DRUM_COUNT; ++i) {
        EXPECT_EQ(builtinDrumSet[i].size, expectedLengths[i]) << "drum " << i;
        ASSERT_NE(builtinDrumSet[i].data, nullptr) << "drum " << i;
        total += builtinDrumSet[i].size;
    }
    EXPECT_EQ(total, 24757u);
}

TEST(BuiltinDrums, EveryMemberEndsAtRest) {
    for (int i = 0; i < BUILTIN_DRUM_COUNT; ++i) {
        const ymu8* drum = builtinDrumSet[i].data;
        ymu32 length = builtinDrumSet[i].size;
        ASSERT_GE(length, MIN_RESTING_TAIL);
        for (ymu32 k = length - MIN_RESTING_TAIL; k < length; ++k) {
            EXPECT_EQ(drum[k], RESTING_LEVEL) << "drum " << i << " byte " << k;
        }
    }
}

TEST(BuiltinDrums, QuietCopiesAreTheirTwinScaled) {
    for (const QuietCopy& copy : quietCopies) {
        ASSERT_EQ(builtinDrumSet[copy.index].size, builtinDrumSet[copy.twin].size);
        const ymu8* quiet = builtinDrumSet[copy.index].data;
        const ymu8* loud = builtinDrumSet[copy.twin].data;
        int mismatches = 0;
        for (ymu32 k = 0; k < builtinDrumSet[copy.index].size; ++k) {
            int expected = RESTING_LEVEL + scaledSwing(loud[k] - RESTING_LEVEL,
                                                       copy.numerator, copy.denominator);
            if (quiet[k] != expected && mismatches++ < 3) {
                ADD_FAILURE() << "drum " << copy.index << " byte " << k << ": "
                              << int(quiet[k]) << " instead of " << expected;
            }
        }
        EXPECT_EQ(mismatches, 0) << "drum " << copy.index;
    }
}

TEST(BuiltinDrums, FullLevelMembersSpanTheWholeRange) {
    for (int i = 0; i < BUILTIN_DRUM_COUNT; ++i) {
        if (isQuietCopy(i)) continue;
        const ymu8* drum = builtinDrumSet[i].data;
        ymu8 lowest = 255, highest = 0;
        for (ymu32 k = 0; k < builtinDrumSet[i].size; ++k) {
            if (drum[k] < lowest) lowest = drum[k];
            if (drum[k] > highest) highest = drum[k];
        }
        EXPECT_EQ(lowest, 0) << "drum " << i;
        EXPECT_EQ(highest, 255) << "drum " << i;
    }
}
