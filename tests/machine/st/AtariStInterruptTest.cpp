// The machine's interrupts as 68000 code sees them: timer periods at every
// prescaler measured by the program's own handler (its YM writes carry the
// cycles), the VBL, pending and in-service bits in both end-of-interrupt
// modes, priorities, the YM's movep and movem bursts, and waiting loops.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "AtariSt.h"
#include "StClock.h"
#include "StProgram.h"
#include "mfpTimerClock.h"

namespace {

using namespace stprogram;

// The interrupt handler of the timing programs: one write of YM register 8
// marks each interrupt with its cycle, and it returns.
const char* const MARKING_HANDLER = R"(
handler:
    move.b #8,YM_SELECT
    move.b #1,YM_DATA
    rte
)";

struct TimerCase {
    const char* name;
    const char* vector;
    const char* dataRegister;
    const char* enableRegister;  // and its mask register
    const char* maskRegister;
    ymu8 channelBit;
    const char* controlRegister;
    ymu8 control;   // the control value written
    ymu32 prescaler;
    ymu8 data;
};

// A stopped CPU wakes at the time-out's cycle, but the entry's first push
// waits for the ST's 4-clock RAM grid (ATARI-ST.md §11.1), so the handler
// runs up to 3 cycles later than the edge alone would give.
const ymu64 GRID_SLACK = 3;

// The interval between time-outs as the CPU sees them: whole CPU cycles
// from the timer-clock edges, so each one is the period rounded down or up,
// and then moved by the grid.
void expectPeriods(const std::vector<YmRegisterWrite>& writes, ymu64 edgesPerPeriod, size_t periods) {
    ASSERT_GE(writes.size(), periods + 1);
    const ymu64 low = edgesPerPeriod * ST_CPU_CLOCK / MFP_CLOCK - GRID_SLACK;
    const ymu64 high = (edgesPerPeriod * ST_CPU_CLOCK + MFP_CLOCK - 1) / MFP_CLOCK + GRID_SLACK;
    for (size_t index = 1; index <= periods; ++index) {
        const ymu64 interval = writes[index].cycle - writes[index - 1].cycle;
        EXPECT_GE(interval, low) << "period " << index;
        EXPECT_LE(interval, high) << "period " << index;
    }
    const ymu64 total = writes[periods].cycle - writes[0].cycle;
    EXPECT_GE(total, periods * edgesPerPeriod * ST_CPU_CLOCK / MFP_CLOCK - GRID_SLACK);
    EXPECT_LE(total, (periods * edgesPerPeriod * ST_CPU_CLOCK + MFP_CLOCK - 1) / MFP_CLOCK + GRID_SLACK);
}

// The VBL's entry after STOP, late by the E clock: its acknowledge waits
// for E (CPU / 10) and the next push for the grid. VBL k comes at cycle
// k x 160,256, so the wait repeats every 5 frames: 8, 0, 4, 0, 4 clocks for
// k mod 5 = 0..4, the cycle a test on a real ST found (ATARI-ST.md §11.3).
const ymu64 VBL_ENTRY_JITTER[5] = {8, 0, 4, 0, 4};
ymu64 vblEntryJitter(ymu64 vbl) { return VBL_ENTRY_JITTER[vbl % 5]; }

