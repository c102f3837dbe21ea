// What the machine offers a client that runs a program on it: a routine
// called with d0 whose return the OS reports, MFP timers and the VBL whose
// ROM handlers ask the client which routine to call, and a watch cycle at
// which a run stops for the client to look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AtariSt.h"
#include "StClock.h"
#include "StOs.h"
#include "StProgram.h"

namespace {

using namespace stprogram;

// `main` notes its d0 and SR and returns; `routine`, 32 bytes in, counts
// its calls and notes its SR.
const char* const CALLED_PROGRAM = R"(
main:
    move.l d0,RESULTS+4
    move.w sr,RESULTS+8
    rts
    .org 0x20
routine:
    addq.b #1,RESULTS
    move.w sr,RESULTS+2
    rts
)";
const ymu32 ROUTINE = LOAD + 0x20;

// What the client heard, and what it answers.
struct Client {
    AtariSt* st = nullptr;
    TickSource answerFor = TickSource::TimerC;
    ymu32 answer = 0;  // the routine the ticks of answerFor call; 0 for none
    int asked[5] = {};
    int tickReturns = 0;
    std::vector<ymu64> routineReturns;

    static ymu32 tick(void* context, TickSource source) {
        Client& client = *static_cast<Client*>(context);
        ++client.asked[int(source)];
        return source == client.answerFor ? client.answer : 0;
    }
    static void routineReturned(void* context) {
        Client& client = *static_cast<Client*>(context);
        client.routineReturns.push_back(client.st->cycle());
    }
    static void tickReturned(void* context) { ++static_cast<Client*>(context)->tickReturns; }
    OsHooks hooks() { return OsHooks{this, &Client::tick, &Client::routineReturned, &Client::tickReturned}; }
};

void load(AtariSt& st, const std::vector<ymu8>& code) {
    st.reset(false, LOAD + ymu32(code.size()) + FREE_RAM_GAP);
    st.bus.memory.loadRam(LOAD, code.data(), ymu32(code.size()));
}

// The routine runs in supervisor mode with interrupts masked and d0 as
// given; its rts reaches the OS, which reports it once, at once.
TEST(AtariStHooks, ACalledRoutineGetsD0AndItsReturnIsReported) {
    std::vector<ymu8> code;
    ASSEMBLE_PROGRAM_OR_SKIP(CALLED_PROGRAM, code);
    AtariSt st;
    load(st, code);
    Client client;
    client.st = &st;
    st.os.hooks = client.hooks();
    st.callRoutine(LOAD, 0x12345678);
    st.runUntil(ST_CPU_CLOCK / 100);
    ASSERT_FALSE(st.faulted()) << st.faultMessage();
    EXPECT_EQ(resultLong(st, 1), 0x12345678u);
    EXPECT_EQ(resultWord(st, 4), 0x2700);
    ASSERT_EQ(client.routineReturns.size(), 1u);
    // Three instructions and the OS's report: well under 200 cycles.
    EXPECT_GT(client.routineReturns[0], 40u);
    EXPECT_LT(client.routineReturns[0], 200u);
    // No tick in the 10 ms, so no routine of a tick ran.
    EXPECT_EQ(client.tickReturns, 0);
    EXPECT_EQ(resultByte(st, 0), 0);
}

struct TickCase {
    const char* name;
    bool withClient;
    bool answers;
};

// Timer C at 200 Hz through its ROM handler, and the VBL: the handler asks
// the client at every tick; an answer calls that routine (at SR $2200) and
// its return is reported; no answer, or no client, ends the handler.
TEST(AtariStHooks, TickHandlersCallTheRoutineTheClientNames) {
    const TickCase cases[] = {
        {"the client names the routine", true, true},
        {"the client names none", true, false},
        {"no client", false, false},
    };
    std::vector<ymu8> code;
    ASSEMBLE_PROGRAM_OR_SKIP(CALLED_PROGRAM, code);
    for (const TickCase& test : cases) {
        SCOPED_TRACE(test.name);
        AtariSt st;
        load(st, code);
        Client client;
        client.st = &st;
        client.answer = test.answers ? ROUTINE : 0;
        if (test.withClient) st.os.hooks = client.hooks();
        st.callRoutine(LOAD, 0);
        // Prescaler 64 (mode 5), data 192: 2,457,600 / 64 / 192 = 200 Hz.
        st.programTimer(Mfp68901::TIMER_C, 5, 192, StOs::tickHandler(Mfp68901::TIMER_C));
        const ymu64 end = ST_CPU_CLOCK / 10 + 2000;
        st.runUntil(end);
        ASSERT_FALSE(st.faulted()) << st.faultMessage();
        const int ticks = test.withClient ? client.asked[int(TickSource::TimerC)] : 0;
        if (test.withClient) {
            EXPECT_EQ(ticks, 20);  // every 5 ms of the 0.1 s
            EXPECT_EQ(client.asked[int(TickSource::Vbl)], int(end / ST_VBL_PERIOD));
            EXPECT_EQ(client.asked[int(TickSource::TimerA)] + client.asked[int(TickSource::TimerB)] +
                          client.asked[int(TickSource::TimerD)],
                      0);
        }
        EXPECT_EQ(resultByte(st, 0), test.answers ? ticks : 0);
        EXPECT_EQ(client.tickReturns, test.answers ? ticks : 0);
        if (test.answers) {
            EXPECT_EQ(resultWord(st, 1), 0x2200);
        }
        // The handlers end at their end of interrupt: Timer C's in-service bit is clear.
        EXPECT_EQ(st.bus.mfp.registerValue(Mfp68901::ISRB) & 0x20, 0);
    }
}

// A run stops at the first instruction boundary at or after the watch
// cycle, and stays there until the client moves the watch.
TEST(AtariStHooks, ARunStopsAtTheWatchCycle) {
    std::vector<ymu8> code;
    ASSEMBLE_PROGRAM_OR_SKIP(R"(
1:  addq.l #1,d1
    bra.s 1b
)", code);
    AtariSt st;
    start(st, code);
    const ymu64 watch = 5001;
    st.watchCycle = watch;
    st.runUntil(100000);
    EXPECT_GE(st.cycle(), watch);
    EXPECT_LT(st.cycle(), watch + 20);  // one turn of the loop at most
    const ymu64 stopped = st.cycle();
    const ymu32 turns = st.cpu.d[1];
    st.runUntil(100000);
    EXPECT_EQ(st.cycle(), stopped);
    EXPECT_EQ(st.cpu.d[1], turns);
    st.watchCycle = AtariSt::NO_WATCH;
    st.runUntil(100000);
    EXPECT_GE(st.cycle(), 100000u);
    EXPECT_GT(st.cpu.d[1], 10 * turns);
    EXPECT_FALSE(st.faulted());
}

}  // namespace
