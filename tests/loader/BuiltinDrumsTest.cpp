// The built-in drum set: exact lengths, resting tails, quieter copies that
// follow their twin byte for byte, and full-level members using 0..255.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "BuiltinDrums.h"

namespace {

// The middle of the unsigned 8-bit range; a drum's swing is its distance from this level.
const ymu8 RESTING_LEVEL = 128;
// Also the shortest length a drum may have, as the tail test counts back this far from the end.
const ymu32 MIN_RESTING_TAIL = 7;


// Both index and twin are positions in builtinDrumSet; the fraction scales the swing around the
// resting level, not the raw byte.
struct QuietCopy {
    int index;
    int twin;
    int numerator;
    int denominator;
};

// No twin is itself a copy, so each fraction applies to a full-level drum. A drum left out of this
// table has to span 0..255.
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
    // With swing -3 and 5/16: -15 + 8 is -7, the division gives 0 with remainder -7, and the
    // correction makes it -1. A tie such as -1 times 1/2 gives 0.
    int shifted = swing * numerator + denominator / 2;
    int quotient = shifted / denominator;
    // C++ division cuts toward zero, which is one too high for a negative value with a remainder.
    if (shifted % denominator != 0 && shifted < 0) --quotient;
    return quotient;
}

// A file that cannot be opened gives an empty string, not an error, so callers must check for that
// themselves.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The data is generated; the generator's list of lengths is the only one.
// Running it again must give the committed file byte for byte.
TEST(BuiltinDrums, SourceIsWhatTheGeneratorWrites) {
    const std::string source = CHIPTOON_SOURCE_DIR;
    char scratch[] = "/tmp/chiptoon-drumsXXXXXX";
    // mkstemp writes the chosen name into the array and creates the file; the descriptor is closed
    // because the generator opens the file by name.
    const int fd = mkstemp(scratch);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string command =
        "python3 '" + source + "/tools/make_builtin_drums.py' '" + scratch + "' >/dev/null";
    const int status = system(command.c_str());
    // Reading and deleting come before the assertions, which leave the test at once and would
    // otherwise leave the scratch file behind.
    const std::string written = readText(scratch);
    unlink(scratch);
    ASSERT_EQ(status, 0) << command;
    // Without this, two unreadable files would compare as equal.
    ASSERT_FALSE(written.empty());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole files.
    EXPECT_TRUE(written == readText(source + "/loader/BuiltinDrums.cpp"))
        << "loader/BuiltinDrums.cpp differs from what tools/make_builtin_drums.py writes";
    for (int i = 0; i < BUILTIN_DRUM_COUNT; ++i) ASSERT_NE(builtinDrumSet[i].data, nullptr) << "drum " << i;
}

TEST(BuiltinDrums, EveryMemberEndsAtRest) {
    for (int i = 0; i < BUILTIN_DRUM_COUNT; ++i) {
        const ymu8* drum = builtinDrumSet[i].data;
        ymu32 length = builtinDrumSet[i].size;
        // The length is unsigned: below 7 the subtraction in the loop would wrap to a huge start.
        ASSERT_GE(length, MIN_RESTING_TAIL);
        for (ymu32 k = length - MIN_RESTING_TAIL; k < length; ++k) {
            EXPECT_EQ(drum[k], RESTING_LEVEL) << "drum " << i << " byte " << k;
        }
    }
}

TEST(BuiltinDrums, QuietCopiesAreTheirTwinScaled) {
    for (const QuietCopy& copy : quietCopies) {
        // Equal sizes let one index run over both drums without leaving either.
        ASSERT_EQ(builtinDrumSet[copy.index].size, builtinDrumSet[copy.twin].size);
        const ymu8* quiet = builtinDrumSet[copy.index].data;
        const ymu8* loud = builtinDrumSet[copy.twin].data;
        int mismatches = 0;
        for (ymu32 k = 0; k < builtinDrumSet[copy.index].size; ++k) {
            // For loud byte 0 at 5/16 the swing is -128: (-640 + 8) / 16 rounds down to -40, so
            // the quiet byte must be 88.
            int expected = RESTING_LEVEL + scaledSwing(loud[k] - RESTING_LEVEL,
                                                       copy.numerator, copy.denominator);
            // The counter moves on every mismatch, but only the first three are described, which
            // keeps a wholly wrong drum from flooding the log.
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
        // Each starts at the opposite end, so the first byte replaces it; an empty drum would keep
        // both and fail.
        ymu8 lowest = 255, highest = 0;
        for (ymu32 k = 0; k < builtinDrumSet[i].size; ++k) {
            if (drum[k] < lowest) lowest = drum[k];
            if (drum[k] > highest) highest = drum[k];
        }
        EXPECT_EQ(lowest, 0) << "drum " << i;
        EXPECT_EQ(highest, 255) << "drum " << i;
    }
}