// Every prescaler of every timer's delay mode, and data 0 counting 256.
TEST(AtariStInterrupts, TimerPeriodsAtEveryPrescalerInCpuCycles) {
    const TimerCase cases[] = {
        {"A /4", "VECTOR_TIMER_A", "TADR", "IERA", "IMRA", 0x20, "TACR", 1, 4, 50},
        {"A /10", "VECTOR_TIMER_A", "TADR", "IERA", "IMRA", 0x20, "TACR", 2, 10, 50},
        {"A /16", "VECTOR_TIMER_A", "TADR", "IERA", "IMRA", 0x20, "TACR", 3, 16, 50},
        {"A /50", "VECTOR_TIMER_A", "TADR", "IERA", "IMRA", 0x20, "TACR", 4, 50, 50},
        {"A /64", "VECTOR_TIMER_A", "TADR", "IERA", "IMRA", 0x20, "TACR", 5, 64, 50},
        {"A /100", "VECTOR_TIMER_A", "TADR", "IERA", "IMRA", 0x20, "TACR", 6, 100, 50},
        {"A /200", "VECTOR_TIMER_A", "TADR", "IERA", "IMRA", 0x20, "TACR", 7, 200, 50},
        {"A /4, data 0 = 256", "VECTOR_TIMER_A", "TADR", "IERA", "IMRA", 0x20, "TACR", 1, 4, 0},
        {"B /16", "VECTOR_TIMER_B", "TBDR", "IERA", "IMRA", 0x01, "TBCR", 3, 16, 77},
        {"B /200", "VECTOR_TIMER_B", "TBDR", "IERA", "IMRA", 0x01, "TBCR", 7, 200, 3},
        {"C /64 (TOS's 200 Hz)", "VECTOR_TIMER_C", "TCDR", "IERB", "IMRB", 0x20, "TCDCR", 0x50, 64, 192},
        {"C /10", "VECTOR_TIMER_C", "TCDR", "IERB", "IMRB", 0x20, "TCDCR", 0x20, 10, 99},
        {"D /4", "VECTOR_TIMER_D", "TDDR", "IERB", "IMRB", 0x10, "TCDCR", 0x01, 4, 58},
        {"D /100", "VECTOR_TIMER_D", "TDDR", "IERB", "IMRB", 0x10, "TCDCR", 0x06, 100, 7},
    };
    for (const TimerCase& test : cases) {
        SCOPED_TRACE(test.name);
        char source[1024];
        snprintf(source, sizeof source, R"(
    move.l #handler,%s
    move.b #0x40,VR            | automatic end of interrupt
    move.b #%u,%s
    move.b #0x%02X,%s
    move.b #0x%02X,%s
    move.b #0x%02X,%s
idle:
    stop #0x2500               | the VBL masked: nothing delays the timer's interrupt
    bra.s idle
%s)",
                 test.vector, unsigned(test.data), test.dataRegister, unsigned(test.channelBit), test.enableRegister,
                 unsigned(test.channelBit), test.maskRegister, unsigned(test.control), test.controlRegister,
                 MARKING_HANDLER);
        std::vector<ymu8> code;
        ASSEMBLE_PROGRAM_OR_SKIP(source, code);
        AtariSt st;
        start(st, code);
        const ymu64 edges = ymu64(test.prescaler) * (test.data ? test.data : 256);
        const size_t periods = 12;
        st.runUntil((periods + 2) * edges * ST_CPU_CLOCK / MFP_CLOCK + 2000);
        ASSERT_FALSE(st.faulted()) << st.faultMessage();
        expectPeriods(writesTo(st, 8), edges, periods);
    }
}

// The VBL: level 4, every 160,256 cycles, taken at its cycle by a stopped
// CPU, its entry moved by the E clock's phase.
TEST(AtariStInterrupts, TheVblComesEvery160256Cycles) {
    std::vector<ymu8> code;
    ASSEMBLE_PROGRAM_OR_SKIP(R"(
    move.l #handler,VECTOR_VBL
idle:
    stop #0x2300
    bra.s idle
)" + std::string(MARKING_HANDLER), code);
    AtariSt st;
    start(st, code);
    st.runUntil(ST_CPU_CLOCK);
    const std::vector<YmRegisterWrite> writes = writesTo(st, 8);
    ASSERT_EQ(writes.size(), 50u);  // 50.05 Hz: the 51st VBL comes after 1 s
    for (size_t index = 0; index < writes.size(); ++index) {
        EXPECT_EQ(writes[index].cycle - writes[0].cycle,
                  index * ST_VBL_PERIOD + vblEntryJitter(index + 1) - vblEntryJitter(1))
            << "VBL " << index + 1;
    }
    EXPECT_GE(writes[0].cycle, ST_VBL_PERIOD);
    EXPECT_LT(writes[0].cycle, ST_VBL_PERIOD + 100);
}

// The OS's own VBL counts _frclock, and _vbclock while vblsem is above 0;
// the 200 Hz tick counts _hz_200.
TEST(AtariStInterrupts, TheOsCountsFramesAnd200HzTicks) {
    std::vector<ymu8> code;
    ASSEMBLE_PROGRAM_OR_SKIP(R"(
idle:
    stop #0x2300
    bra.s idle
)", code);
    AtariSt st;
    start(st, code);
    st.runUntil(ST_CPU_CLOCK + 1000);
    ASSERT_FALSE(st.faulted()) << st.faultMessage();
    EXPECT_EQ(st.bus.memory.ramLong(FRCLOCK), 50u);
    EXPECT_EQ(st.bus.memory.ramLong(VBCLOCK), 50u);
    EXPECT_EQ(st.bus.memory.ramLong(HZ_200), 200u);
    st.bus.memory.setRamWord(VBLSEM, 0);
    st.runUntil(2 * ST_CPU_CLOCK + 1000);
    EXPECT_EQ(st.bus.memory.ramLong(FRCLOCK), 100u);
    EXPECT_EQ(st.bus.memory.ramLong(VBCLOCK), 50u);
}

