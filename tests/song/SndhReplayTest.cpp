// SNDH tunes on the machine as the replay runs them: INIT in supervisor
// mode with the track in d0, then PLAY from the replay timer, each write of the log checked against the
// cycle the timer's edges give; a tune with its own Timer A effect; a PLAY
// that overruns; the OS's calls made by TRAP; faults that end a tune.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "../machine/st/StProgram.h"
#include "AtariSt.h"
#include "OsRom.h"
#include "SndhReplay.h"
#include "StClock.h"
#include "mfpTimerClock.h"

namespace {

using namespace stprogram;

// A tune's first 16 bytes: the three entry branches and the magic.
const char* const TUNE_HEADER = R"(
    bra.w init
    bra.w exit
    bra.w play
    .ascii "SNDH"
)";

// INIT notes its track, mode and stack and sets the mixer; PLAY counts its
// calls in register 0 and notes its mode.
const char* const COUNTING_TUNE = R"(
init:
    move.l d0,RESULTS
    move.w sr,RESULTS+4
    move.l a7,RESULTS+8
    move.l #0x07003E00,YM_SELECT
    rts
exit:
    rts
play:
    addq.b #1,RESULTS+12
    move.b #0,YM_SELECT
    move.b RESULTS+12,YM_DATA
    move.w sr,RESULTS+14
    rts
)";

const ymu32 INIT_OFFSET = 0, PLAY_OFFSET = 8;

bool startTune(AtariSt& st, SndhReplay& replay, const std::vector<ymu8>& image, int track, ReplayTimer timer,
               ymu32 rate) {
    std::string error;
    TuneStart tune{image.data(), ymu32(image.size()), LOAD, INIT_OFFSET, PLAY_OFFSET, track, timer, rate, false};
    const bool started = replay.start(st, tune, error);
    EXPECT_TRUE(started) << error;
    return started;
}

struct ReplayCase {
    const char* name;
    ReplayTimer timer;
    ymu32 rate;
    int mfpTimer;        // -1 for the VBL
    ymu32 prescaler;
    ymu32 data;
    ymu32 every;
};

// The cycles at which PLAY's interrupts are taken, from INIT's return to `end`.
std::vector<ymu64> expectedPlayEntries(const SndhReplay& replay, const ReplayCase& test, ymu64 end) {
    std::vector<ymu64> entries;
    if (test.mfpTimer < 0) {
        for (ymu64 vbl = ST_VBL_PERIOD; vbl < end; vbl += ST_VBL_PERIOD)
            if (vbl > replay.initReturnCycle) entries.push_back(vbl);
        return entries;
    }
    // A timer started at a cycle begins counting on the first edge at or after it.
    const ymu64 startEdge = timerEdgeAtOrAfter(replay.initReturnCycle);
    const ymu64 period = ymu64(test.prescaler) * test.data * test.every;
    for (ymu64 call = 1;; ++call) {
        const ymu64 cycle = cycleOfTimerEdge(startEdge + call * period);
        if (cycle >= end) break;
        entries.push_back(cycle);
    }
    return entries;
}

// From the interrupt to PLAY's write to the data port, in CPU cycles on the
// ST's bus (ATARI-ST.md §11): RAM cycles on the 4-clock grid, the ROM's off
// it, the YM's 4 once per instruction. The MFP's entry from the OS's STOP:
// 6 internal, the push of pc low on the grid (g = 0..3 cycles late), the
// MFP's 12-cycle acknowledge, 4 internal, two pushes and the vector (16),
// the ROM handler's fetches (10): 52 + g. Then the handler's report
// (move.w #,abs.l) 20, bsr.w 18, movem.l of 15 registers 128, the PLAY
// report 20, move.w #,sr 16, jsr (a0) 16, the header's bra.w 12 (its
// fetches wait 2 for the grid), then PLAY: addq.b 20, the select 20 and 20
// into the data move.
const ymu64 PLAY_WRITE_LATENCY = 52 + 20 + 18 + 128 + 20 + 16 + 16 + 12 + 20 + 20 + 20;
// The VBL comes on the grid (160,256 cycles a frame), so its push waits 2;
// its acknowledge at VBL + 12 waits for E (w = 0..8) and takes 10, and the
// push after it waits for the grid: 28, 32 or 36 cycles to that push, then
// 16 and the handler's fetches (10). The handler reports twice: the frame
// (then, with an empty queue, the machine moves it on: a queue refill of
// 10) and the replay tick (20), after which bsr.w's pushes wait 2 (20).
const ymu64 VBL_PLAY_WRITE_LATENCY = 28 + 16 + 10 + 20 + 10 + 20 + 20 + 128 + 20 + 16 + 16 + 12 + 20 + 20 + 20;

