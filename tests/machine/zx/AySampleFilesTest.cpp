// Songs of the real .ay sample (../shared/ay-sample, read by path) that
// AY.md 6 names for troubling players, run on the Spectrum 128 for 10
// emulated seconds: what AY.md says each does on a player that follows the
// convention and decodes the ports like the hardware.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AyFileForTest.h"
#include "SampleFolder.h"
#include "ZxSpectrum128.h"

namespace {

// Each value picks a branch of the switch below. The two sound results also need the machine still
// running at the end, while the two stopped ones need the phase Stopped, which is checked apart
// from a fault.
enum class Expect { AySound, BeeperSound, StoppedSilent, StoppedAfterSound };

// `file` is the name without its .ay extension, `song` counts from 0 as AyFileForTest::song()
// does, and `why` only labels failure messages.
struct SampleCase {
  const char* file;
  int song;
  Expect expect;
  const char* why;
};

const ymu32 SECONDS = 10;
// AY.md 6.1 counts a track as a beeper tune from 100 level changes on.
const size_t BEEPER_TUNE_CHANGES = 100;

TEST(AySampleFiles, TheTroublesomeSongsPlayOrStopAsAyMdSays) {
  const SampleCase cases[] = {
      {"8205c96fe546a0d3907e7c9e5afd30bcaae177b9", 0, Expect::AySound, "data through A0FDh/A8FDh"},
      {"aeefb4f27b85cfeee196a2845d2aa038f391e9c0", 0, Expect::StoppedSilent, "DI + HALT before any output"},
      {"d0a79d277a6d66a9a4200f1a04a7ae6e3b47b3c6", 0, Expect::AySound, "its 0038h block loaded last"},
      {"eece54588689c2c625db0927766b46a0c583cef8", 1, Expect::BeeperSound, "its 0038h block loaded last"},
      {"f51ad5ff18788e17817e8ff49f7d9327873316df", 1, Expect::AySound, "ED 63 in its sample loop"},
      {"529240c8dc5613a03fce0cd8a6eabab1c8eedb28", 1, Expect::StoppedAfterSound, "a block at 0004h; ends in DI + HALT"},
      {"529240c8dc5613a03fce0cd8a6eabab1c8eedb28", 2, Expect::StoppedAfterSound, "a block at 0004h; ends in DI + HALT"},
      {"529240c8dc5613a03fce0cd8a6eabab1c8eedb28", 3, Expect::StoppedAfterSound, "a block at 0004h; ends in DI + HALT"},
  };
  for (const SampleCase& c : cases) {
    const std::string name = std::string(c.file) + " #" + std::to_string(c.song) + " (" + c.why + ")";
    AyFileForTest file;
    const std::string folder = SampleFolder::ay().path;
    // load() also fails on a file under 20 bytes or without the ZXAYEMUL mark. The skip returns
    // from the whole test, so the cases after this one don't run either.
    if (!file.load(folder + "/" + c.file + ".ay")) GTEST_SKIP() << "no AY sample at " << folder;
    // song() fills this with pointers into `file`, so `file` has to outlive it and must not be
    // loaded again while it is in use.
    AyProgram program;
    ASSERT_TRUE(file.song(c.song, program)) << name;
    ZxSpectrum128 machine;
    std::string error;
    ASSERT_TRUE(machine.start(program, error)) << name << ": " << error;
    size_t loudWrites = 0, changes = 0;
    std::vector<AyRegisterWrite> writes;
    std::vector<BeeperChange> beeper;
    // runUntil() takes an absolute T-state, so the target grows by one second of clock per turn.
    // Both logs are emptied as it goes, and the totals add up each second's share.
    for (ymu32 second = 1; second <= SECONDS; ++second) {
      machine.runUntil(ymu64(second) * ZxSpectrum128::CPU_CLOCK);
      machine.takeAyWrites(writes);
      machine.takeBeeperChanges(beeper);
      // Registers 8 to 10 are the channel volumes: bits 0-3 hold the level and bit 4 hands it to
      // the envelope. So 0x10 counts as loud though its level is 0, and 0xE0 does not.
      for (const AyRegisterWrite& write : writes)
        if (write.reg >= 8 && write.reg <= 10 && (write.value & 0x1F) != 0) ++loudWrites;
      changes += beeper.size();
    }
    EXPECT_FALSE(machine.faulted()) << name << ": " << machine.message();
    switch (c.expect) {
      case Expect::AySound:
        EXPECT_GT(loudWrites, 0u) << name;
        EXPECT_FALSE(machine.ended()) << name << ": " << machine.message();
        break;
      case Expect::BeeperSound:
        EXPECT_GE(changes, BEEPER_TUNE_CHANGES) << name;
        EXPECT_FALSE(machine.ended()) << name << ": " << machine.message();
        break;
      case Expect::StoppedSilent:
        // Both counts are unsigned, so a sum of 0 means neither chip nor beeper made a sound.
        EXPECT_EQ(loudWrites + changes, 0u) << name;
        EXPECT_EQ(machine.tune.phase, AyTunePhase::Stopped) << name;
        break;
      case Expect::StoppedAfterSound:
        EXPECT_GT(loudWrites + changes, 0u) << name;
        EXPECT_EQ(machine.tune.phase, AyTunePhase::Stopped) << name;
        break;
    }
    // The beeper song must settle on the Spectrum's ports too; only the song that halts before any
    // output leaves the family undecided.
    EXPECT_EQ(machine.bus.firstFamily, c.expect == Expect::StoppedSilent ? AyPortFamily::Undecided : AyPortFamily::Spectrum)
        << name;
  }
}

}  // namespace