struct ServiceCase {
    const char* name;
    ymu8 vectorRegister;
    bool timerAEndsItsService;    // handler A writes 0 to its in-service bit
    std::vector<ymu8> handlersRun;  // in order: $0A for Timer A, $0B for Timer B
    ymu8 inServiceInA;            // ISRA read inside A's handler
    ymu8 pendingInA;              // IPRA read inside A's handler
    ymu8 inServiceInB;
    ymu8 inServiceAfter;          // ISRA read by the program at the end
};

// Timers A (channel 13) and B (channel 8) both pending while the CPU masks
// them; when the mask falls, A is served first. In software end-of-
// interrupt mode A's in-service bit keeps B out until A clears it.
TEST(AtariStInterrupts, InServiceAndPendingInBothEndOfInterruptModesAndPriorities) {
    const ServiceCase cases[] = {
        {"automatic end of interrupt", 0x40, false, {0x0A, 0x0B}, 0x00, 0x01, 0x00, 0x00},
        {"software, A ends its service", 0x48, true, {0x0A, 0x0B}, 0x20, 0x01, 0x01, 0x01},
        {"software, A keeps its service", 0x48, false, {0x0A}, 0x20, 0x01, 0xEE, 0x20},
    };
    for (const ServiceCase& test : cases) {
        SCOPED_TRACE(test.name);
        char source[2048];
        snprintf(source, sizeof source, R"(
    move.b #0xEE,RESULTS+2
    move.l #handler_a,VECTOR_TIMER_A
    move.l #handler_b,VECTOR_TIMER_B
    move.b #0x%02X,VR
    move.b #0x21,IERA
    move.b #0x21,IMRA
    move.b #255,TADR
    move.b #255,TBDR
    move.b #7,TACR
    move.b #7,TBCR
wait:
    move.b IPRA,d0
    and.b #0x21,d0
    cmp.b #0x21,d0
    bne.s wait
    move.b #0,TACR
    move.b #0,TBCR
    move.w #0x2500,sr
    nop
    nop
    move.b ISRA,RESULTS+3
    illegal
handler_a:
    move.b #8,YM_SELECT
    move.b #0x0A,YM_DATA
    move.b ISRA,RESULTS+0
    move.b IPRA,RESULTS+1
    %s
    rte
handler_b:
    move.b #8,YM_SELECT
    move.b #0x0B,YM_DATA
    move.b ISRA,RESULTS+2
    rte
)",
                 unsigned(test.vectorRegister), test.timerAEndsItsService ? "move.b #0xDF,ISRA" : "nop");
        std::vector<ymu8> code;
        ASSEMBLE_PROGRAM_OR_SKIP(source, code);
        AtariSt st;
        runProgram(st, code, ST_CPU_CLOCK);
        ASSERT_EQ(st.fault.kind, MachineFault::IllegalInstruction) << st.faultMessage();
        const std::vector<YmRegisterWrite> writes = writesTo(st, 8);
        ASSERT_EQ(writes.size(), test.handlersRun.size());
        for (size_t index = 0; index < writes.size(); ++index) EXPECT_EQ(writes[index].value, test.handlersRun[index]);
        EXPECT_EQ(resultByte(st, 0), test.inServiceInA);
        EXPECT_EQ(resultByte(st, 1), test.pendingInA);
        EXPECT_EQ(resultByte(st, 2), test.inServiceInB);
        EXPECT_EQ(resultByte(st, 3), test.inServiceAfter);
    }
}

// movep.l puts four bytes on every other address: select, data, select,
// data through the first mirror. movem.l writes select/data pairs through
// the mirrors, one long each. Data writes follow 8 cycles apart, but for
// movem's 5th word, which pays the YM's 4 again (ATARI-ST.md §11.3).
TEST(AtariStYmBursts, MovepAndMovemReachTheChipThroughTheMirrors) {
    std::vector<ymu8> code;
    ASSEMBLE_PROGRAM_OR_SKIP(R"(
    lea YM_SELECT,a0
    move.l #0x080F090E,d0
    movep.l d0,0(a0)
    move.l #0x00001100,d0
    move.l #0x01000200,d1
    move.l #0x02002200,d2
    move.l #0x03000300,d3
    movem.l d0-d3,(a0)
    move.w #0x0A05,d4
    movep.w d4,0xF8(a0)
    illegal
)", code);
    AtariSt st;
    runProgram(st, code);
    ASSERT_EQ(st.fault.kind, MachineFault::IllegalInstruction) << st.faultMessage();
    const ymu8 expected[][2] = {{8, 0x0F}, {9, 0x0E}, {0, 0x11}, {1, 0x02}, {2, 0x22}, {3, 0x03}, {10, 0x05}};
    const std::vector<YmRegisterWrite>& writes = st.bus.ym.writes;
    ASSERT_EQ(writes.size(), sizeof expected / sizeof expected[0]);
    for (size_t index = 0; index < writes.size(); ++index) {
        EXPECT_EQ(writes[index].reg, expected[index][0]) << "write " << index;
        EXPECT_EQ(writes[index].value, expected[index][1]) << "write " << index;
    }
    EXPECT_EQ(writes[1].cycle - writes[0].cycle, 8u);  // movep: a byte every 4 cycles
    const ymu64 movemDataSpacing[] = {8, 12, 8};  // words 2, 4, 6 and 8: the wait before word 5
    for (size_t index = 3; index <= 5; ++index)
        EXPECT_EQ(writes[index].cycle - writes[index - 1].cycle, movemDataSpacing[index - 3]) << "write " << index;
}