// The latency of the call taken at `entry`: the grid's and E's waits.
ymu64 playWriteLatency(const ReplayCase& test, ymu64 entry) {
    if (test.mfpTimer >= 0) return PLAY_WRITE_LATENCY + (4 - (entry + 6) % 4) % 4;
    const ymu64 eWait = (10 - (entry + 12) % 10) % 10;
    const ymu64 toPush = (26 + eWait + 3) / 4 * 4;
    return VBL_PLAY_WRITE_LATENCY + toPush - 28;
}

// True when the OS's VBL handler may be running at `cycle` (its interrupt
// then waits for an instruction's end).
bool nearVbl(ymu64 cycle) { return cycle % ST_VBL_PERIOD < 600; }

// INIT then PLAY from each replay source; PLAY's writes land a fixed time
// after the interrupts the timer's edges give, call after call.
TEST(SndhReplayRun, PlayIsCalledAtTheReplayRateCycleByCycle) {
    const ReplayCase cases[] = {
        {"TC50", ReplayTimer::TimerC, 50, 2, 64, 192, 4},
        {"TC200", ReplayTimer::TimerC, 200, 2, 64, 192, 1},
        {"TC60", ReplayTimer::TimerC, 60, 2, 64, 160, 4},
        {"!V50", ReplayTimer::Vbl, 50, -1, 0, 0, 1},
        {"no timer tag: Timer C at 50 Hz", ReplayTimer::Unnamed, 0, 2, 64, 192, 4},
        {"TA50", ReplayTimer::TimerA, 50, 0, 64, 192, 4},
        {"TB100", ReplayTimer::TimerB, 100, 1, 64, 192, 2},
        {"TD200", ReplayTimer::TimerD, 200, 3, 64, 192, 1},
    };
    std::vector<ymu8> image;
    ASSEMBLE_PROGRAM_OR_SKIP(std::string(TUNE_HEADER) + COUNTING_TUNE, image);
    for (const ReplayCase& test : cases) {
        SCOPED_TRACE(test.name);
        AtariSt st;
        SndhReplay replay;
        if (!startTune(st, replay, image, 3, test.timer, test.rate)) continue;
        const ymu64 end = 2 * ymu64(ST_CPU_CLOCK);
        replay.runUntil(end);
        ASSERT_FALSE(replay.faulted()) << replay.faultMessage();
        ASSERT_EQ(replay.phase, TunePhase::Playing);
        EXPECT_EQ(resultLong(st, 0), 3u);                                   // the track in d0.l
        EXPECT_EQ(resultWord(st, 2), 0x2700);                               // INIT's status register
        EXPECT_EQ(resultLong(st, 2), ymu32(StOs::SUPERVISOR_STACK_TOP - 4));  // and its stack
        EXPECT_EQ(resultWord(st, 7) & 0xFF00, 0x2200);                      // PLAY's mode and mask
        const std::vector<YmRegisterWrite> init = writesTo(st, 7);
        ASSERT_EQ(init.size(), 1u);
        EXPECT_EQ(init[0].value, 0x3E);
        EXPECT_LT(init[0].cycle, replay.initReturnCycle);

        const std::vector<YmRegisterWrite> plays = writesTo(st, 0);
        const std::vector<ymu64> entries = expectedPlayEntries(replay, test, end - 2000);
        ASSERT_GE(plays.size(), entries.size());
        ASSERT_LE(plays.size(), entries.size() + 1);
        ASSERT_GT(entries.size(), 2u);
        // The time from the interrupt to PLAY's write, for every call that
        // no VBL delays.
        size_t checked = 0;
        for (size_t call = 0; call < entries.size(); ++call) {
            EXPECT_EQ(plays[call].value, ymu8(call + 1)) << "call " << call;
            const ymu64 latency = playWriteLatency(test, entries[call]);
            if (test.mfpTimer >= 0 && nearVbl(entries[call])) {
                EXPECT_GE(plays[call].cycle - entries[call], latency) << "call " << call;
                EXPECT_LT(plays[call].cycle - entries[call], latency + 600) << "call " << call;
                continue;
            }
            EXPECT_EQ(plays[call].cycle - entries[call], latency) << "call " << call;
            ++checked;
        }
        EXPECT_GE(checked * 10, entries.size() * 9);
        EXPECT_EQ(replay.playCalls, plays.size());
        EXPECT_EQ(replay.skippedTicks, 0u);
        // Only the replay's timer runs; the VBL replay programs none.
        const Mfp68901& mfp = st.bus.mfp;
        EXPECT_EQ(mfp.registerValue(Mfp68901::TACR) != 0, test.mfpTimer == 0);
        EXPECT_EQ(mfp.registerValue(Mfp68901::TBCR) != 0, test.mfpTimer == 1);
        EXPECT_EQ((mfp.registerValue(Mfp68901::TCDCR) & 0x70) != 0, test.mfpTimer == 2);
        EXPECT_EQ((mfp.registerValue(Mfp68901::TCDCR) & 0x07) != 0, test.mfpTimer == 3);
    }
}

