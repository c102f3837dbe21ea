// The machine and the replay alone (no engine) on the real SNDH files of the shared sample (read by
// path, never copied): each unpacked file runs INIT and two seconds of PLAY
// on track 1 without a fault, and writes the YM within its first second,
// except files flagged for the STE's DMA sound. ICE-packed files wait for
// the engine, which unpacks them. Then every unpacked file again on an STE,
// its DMA sound and LMC1992 logs checked and counted.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AtariSt.h"
#include "SampleFolder.h"
#include "SndhReplay.h"
#include "TestSongs.h"
#include "StClock.h"

namespace {

// The target of the entry branch at `at` (bra.w, its displacement taken
// unsigned when the signed one leaves the file; bra.s), or false.
bool entryTarget(const std::vector<ymu8>& file, ymu32 at, ymu32& target) {
    if (file.size() < at + 4) return false;
    const ymu16 opcode = ymu16(file[at] << 8 | file[at + 1]);
    if ((opcode & 0xFF00) != 0x6000) return false;
    if (opcode & 0xFF) {
        target = ymu32(yms32(at + 2) + yms8(ymu8(opcode)));
    } else {
        const ymu16 displacement = ymu16(file[at + 2] << 8 | file[at + 3]);
        target = ymu32(yms32(at + 2) + yms16(displacement));
        if (target >= file.size()) target = at + 2 + displacement;
    }
    return target < file.size() && !(target & 1);
}

// The replay tag and the FLAG~ letters, from the tags before the first entry target.
void readTags(const std::vector<ymu8>& file, ymu32 bound, ReplayTimer& timer, ymu32& rate, std::string& flags) {
    timer = ReplayTimer::Unnamed;
    rate = 0;
    for (ymu32 at = 16; at + 4 < bound; ++at) {
        const char* text = reinterpret_cast<const char*>(&file[at]);
        if (!memcmp(text, "HDNS", 4)) break;
        if (!memcmp(text, "FLAG~", 5)) flags.assign(text + 5, strnlen(text + 5, bound - at - 5));
        const bool mfp = text[0] == 'T' && text[1] >= 'A' && text[1] <= 'D';
        if (timer == ReplayTimer::Unnamed && (mfp || (text[0] == '!' && text[1] == 'V')) && text[2] >= '0' &&
            text[2] <= '9') {
            timer = mfp ? ReplayTimer(text[1] - 'A') : ReplayTimer::Vbl;
            rate = ymu32(atoi(text + 2));
        }
    }
}

// What starting a file's first track needs, read from its bytes.
struct SampleEntry {
    ymu32 init = 0;
    ymu32 play = 0;
    ReplayTimer timer = ReplayTimer::Unnamed;
    ymu32 rate = 0;
    std::string flags;

    // False when an entry is not a branch into the file.
    bool read(const std::vector<ymu8>& file) {
        if (!entryTarget(file, 0, init) || !entryTarget(file, 8, play)) return false;
        readTags(file, std::min(init, play), timer, rate, flags);
        return true;
    }
    TuneStart tuneStart(const std::vector<ymu8>& file, bool ste) const {
        return {file.data(), ymu32(file.size()), SndhReplay::LOAD_ADDRESS, init, play, 1, timer, rate, ste};
    }
};

TEST(SndhSampleRun, EveryUnpackedFileRunsWithoutAFaultAndWritesTheYm) {
    const std::string folder = SampleFolder::sndh().path;
    const std::vector<std::string> names = SampleFolder::sndh().files(".sndh");
    if (names.empty()) GTEST_SKIP() << "no SNDH sample at " << folder << " (set CHIPTOON_SNDH_SAMPLE_DIR)";
    int played = 0, packed = 0, silentSte = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::vector<ymu8> file = testsongs::readFile(folder + "/" + name);
        ASSERT_GE(file.size(), 16u);
        if (!memcmp(file.data(), "ICE!", 4)) {
            ++packed;
            continue;
        }
        SampleEntry entry;
        ASSERT_TRUE(entry.read(file));
        const bool ste = entry.flags.find('e') != std::string::npos;
        AtariSt st;
        SndhReplay replay;
        std::string error;
        ASSERT_TRUE(replay.start(st, entry.tuneStart(file, ste), error)) << error;
        replay.runUntil(2 * ymu64(ST_CPU_CLOCK));
        EXPECT_FALSE(replay.faulted()) << replay.faultMessage();
        const bool wroteInFirstSecond = !st.bus.ym.writes.empty() && st.bus.ym.writes[0].cycle < ST_CPU_CLOCK;
        if (ste && !wroteInFirstSecond) {
            ++silentSte;
            continue;
        }
        EXPECT_TRUE(wroteInFirstSecond);
        ++played;
    }
    printf("[ sample   ] %d files played, %d flagged e stayed silent, %d ICE-packed left to the engine\n", played,
           silentSte, packed);
    EXPECT_GT(played, 0);
}