// A tune's `bra.s *` wait loop is skipped to the next event, at a whole
// number of its turns (12 cycles on the ST: its fetches wait for the grid):
// the handler's writes keep the timer's period.
TEST(AtariStInterrupts, AWaitLoopIsSkippedAtItsOwnPace) {
    std::vector<ymu8> code;
    ASSEMBLE_PROGRAM_OR_SKIP(R"(
    move.l #handler,VECTOR_TIMER_A
    move.b #0x40,VR
    move.b #123,TADR
    move.b #0x20,IERA
    move.b #0x20,IMRA
    move.b #5,TACR
    move.w #0x2300,sr
wait:
    bra.s wait
)" + std::string(MARKING_HANDLER), code);
    AtariSt st;
    start(st, code);
    const ymu64 edges = 64 * 123;
    st.runUntil(ST_CPU_CLOCK / 2);
    ASSERT_FALSE(st.faulted()) << st.faultMessage();
    const std::vector<YmRegisterWrite> writes = writesTo(st, 8);
    const ymu64 expectedCount = ST_CPU_CLOCK / 2 * ymu64(MFP_CLOCK) / ST_CPU_CLOCK / edges;
    ASSERT_GE(writes.size() + 1, expectedCount);
    ASSERT_LE(writes.size(), expectedCount + 1);
    const double period = double(edges) * ST_CPU_CLOCK / MFP_CLOCK;
    for (size_t index = 1; index < writes.size(); ++index) {
        const double interval = double(writes[index].cycle - writes[index - 1].cycle);
        EXPECT_NEAR(interval, period, 12.0) << "period " << index;  // a turn of the loop at most
    }
    EXPECT_EQ(st.cpu.ird, 0x60FE);
}

// The OS's VBL calls the routines in the VBL queue (_vblqueue, nvbls long)
// each frame while vblsem is above 0, registers saved around them.
TEST(AtariStInterrupts, TheVblCallsTheQueuedRoutines) {
    std::vector<ymu8> code;
    ASSEMBLE_PROGRAM_OR_SKIP(R"(
    movea.l 0x456.w,a0          | _vblqueue
    move.l #first,4(a0)         | slot 0 stays empty
    move.l #second,28(a0)       | the last of the 8 slots
    moveq #0x55,d7
idle:
    stop #0x2300
    move.b d7,RESULTS           | d7 kept across the routines
    bra.s idle
first:
    move.b #8,YM_SELECT
    move.b #1,YM_DATA
    moveq #0,d7
    rts
second:
    move.b #9,YM_SELECT
    move.b #2,YM_DATA
    rts
)", code);
    AtariSt st;
    start(st, code);
    st.runUntil(ST_CPU_CLOCK + 1000);
    ASSERT_FALSE(st.faulted()) << st.faultMessage();
    const std::vector<YmRegisterWrite> first = writesTo(st, 8), second = writesTo(st, 9);
    ASSERT_EQ(first.size(), 50u);
    ASSERT_EQ(second.size(), 50u);
    for (size_t frame = 0; frame < first.size(); ++frame) {
        EXPECT_LT(first[frame].cycle, second[frame].cycle);  // in queue order
        EXPECT_EQ(first[frame].cycle - first[0].cycle,
                  frame * ST_VBL_PERIOD + vblEntryJitter(frame + 1) - vblEntryJitter(1));
    }
    EXPECT_EQ(resultByte(st, 0), 0x55);
    st.bus.memory.setRamWord(VBLSEM, 0);  // the queue held off
    st.runUntil(2 * ST_CPU_CLOCK);
    EXPECT_EQ(writesTo(st, 8).size(), 50u);
    EXPECT_EQ(st.bus.memory.ramLong(FRCLOCK), 100u);
}

}  // namespace