// A tune that runs its own Timer A at about 8 kHz for a digidrum (volume
// writes) while a long PLAY runs at 50 Hz: the effect interrupts PLAY,
// whose mode lets level 6 in, and keeps its period.
TEST(SndhReplayRun, ATunesOwnTimerAInterruptsPlay) {
    std::vector<ymu8> image;
    ASSEMBLE_PROGRAM_OR_SKIP(std::string(TUNE_HEADER) + R"(
init:
    move.l #drum,VECTOR_TIMER_A
    move.b #0x40,VR
    move.b #77,TADR
    or.b #0x20,IERA
    or.b #0x20,IMRA
    move.b #1,TACR             | 2,457,600 / 4 / 77 = 7,979 Hz
    rts
exit:
    rts
play:
    move.l #0x00000100,YM_SELECT   | register 0 at PLAY's start
    move.w #600,d1
1:  dbf d1,1b                       | 6,000 cycles of work
    move.l #0x01000200,YM_SELECT   | register 1 at its end
    rts
drum:
    eori.b #0x0F,RESULTS
    move.b #8,YM_SELECT
    move.b RESULTS,YM_DATA
    rte
)", image);
    AtariSt st;
    SndhReplay replay;
    if (!startTune(st, replay, image, 1, ReplayTimer::TimerC, 50)) return;
    replay.runUntil(ST_CPU_CLOCK + 1000);
    ASSERT_FALSE(replay.faulted()) << replay.faultMessage();
    const std::vector<YmRegisterWrite> drums = writesTo(st, 8);
    const std::vector<YmRegisterWrite> starts = writesTo(st, 0);
    const std::vector<YmRegisterWrite> ends = writesTo(st, 1);
    const double period = 4.0 * 77 * ST_CPU_CLOCK / MFP_CLOCK;
    const double seconds = double(drums.back().cycle - drums.front().cycle) / ST_CPU_CLOCK;
    EXPECT_NEAR(double(drums.size() - 1), seconds * MFP_CLOCK / (4.0 * 77), 1.0);
    double longest = 0;
    for (size_t index = 1; index < drums.size(); ++index) {
        const double interval = double(drums[index].cycle - drums[index - 1].cycle);
        if (interval > longest) longest = interval;
        EXPECT_EQ(drums[index].value, index % 2 ? 0x00 : 0x0F);
    }
    EXPECT_LT(longest, period + 400);  // late by an instruction or the OS's handler at most
    ASSERT_GE(starts.size(), 49u);
    ASSERT_LE(starts.size(), 51u);
    ASSERT_GE(ends.size() + 1, starts.size());
    for (size_t call = 0; call < ends.size(); ++call) {
        // Inside each PLAY the drum has played: 6,000 cycles hold 7 or 8 of its periods.
        size_t inside = 0;
        for (const YmRegisterWrite& drum : drums)
            if (drum.cycle > starts[call].cycle && drum.cycle < ends[call].cycle) ++inside;
        EXPECT_GE(inside, 6u) << "call " << call;
    }
}

struct OverrunCase {
    const char* name;
    ymu8 vectorRegister;
    bool backToBack;  // each PLAY starts as the one before ends
    double calls;     // in one second of 200 ticks (when not back to back)
    double skipped;
};