// Every unpacked file on an STE, 2 s in slices of 0.2 s with the logs drained
// after each: the DMA levels and LMC1992 commands come in cycle order inside
// the run that made them, and the tunes that play DMA sound put out levels
// that are not all 0. Prints what each file that used the hardware logged.
TEST(SndhSampleRun, OnAnSteTheDmaAndLmcLogsStayInOrderAndCarrySound) {
    const std::string folder = SampleFolder::sndh().path;
    const std::vector<std::string> names = SampleFolder::sndh().files(".sndh");
    if (names.empty()) GTEST_SKIP() << "no SNDH sample at " << folder << " (set CHIPTOON_SNDH_SAMPLE_DIR)";
    const int SLICES = 10;
    int dmaFiles = 0, soundingFiles = 0, lmcFiles = 0, faulted = 0;
    ymu64 totalLevels = 0, totalCommands = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::vector<ymu8> file = testsongs::readFile(folder + "/" + name);
        if (file.size() < 16 || !memcmp(file.data(), "ICE!", 4)) continue;
        SampleEntry entry;
        ASSERT_TRUE(entry.read(file));
        AtariSt st;
        SndhReplay replay;
        std::string error;
        ASSERT_TRUE(replay.start(st, entry.tuneStart(file, true), error)) << error;
        SteSoundLog log;
        ymu64 levels = 0, nonZero = 0, commands = 0, lastLevel = 0, lastCommand = 0, runStart = 0;
        for (int slice = 1; slice <= SLICES; ++slice) {
            replay.runUntil(2 * ymu64(ST_CPU_CLOCK) * slice / SLICES);
            st.takeSteSound(log);
            for (const DmaLevelChange& level : log.levels) {
                ASSERT_GE(level.cycle, lastLevel);
                ASSERT_GE(level.cycle, runStart);
                ASSERT_LE(level.cycle, st.cycle());
                lastLevel = level.cycle;
                if (level.left || level.right) ++nonZero;
            }
            for (const LmcCommand& command : log.commands) {
                ASSERT_GE(command.cycle, lastCommand);
                ASSERT_LE(command.cycle, st.cycle());
                ASSERT_LE(ymu8(command.function), ymu8(LmcFunction::Left));
                ASSERT_LT(command.data, 64);
                lastCommand = command.cycle;
            }
            levels += log.levels.size();
            commands += log.commands.size();
            runStart = st.cycle();
        }
        if (replay.faulted()) ++faulted;
        if (levels) ++dmaFiles;
        if (nonZero) ++soundingFiles;
        if (commands) ++lmcFiles;
        totalLevels += levels;
        totalCommands += commands;
        if (levels || commands)
            printf("[ ste      ] %.8s flags %-6s %8llu levels (%llu not 0), %3llu LMC commands, %5llu frames%s\n",
                   name.c_str(), entry.flags.c_str(), (unsigned long long)levels, (unsigned long long)nonZero,
                   (unsigned long long)commands, (unsigned long long)st.bus.dma.frames,
                   replay.faulted() ? ", faulted" : "");
        // A tune that starts the DMA plays something.
        if (levels) {
            EXPECT_GT(nonZero, 0u);
        }
    }
    printf("[ ste      ] %d files put out DMA levels (%llu records, %d not all 0), %d sent %llu LMC commands, %d faulted\n",
           dmaFiles, (unsigned long long)totalLevels, soundingFiles, lmcFiles, (unsigned long long)totalCommands,
           faulted);
    EXPECT_GT(soundingFiles, 0);
}

}  // namespace
