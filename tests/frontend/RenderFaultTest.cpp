// chiptoon-render and a tune whose program faults: whatever the path to the
// fault (INIT, the first PLAY, a PLAY seconds in, the last block of a
// --seconds render, loop mode, the write trace, a song of a folder
// render), the run names the fault on standard error and fails, as it does
// for a song that does not load. A tune that never faults stays quiet.
//
// The programs are 68000 words written out here, so the cases need no
// assembler; they are skipped while the song library does not load SNDH.
#include <gtest/gtest.h>

#include <stdint.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "EndToEndHarness.h"
#include "RenderToolRuns.h"
#include "SndhBuilding.h"
#include "songHandle.h"

namespace {

using e2e::Bytes;
using e2e::ProcessResult;
using e2e::render;

const uint16_t RTS = 0x4E75;
// jmp $0001.w: the fetch at an odd address is an address error.
const std::vector<uint16_t> JUMP_TO_ODD = {0x4EF8, 0x0001};
const char FAULT_TEXT[] = "the tune stopped: address error: a word access to the odd address $000001";
const unsigned PLAY_RATE_HZ = 50;

// PLAY that returns `calls - 1` times and jumps to an odd address at its
// calls-th call: lea counter(pc),a0; subq.w #1,(a0); bne.s done;
// jmp $0001.w; done: rts; counter: dc.w calls.
std::vector<uint16_t> faultAtCall(uint16_t calls) {
    return {0x41FA, 0x000C, 0x5350, 0x6604, 0x4EF8, 0x0001, RTS, calls};
}

struct Tune {
    std::vector<uint16_t> init;
    std::vector<uint16_t> play;
    uint16_t seconds = 0;  // 0: no TIME tag, an unknown length

    Bytes build() const {
        sndhbuilding::SndhBuilder builder;
        builder.text("TITL", "Fault").tracks(1).number("TC", PLAY_RATE_HZ);
        if (seconds) builder.time({seconds});
        builder.end();
        std::vector<uint16_t> words = init;
        words.push_back(RTS);  // exit
        builder.exitInCode = 2 * init.size();
        builder.playInCode = builder.exitInCode + 2;
        words.insert(words.end(), play.begin(), play.end());
        builder.code.clear();
        for (uint16_t word : words) builder.code.push_back(uint8_t(word >> 8)), builder.code.push_back(uint8_t(word));
        return builder.build();
    }
};

bool libraryLoads(const Bytes& file) {
    SongHandle song = songCreate();
    const bool loaded = songLoadMemory(song, file.data(), int32_t(file.size())) != 0;
    songDestroy(song);
    return loaded;
}

struct FaultCase {
    const char* name;
    Tune tune;
    std::vector<std::string> options;  // before SONG OUT
    bool faults;
};

TEST(RenderFault, EveryPathToAFaultNamesItAndFails) {
    const std::vector<uint16_t> bare = {};
    const FaultCase cases[] = {
        {"INIT and PLAY a bare rts", {bare, {RTS}}, {"--seconds", "2"}, false},
        {"the same, its 3 s length from TIME", {bare, {RTS}, 3}, {}, false},
        {"INIT jumps to an odd address", {JUMP_TO_ODD, {RTS}}, {"--seconds", "2"}, true},
        {"INIT faults, unknown length", {JUMP_TO_ODD, {RTS}}, {}, true},
        {"the first PLAY jumps to an odd address", {bare, JUMP_TO_ODD}, {"--seconds", "2"}, true},
        {"PLAY faults after 2 s", {bare, faultAtCall(2 * PLAY_RATE_HZ)}, {"--seconds", "5"}, true},
        {"PLAY faults after 2 s, loop mode", {bare, faultAtCall(2 * PLAY_RATE_HZ)}, {"--loop", "--seconds", "5"}, true},
        {"PLAY faults after 2 s of a 10 s track", {bare, faultAtCall(2 * PLAY_RATE_HZ), 10}, {}, true},
        {"PLAY faults after 2 s of a 10 s track, loop mode", {bare, faultAtCall(2 * PLAY_RATE_HZ), 10},
         {"--loop", "--seconds", "4"}, true},
        // The call at 4.98 s faults in the render's last block.
        {"PLAY faults in the last block", {bare, faultAtCall(249)}, {"--seconds", "5"}, true},
        {"PLAY faults after the last block", {bare, faultAtCall(260)}, {"--seconds", "5"}, false},
        {"PLAY faults after 2 s, traced", {bare, faultAtCall(2 * PLAY_RATE_HZ)},
         {"--trace-writes", "--seconds", "5"}, true},
    };
    e2e::TempDir dir;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string song = dir.file("tune.sndh");
        const std::string out = dir.file("out.wav");
        const Bytes file = c.tune.build();
        if (!libraryLoads(file)) GTEST_SKIP() << "the song library does not load SNDH songs in this build";
        e2e::writeFile(song, file);
        std::vector<std::string> arguments = c.options;
        arguments.push_back(song);
        arguments.push_back(out);
        const ProcessResult run = render(arguments);
        if (c.faults) {
            EXPECT_EQ(1, run.status) << run.err;
            EXPECT_NE(std::string::npos, run.err.find("chiptoon-render: " + song + ": " + FAULT_TEXT)) << run.err;
            // What played up to the fault is kept.
            EXPECT_TRUE(e2e::fileExists(out));
        } else {
            EXPECT_EQ(0, run.status) << run.err;
            EXPECT_EQ(std::string::npos, run.err.find("stopped")) << run.err;
        }
    }
}

TEST(RenderFault, AFolderRenderNamesTheSongThatFaultedAndRendersTheRest) {
    e2e::TempDir dir;
    const std::string out = dir.file("out");
    ASSERT_EQ(0, mkdir(out.c_str(), 0777));
    const std::string faulting = dir.file("faulting.sndh");
    const std::string fine = dir.file("fine.sndh");
    const Bytes faultingFile = Tune{{}, faultAtCall(PLAY_RATE_HZ)}.build();
    if (!libraryLoads(faultingFile)) GTEST_SKIP() << "the song library does not load SNDH songs in this build";
    e2e::writeFile(faulting, faultingFile);
    e2e::writeFile(fine, Tune{{}, {RTS}}.build());

    const ProcessResult run = render({"--seconds", "2", "--out-dir", out, faulting, fine});
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("chiptoon-render: " + faulting + ": " + FAULT_TEXT)) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find(fine + ": ")) << run.err;
    EXPECT_TRUE(e2e::fileExists(out + "/faulting.wav"));
    EXPECT_TRUE(e2e::fileExists(out + "/fine.wav"));
}

}  // namespace