// A PLAY of 46,700 cycles, longer than the 40,106 of a 200 Hz tick. With
// automatic end of interrupt the tick that finds PLAY running is skipped:
// PLAY runs every other tick, never nested. With software end of interrupt
// the Timer C handler's in-service bit holds the next tick pending until
// PLAY returns, as on the real machine: PLAY then runs back to back.
TEST(SndhReplayRun, APlayStillRunningAtTheNextTick) {
    const OverrunCase cases[] = {
        {"automatic end of interrupt", 0x40, false, 100, 100},
        {"software end of interrupt", 0x48, true, 0, 0},
    };
    for (const OverrunCase& test : cases) {
        SCOPED_TRACE(test.name);
        char source[1024];
        snprintf(source, sizeof source, R"(
init:
    move.b #0x%02X,VR
    rts
exit:
    rts
play:
    move.l #0x00000100,YM_SELECT
    move.w #2916,d1
1:  subq.w #1,d1                    | 16 cycles a turn: bne.s's fetch waits 2 for the grid
    bne.s 1b
    move.l #0x01000200,YM_SELECT
    rts
)",
                 unsigned(test.vectorRegister));
        std::vector<ymu8> image;
        ASSEMBLE_PROGRAM_OR_SKIP(std::string(TUNE_HEADER) + source, image);
        AtariSt st;
        SndhReplay replay;
        if (!startTune(st, replay, image, 1, ReplayTimer::TimerC, 200)) return;
        replay.runUntil(ST_CPU_CLOCK);
        ASSERT_FALSE(replay.faulted()) << replay.faultMessage();
        std::vector<ymu8> order;
        for (const YmRegisterWrite& write : st.bus.ym.writes) order.push_back(write.reg);
        ASSERT_GT(order.size(), 20u);
        for (size_t index = 0; index < order.size(); ++index) EXPECT_EQ(order[index], index % 2) << "write " << index;
        EXPECT_NEAR(double(replay.skippedTicks), test.skipped, 2.0);
        const std::vector<YmRegisterWrite> starts = writesTo(st, 0), ends = writesTo(st, 1);
        if (!test.backToBack) {
            EXPECT_NEAR(double(replay.playCalls), test.calls, 2.0);
            continue;
        }
        EXPECT_GT(replay.playCalls, 150u);  // more than every other tick
        for (size_t call = 1; call < starts.size(); ++call)
            EXPECT_LT(starts[call].cycle - ends[call - 1].cycle, 1000u) << "call " << call;
    }
}

// Each start loads a fresh image: INIT that changes its own code finds it
// unchanged the next time.
TEST(SndhReplayRun, EachStartLoadsAFreshImage) {
    std::vector<ymu8> image;
    ASSEMBLE_PROGRAM_OR_SKIP(std::string(TUNE_HEADER) + R"(
init:
    addq.b #1,marker
    move.b #9,YM_SELECT
    move.b marker,YM_DATA
    rts
exit:
play:
    rts
marker:
    .byte 0x40
    .even
)", image);
    AtariSt st;
    SndhReplay replay;
    for (int start = 0; start < 2; ++start) {
        if (!startTune(st, replay, image, 1, ReplayTimer::TimerC, 50)) return;
        replay.runUntil(ST_CPU_CLOCK / 10);
        const std::vector<YmRegisterWrite> writes = writesTo(st, 9);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].value, 0x41);
        EXPECT_LT(writes[0].cycle, 200u);  // cycles count from INIT's start
    }
}

// A start clears only what was written since the last clear: whatever the
// last tune wrote, at either end of RAM, by byte, word, long or movem, the
// next one finds zeros there, and the image the last one was loaded as.
TEST(SndhReplayRun, AStartAfterATuneThatWroteAllOverRamFindsItClear) {
    std::vector<ymu8> image;
    ASSEMBLE_PROGRAM_OR_SKIP(std::string(TUNE_HEADER) + R"(
init:
    move.b #0x11,0x800
    move.w #0x2222,0x1000
    move.l #0x33333333,0x3FFFFC
    lea    0x200000,%a0
    moveq  #-1,%d1
    move.l %d1,%d0
    move.l %d1,%d7
    movem.l %d0-%d1/%d7,-(%a0)
    move.b %d1,0x3FFFFF
    rts
exit:
play:
    rts
)", image);
    const ymu32 addresses[] = {0x800, 0x1000, 0x1001, 0x1FFFF4, 0x1FFFFF, 0x3FFFFC, 0x3FFFFF};
    AtariSt st;
    SndhReplay replay;
    if (!startTune(st, replay, image, 1, ReplayTimer::TimerC, 50)) return;
    replay.runUntil(ST_CPU_CLOCK / 10);
    ASSERT_FALSE(replay.faulted()) << replay.faultMessage();
    for (ymu32 address : addresses) EXPECT_NE(0, st.bus.memory.ramByte(address)) << std::hex << address;

    // A tune one word long, loaded elsewhere, sees none of it.
    const std::vector<ymu8> small = {0x4E, 0x75};
    std::string error;
    ASSERT_TRUE(replay.start(st, TuneStart{small.data(), 2, 0x80000, 0, 0, 1, ReplayTimer::TimerC, 50, false}, error))
        << error;
    for (ymu32 address : addresses) EXPECT_EQ(0, st.bus.memory.ramByte(address)) << std::hex << address;
    for (ymu32 offset = 0; offset < image.size(); ++offset)
        ASSERT_EQ(0, st.bus.memory.ramByte(LOAD + offset)) << "the last image at +" << offset;
}

// What a tune finds at its start, read as it reads it: the PSG as TOS
// leaves it (the mixer $C0, port A $07, the volumes 0), read back through
// the select port, none of it in the write log; and the ROM's first 8
// bytes (bra.s to $30, the version, the reset pc) at address 0, at the
// ROM's base and where _sysbase points.
TEST(SndhReplayRun, ATuneFindsThePsgAndTheRomAsTosLeavesThem) {
    std::vector<ymu8> image;
    ASSEMBLE_PROGRAM_OR_SKIP(std::string(TUNE_HEADER) + R"(
init:
    lea    RESULTS,%a1
    moveq  #7,%d0
    bsr.s  readYm
    moveq  #14,%d0
    bsr.s  readYm
    moveq  #8,%d0
    bsr.s  readYm
    moveq  #9,%d0
    bsr.s  readYm
    moveq  #10,%d0
    bsr.s  readYm
    move.b #0,(%a1)+
    move.l 0.w,(%a1)+
    move.l 4.w,(%a1)+
    move.l 0xE00000,(%a1)+
    move.l 0xE00004,(%a1)+
    move.l 0x4F2.w,%a0
    move.l (%a0)+,(%a1)+
    move.l (%a0)+,(%a1)+
    rts
readYm:
    move.b %d0,YM_SELECT
    move.b YM_SELECT,(%a1)+
    rts
exit:
play:
    rts
)", image);
    AtariSt st;
    SndhReplay replay;
    if (!startTune(st, replay, image, 1, ReplayTimer::TimerC, 50)) return;
    EXPECT_TRUE(st.bus.ym.writes.empty()) << "the boot's values are not the tune's writes";
    replay.runUntil(ST_CPU_CLOCK / 100);
    ASSERT_FALSE(replay.faulted()) << replay.faultMessage();
    EXPECT_TRUE(st.bus.ym.writes.empty());
    const ymu8 psg[] = {0xC0, 0x07, 0, 0, 0};  // registers 7, 14, 8, 9, 10
    for (ymu32 i = 0; i < sizeof psg; ++i) EXPECT_EQ(psg[i], resultByte(st, i)) << "PSG read " << i;
    const ymu8 header[8] = {0x60, 0x2E, ymu8(OsRom::TOS_VERSION >> 8), ymu8(OsRom::TOS_VERSION), 0x00, 0xE0, 0x00, 0x30};
    EXPECT_EQ(0x0104, OsRom::TOS_VERSION);
    EXPECT_EQ(0xE00000u + OsRom::IDLE, 0xE00030u) << "bra.s $30 and the reset pc lead to the idle loop";
    for (ymu32 copy = 0; copy < 3; ++copy)  // at 0, at $E00000, at _sysbase
        for (ymu32 i = 0; i < 8; ++i)
            EXPECT_EQ(header[i], resultByte(st, 6 + 8 * copy + i)) << "copy " << copy << " byte " << i;
}

// The OS's calls as INIT makes them, with TRAP.
TEST(SndhReplayRun, InitCallsTheOsThroughItsTraps) {
    std::vector<ymu8> image;
    ASSEMBLE_PROGRAM_OR_SKIP(std::string(TUNE_HEADER) + R"(
init:
    move.l #20000,-(sp)
    move.w #72,-(sp)            | Malloc(20000)
    trap #1
    addq.l #6,sp
    move.l d0,RESULTS+0
    move.l #-1,-(sp)
    move.w #72,-(sp)            | Malloc(-1)
    trap #1
    addq.l #6,sp
    move.l d0,RESULTS+4
    move.w #48,-(sp)            | Sversion()
    trap #1
    addq.l #2,sp
    move.l d0,RESULTS+8
    move.w #25,-(sp)            | Dgetdrv(): not provided
    trap #1
    addq.l #2,sp
    move.l d0,RESULTS+12
    pea timer_d(pc)
    move.w #58,-(sp)
    move.w #1,-(sp)
    move.w #3,-(sp)
    move.w #31,-(sp)            | Xbtimer(D, /4, 58, timer_d)
    trap #14
    lea 12(sp),sp
    pea routine(pc)
    move.w #38,-(sp)            | Supexec(routine)
    trap #14
    addq.l #6,sp
    move.l d0,RESULTS+16
    pea sounds(pc)
    move.w #32,-(sp)            | Dosound(sounds)
    trap #14
    addq.l #6,sp
    trap #5                     | no OS behind it
    move.l d0,RESULTS+20
    rts
exit:
play:
    rts
routine:
    move.b #1,RESULTS+24
    moveq #42,d0
    rts
timer_d:
    move.b #10,YM_SELECT
    move.b #1,YM_DATA
    move.b #0xEF,ISRB           | software end of interrupt, as TOS leaves the MFP
    rte
sounds:
    .byte 11,0x20,0x82,1,11,0x21,0x82,0
)", image);
    AtariSt st;
    SndhReplay replay;
    if (!startTune(st, replay, image, 1, ReplayTimer::TimerC, 50)) return;
    replay.runUntil(ST_CPU_CLOCK / 10);
    ASSERT_FALSE(replay.faulted()) << replay.faultMessage();
    ASSERT_EQ(replay.phase, TunePhase::Playing);
    const ymu32 first = (LOAD + ymu32(image.size()) + SndhReplay::FREE_RAM_GAP + 15) & ~15u;
    EXPECT_EQ(resultLong(st, 0), first);
    EXPECT_EQ(resultLong(st, 1), StOs::SCREEN_BASE - ((first + 20000 + 15) & ~15u));
    EXPECT_EQ(resultLong(st, 2), ymu32(StOs::GEMDOS_VERSION));
    EXPECT_EQ(resultLong(st, 3), ymu32(yms32(StOs::EINVFN)));
    EXPECT_EQ(resultLong(st, 4), 42u);  // Supexec's result: the routine's d0
    EXPECT_EQ(resultByte(st, 24), 1);
    EXPECT_EQ(resultLong(st, 5), 0u);
    // Timer D at 2,457,600 / 4 / 58 = 10,593 Hz from INIT's call on.
    const std::vector<YmRegisterWrite> timerD = writesTo(st, 10);
    const double seconds = double(ST_CPU_CLOCK / 10 - timerD.front().cycle) / ST_CPU_CLOCK;
    EXPECT_NEAR(double(timerD.size()), seconds * MFP_CLOCK / (4.0 * 58), 2.0);
    // Dosound's two writes a 50 Hz tick apart.
    const std::vector<YmRegisterWrite> sounds = writesTo(st, 11);
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0].value, 0x20);
    EXPECT_EQ(sounds[1].value, 0x21);
    EXPECT_NEAR(double(sounds[1].cycle - sounds[0].cycle), ST_CPU_CLOCK / 50.0, 100.0);
    struct Count {
        ymu8 trap;
        ymu16 function;
        bool handled;
    };
    const Count counts[] = {{1, 72, true}, {1, 48, true}, {1, 25, false}, {14, 31, true},
                            {14, 38, true}, {14, 32, true}, {5, 0, false}};
    ASSERT_EQ(st.os.osCalls.size(), sizeof counts / sizeof counts[0]);
    for (size_t index = 0; index < st.os.osCalls.size(); ++index) {
        EXPECT_EQ(st.os.osCalls[index].trap, counts[index].trap) << "entry " << index;
        EXPECT_EQ(st.os.osCalls[index].function, counts[index].function) << "entry " << index;
        EXPECT_EQ(st.os.osCalls[index].handled, counts[index].handled) << "entry " << index;
        EXPECT_EQ(st.os.osCalls[index].calls, index == 0 ? 2u : 1u) << "entry " << index;
    }
}

struct TuneFaultCase {
    const char* name;
    const char* tune;
    MachineFault kind;
    bool inPlay;      // the fault comes after INIT returned
    ymu32 pcOffset;   // the reported pc from the load address (0: not checked)
    ymu32 address;
};

// Faults in INIT and in PLAY end the tune with what and where.
TEST(SndhReplayRun, FaultsInInitAndPlayEndTheTune) {
    const TuneFaultCase cases[] = {
        {"illegal in PLAY", R"(
init:
exit:
    rts
play:
    nop
    illegal
)", MachineFault::IllegalInstruction, true, 20, 0},
        {"Falcon write in INIT", R"(
init:
    move.b #1,0xFFFF8930
exit:
play:
    rts
)", MachineFault::BusError, false, 0, 0xFF8930},
        {"odd jump in PLAY", R"(
init:
exit:
    rts
play:
    lea 0x41235,a0
    jmp (a0)
)", MachineFault::AddressError, true, 0, 0x041235},
    };
    for (const TuneFaultCase& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<ymu8> image;
        ASSEMBLE_PROGRAM_OR_SKIP(std::string(TUNE_HEADER) + test.tune, image);
        AtariSt st;
        SndhReplay replay;
        if (!startTune(st, replay, image, 1, ReplayTimer::TimerC, 50)) continue;
        replay.runUntil(ST_CPU_CLOCK);
        ASSERT_TRUE(replay.faulted());
        EXPECT_EQ(st.fault.kind, test.kind) << replay.faultMessage();
        EXPECT_EQ(replay.initReturnCycle > 0, test.inPlay);
        if (test.kind != MachineFault::IllegalInstruction) {
            EXPECT_EQ(st.fault.address, test.address);
        }
        if (test.pcOffset) {
            EXPECT_EQ(st.fault.pc, LOAD + test.pcOffset);
        }
        EXPECT_FALSE(replay.faultMessage().empty());
    }
}

// A tune that takes Timer C over in INIT keeps it; its TC50 PLAY then
// comes from the VBL, every frame.
TEST(SndhReplayRun, ATuneThatTakesTimerCOverKeepsIt) {
    std::vector<ymu8> image;
    ASSEMBLE_PROGRAM_OR_SKIP(std::string(TUNE_HEADER) + R"(
init:
    move.l #own_timer_c,VECTOR_TIMER_C
    move.b #0x40,VR
    move.b #192,TCDR
    or.b #0x20,IERB
    or.b #0x20,IMRB
    move.b #0x50,TCDCR          | 200 Hz
    rts
exit:
    rts
play:
    move.l #0x00000100,YM_SELECT
    rts
own_timer_c:
    move.l #0x09000100,YM_SELECT
    rte
)", image);
    AtariSt st;
    SndhReplay replay;
    if (!startTune(st, replay, image, 1, ReplayTimer::TimerC, 50)) return;
    replay.runUntil(ST_CPU_CLOCK + 1000);
    ASSERT_FALSE(replay.faulted()) << replay.faultMessage();
    EXPECT_TRUE(replay.replayMovedToVbl);
    EXPECT_EQ(replay.replayTimer, ReplayTimer::Vbl);
    EXPECT_NEAR(double(writesTo(st, 9).size()), 200.0, 1.0);
    EXPECT_NEAR(double(writesTo(st, 0).size()), 50.0, 1.0);
    const std::vector<YmRegisterWrite> plays = writesTo(st, 0);
    for (size_t call = 1; call < plays.size(); ++call)
        EXPECT_NEAR(double(plays[call].cycle - plays[call - 1].cycle), double(ST_VBL_PERIOD), 300.0) << call;
}

// The image of a tune whose INIT never returns: it loops through its own
// illegal-instruction handler, which resets the stack each turn.
TEST(SndhReplayRun, AnInitThatDoesNotReturnEndsAfterItsBudget) {
    std::vector<ymu8> code;
    ASSEMBLE_PROGRAM_OR_SKIP(R"(
    bra.w init
    rts
    .word 0
    rts
init:
    move.l #loop,VECTOR_ILLEGAL
loop:
    movea.l #0x2F000,%a7
    illegal
)", code);
    AtariSt st;
    SndhReplay replay;
    std::string error;
    TuneStart tune{code.data(), ymu32(code.size()), LOAD, 0, 4, 1, ReplayTimer::TimerC, 50, false};
    // The entry branch is a bra.w (not in every core yet): enter INIT's body directly.
    tune.initOffset = 10;
    ASSERT_TRUE(replay.start(st, tune, error)) << error;
    replay.runUntil(12 * ST_CPU_CLOCK);
    ASSERT_TRUE(replay.initTimedOut) << replay.faultMessage();
    EXPECT_TRUE(replay.faulted());
    // The machine did not fault: the replay stopped it.
    EXPECT_EQ(st.fault.kind, MachineFault::None);
    EXPECT_EQ(st.state, MachineState::Stopped);
    const ymu64 budget = SndhReplay::INIT_BUDGET_SECONDS * ST_CPU_CLOCK;
    EXPECT_GE(replay.timeoutCycle, budget);
    EXPECT_LT(replay.timeoutCycle, budget + 100);
    EXPECT_GE(replay.timeoutPc, LOAD + 18);  // the loop's two instructions
    EXPECT_LE(replay.timeoutPc, LOAD + 24);
    EXPECT_NE(replay.faultMessage().find("INIT had not returned after 10 emulated seconds"), std::string::npos);
    EXPECT_EQ(st.cycle(), 12 * ymu64(ST_CPU_CLOCK));
}

struct StartCase {
    ymu32 size;
    ymu32 loadAddress;
    ymu32 initOffset;
    ymu32 playOffset;
    const char* message;
};

TEST(SndhReplayRun, AnImageThatCannotBePlacedGetsAMessage) {
    std::vector<ymu8> image(0x400000, 0x4E);
    const StartCase cases[] = {
        {0, SndhReplay::LOAD_ADDRESS, 0, 0, "the tune is empty"},
        {0x3C0000, SndhReplay::LOAD_ADDRESS, 0, 8, "does not fit in RAM at $040000"},
        {0x1000, 0x800, 0, 8, "does not fit in RAM at $000800"},
        {0x1000, 0x40001, 0, 8, "does not fit"},
        {0x1000, SndhReplay::LOAD_ADDRESS, 0x1000, 8, "INIT at offset 4096 is outside the file"},
        {0x1000, SndhReplay::LOAD_ADDRESS, 0, 9, "PLAY at offset 9 is odd"},
    };
    for (const StartCase& test : cases) {
        AtariSt st;
        SndhReplay replay;
        std::string error;
        TuneStart tune{image.data(), test.size, test.loadAddress, test.initOffset, test.playOffset, 1,
                       ReplayTimer::TimerC, 50, false};
        EXPECT_FALSE(replay.start(st, tune, error));
        EXPECT_NE(error.find(test.message), std::string::npos) << error;
        EXPECT_EQ(replay.phase, TunePhase::Stopped);
        replay.runUntil(1000);  // nothing runs, nothing breaks
        EXPECT_TRUE(st.bus.ym.writes.empty());
    }
}

struct RecipeCase {
    ymu32 rate;
    ymu32 prescaler;
    ymu8 data;
    ymu8 every;
};

// The Timer C recipes SNDH.md lists for the archive's rates.
TEST(SndhReplayRun, ReplayRecipesForTheArchivesRates) {
    const RecipeCase cases[] = {
        {50, 64, 192, 4}, {60, 64, 160, 4}, {100, 64, 192, 2}, {200, 64, 192, 1},
        {960, 16, 160, 1}, {49, 64, 196, 4}, {53, 200, 232, 1}, {71, 200, 173, 1},
        {0, 64, 192, 4},  // no rate: 50 Hz
    };
    for (const RecipeCase& test : cases) {
        ReplayRecipe recipe = ReplayRecipe::forRate(test.rate);
        EXPECT_EQ(MFP_PRESCALERS[recipe.mode], test.prescaler) << test.rate << " Hz";
        EXPECT_EQ(recipe.data, test.data) << test.rate << " Hz";
        EXPECT_EQ(recipe.every, test.every) << test.rate << " Hz";
    }
}

// Random bytes as a tune: whatever the 68000 makes of them, the machine
// reaches the cycle asked for, and any fault it reports has a message.
TEST(SndhReplayRun, RandomBytesAsATuneEndInTimeWithAReport) {
    ymu32 state = 0x2545F491u;
    int faulted = 0;
    for (int seed = 0; seed < 48; ++seed) {
        std::vector<ymu8> image(4096);
        for (ymu8& byte : image) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = ymu8(state >> 24);
        }
        AtariSt st;
        SndhReplay replay;
        std::string error;
        TuneStart tune{image.data(), ymu32(image.size()), LOAD, 0, 8, 1, ReplayTimer::TimerC, 50, false};
        ASSERT_TRUE(replay.start(st, tune, error)) << error;
        const ymu64 target = ST_CPU_CLOCK / 2;
        replay.runUntil(target);
        EXPECT_GE(st.cycle(), target);
        if (replay.faulted()) {
            ++faulted;
            EXPECT_NE(st.fault.kind, MachineFault::None);
            EXPECT_FALSE(replay.faultMessage().empty());
        }
    }
    EXPECT_GT(faulted, 0);  // random code mostly hits an illegal opcode or a bad address
}

}  // namespace
