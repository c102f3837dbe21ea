#include <gtest/gtest.h>

#include <stdint.h>

#include "Mfp68901.h"

namespace {

// The clock ratio, restated here so that the expected cycles come from the
// plain products rather than from the machine's own conversions.
const ymu64 CPU_HZ = 8021247;
const ymu64 TIMER_HZ = 2457600;

ymu64 firstEdgeAtOrAfter(ymu64 cycle) { return (cycle * TIMER_HZ + CPU_HZ - 1) / CPU_HZ; }
ymu64 lastEdgeAtOrBefore(ymu64 cycle) { return cycle * TIMER_HZ / CPU_HZ; }
ymu64 firstCycleSeeing(ymu64 edge) { return (edge * CPU_HZ + TIMER_HZ - 1) / TIMER_HZ; }

const int CONTROL_REGISTER[4] = {Mfp68901::TACR, Mfp68901::TBCR, Mfp68901::TCDCR, Mfp68901::TCDCR};
const int DATA_REGISTER[4] = {Mfp68901::TADR, Mfp68901::TBDR, Mfp68901::TCDR, Mfp68901::TDDR};
const int CHANNEL[4] = {Mfp68901::CHANNEL_TIMER_A, Mfp68901::CHANNEL_TIMER_B, Mfp68901::CHANNEL_TIMER_C,
                        Mfp68901::CHANNEL_TIMER_D};
const ymu32 PRESCALE[8] = {0, 4, 10, 16, 50, 64, 100, 200};

void write(Mfp68901& mfp, int reg, ymu8 value, ymu64 cycle = 0) { mfp.writeByte(2 * reg + 1, value, cycle); }
ymu8 read(Mfp68901& mfp, int reg, ymu64 cycle = 0) { return mfp.readByte(2 * reg + 1, cycle); }

// Enables and unmasks a channel (A registers hold channels 15..8).
void enableChannel(Mfp68901& mfp, int channel) {
    int enableRegister = channel >= 8 ? Mfp68901::IERA : Mfp68901::IERB;
    int maskRegister = channel >= 8 ? Mfp68901::IMRA : Mfp68901::IMRB;
    ymu8 bit = ymu8(1u << (channel & 7));
    write(mfp, enableRegister, ymu8(read(mfp, enableRegister) | bit));
    write(mfp, maskRegister, ymu8(read(mfp, maskRegister) | bit));
}

bool isPending(const Mfp68901& mfp, int channel) { return (mfp.pending >> channel) & 1; }

void clearPending(Mfp68901& mfp, int channel) {
    if (channel >= 8) write(mfp, Mfp68901::IPRA, ymu8(~(1u << (channel - 8))), mfp.syncedCycle);
    else write(mfp, Mfp68901::IPRB, ymu8(~(1u << channel)), mfp.syncedCycle);
}

// Writes a timer's data, then its mode (in its TCDCR field for C and D).
void startTimer(Mfp68901& mfp, int timer, ymu8 mode, ymu8 data, ymu64 cycle) {
    write(mfp, DATA_REGISTER[timer], data, cycle);
    ymu8 control = mode;
    if (timer == Mfp68901::TIMER_C) control = ymu8((read(mfp, Mfp68901::TCDCR, cycle) & 0x07) | mode << 4);
    if (timer == Mfp68901::TIMER_D) control = ymu8((read(mfp, Mfp68901::TCDCR, cycle) & 0x70) | mode);
    write(mfp, CONTROL_REGISTER[timer], control, cycle);
}

struct RegisterCase {
    int reg;
    ymu8 written;
    ymu8 readBack;
};

// Every register at its own address, with the bits the chip keeps. Timer
// data reads back the main counter: the timers are stopped, so it is the value written.
TEST(Mfp68901, EveryRegisterReadsBackWhatTheChipKeeps) {
    const RegisterCase cases[] = {
        {Mfp68901::AER, 0xA5, 0xA5},   {Mfp68901::DDR, 0x3C, 0x3C},   {Mfp68901::IERA, 0xE1, 0xE1},
        {Mfp68901::IERB, 0x1E, 0x1E},  {Mfp68901::IMRA, 0x96, 0x96},  {Mfp68901::IMRB, 0x69, 0x69},
        {Mfp68901::VR, 0x4F, 0x48},    {Mfp68901::VR, 0x47, 0x40},    {Mfp68901::TACR, 0xF0, 0x10},
        {Mfp68901::TBCR, 0xE0, 0x00},  {Mfp68901::TCDCR, 0x88, 0x00}, {Mfp68901::TADR, 0x37, 0x37},
        {Mfp68901::TBDR, 0x00, 0x00},  {Mfp68901::TCDR, 0xC0, 0xC0},  {Mfp68901::TDDR, 0xFF, 0xFF},
        {Mfp68901::SCR, 0x5A, 0x5A},   {Mfp68901::UCR, 0x88, 0x88},   {Mfp68901::RSR, 0x01, 0x01},
        {Mfp68901::TSR, 0x81, 0x81},   {Mfp68901::UDR, 0x42, 0x42},
    };
    for (const RegisterCase& c : cases) {
        Mfp68901 mfp;
        write(mfp, c.reg, c.written);
        EXPECT_EQ(read(mfp, c.reg), c.readBack) << "register " << c.reg << " written " << int(c.written);
    }
}

TEST(Mfp68901, ResetClearsEveryControlRegister) {
    Mfp68901 mfp;
    for (int reg = Mfp68901::AER; reg <= Mfp68901::TCDCR; ++reg) write(mfp, reg, 0x77);
    mfp.reset();
    for (int reg = Mfp68901::AER; reg <= Mfp68901::TCDCR; ++reg) EXPECT_EQ(read(mfp, reg), 0) << "register " << reg;
}

TEST(Mfp68901, TimerControlKeepsItsModeBitsAndOutputReset) {
    Mfp68901 mfp;
    write(mfp, Mfp68901::TACR, 0x1F);
    EXPECT_EQ(read(mfp, Mfp68901::TACR), 0x1F);
    write(mfp, Mfp68901::TBCR, 0x08);
    EXPECT_EQ(read(mfp, Mfp68901::TBCR), 0x08);
    write(mfp, Mfp68901::TCDCR, 0xFF);
    EXPECT_EQ(read(mfp, Mfp68901::TCDCR), 0x77);
}

// The timer output pin toggles at every time-out; TACR bit 4 holds it low
// while the timer goes on counting.
TEST(Mfp68901, TheTimerOutputTogglesAndTheOutputResetHoldsItLow) {
    Mfp68901 mfp;
    enableChannel(mfp, Mfp68901::CHANNEL_TIMER_A);
    startTimer(mfp, Mfp68901::TIMER_A, 1, 1, 0);  // a time-out every 4 edges
    mfp.runUntil(firstCycleSeeing(12));
    EXPECT_TRUE(mfp.timers[Mfp68901::TIMER_A].output);
    mfp.runUntil(firstCycleSeeing(16));
    EXPECT_FALSE(mfp.timers[Mfp68901::TIMER_A].output);
    mfp.runUntil(firstCycleSeeing(20));
    write(mfp, Mfp68901::TACR, 0x11, firstCycleSeeing(20));
    EXPECT_FALSE(mfp.timers[Mfp68901::TIMER_A].output);
    clearPending(mfp, Mfp68901::CHANNEL_TIMER_A);
    mfp.runUntil(firstCycleSeeing(24));
    EXPECT_FALSE(mfp.timers[Mfp68901::TIMER_A].output);
    EXPECT_TRUE(isPending(mfp, Mfp68901::CHANNEL_TIMER_A));
    write(mfp, Mfp68901::TACR, 0x01, firstCycleSeeing(24));
    mfp.runUntil(firstCycleSeeing(28));
    EXPECT_TRUE(mfp.timers[Mfp68901::TIMER_A].output);
}

TEST(Mfp68901, GpdrShowsOutputsWhereDdrSaysOutputAndTheInputsElsewhere) {
    Mfp68901 mfp;
    EXPECT_EQ(read(mfp, Mfp68901::GPDR), Mfp68901::GPIP_IDLE_INPUTS);
    write(mfp, Mfp68901::GPDR, 0x00);
    EXPECT_EQ(read(mfp, Mfp68901::GPDR), 0xFF);  // every pin an input: the write is only kept
    write(mfp, Mfp68901::DDR, 0x0F);
    EXPECT_EQ(read(mfp, Mfp68901::GPDR), 0xF0);
    mfp.setGpipInput(7, false, 10);  // a monochrome monitor
    EXPECT_EQ(read(mfp, Mfp68901::GPDR, 10), 0x70);
}

TEST(Mfp68901, EvenAddressesAndAddressesPastTheRegistersReadZeroAndIgnoreWrites) {
    Mfp68901 mfp;
    write(mfp, Mfp68901::IERA, 0x20);
    for (ymu32 offset = 0; offset < Mfp68901::IO_BLOCK_SIZE; offset += 2) {
        mfp.writeByte(offset, 0xFF, 0);
        EXPECT_EQ(mfp.readByte(offset, 0), 0) << "offset " << offset;
    }
    for (ymu32 offset = 2 * Mfp68901::REGISTER_COUNT + 1; offset < Mfp68901::IO_BLOCK_SIZE; offset += 2) {
        mfp.writeByte(offset, 0xFF, 0);
        EXPECT_EQ(mfp.readByte(offset, 0), 0) << "offset " << offset;
    }
    EXPECT_EQ(read(mfp, Mfp68901::IERA), 0x20);
    EXPECT_EQ(read(mfp, Mfp68901::IERB), 0x00);
}

// Timer periods at every prescaler for each timer, measured in CPU cycles:
// the k-th time-out after a start at cycle c0 shows at the first cycle at or
// after timer-clock edge firstEdgeAtOrAfter(c0) + k * prescale * data, and
// not one cycle before.
TEST(Mfp68901, TimeOutsComeAtEveryPrescalerAndDataOnTheExactCycle) {
    const ymu8 dataValues[] = {1, 2, 77, 0};
    const ymu64 startCycle = 12345;
    for (int timer = 0; timer < Mfp68901::TIMER_COUNT; ++timer)
        for (ymu8 mode = 1; mode <= 7; ++mode)
            for (ymu8 data : dataValues) {
                Mfp68901 mfp;
                enableChannel(mfp, CHANNEL[timer]);
                startTimer(mfp, timer, mode, data, startCycle);
                ymu64 period = ymu64(PRESCALE[mode]) * (data ? data : 256);
                ymu64 firstEdge = firstEdgeAtOrAfter(startCycle);
                for (ymu64 k = 1; k <= 5; ++k) {
                    ymu64 expected = firstCycleSeeing(firstEdge + k * period);
                    ASSERT_EQ(mfp.nextEventCycle(), expected)
                        << "timer " << timer << " prescale " << PRESCALE[mode] << " data " << int(data) << " time-out " << k;
                    mfp.runUntil(expected - 1);
                    ASSERT_FALSE(isPending(mfp, CHANNEL[timer])) << "one cycle early, time-out " << k;
                    mfp.runUntil(expected);
                    ASSERT_TRUE(isPending(mfp, CHANNEL[timer])) << "time-out " << k;
                    clearPending(mfp, CHANNEL[timer]);
                }
            }
}

// TOS's 200 Hz Timer C: 200 time-outs take exactly one second of CPU cycles,
// and an hour of them exactly 3,600 seconds: no drift.
TEST(Mfp68901, TimerCAt200HzKeepsExactTimeOverAnHour) {
    Mfp68901 mfp;
    enableChannel(mfp, Mfp68901::CHANNEL_TIMER_C);
    startTimer(mfp, Mfp68901::TIMER_C, 5, 192, 0);
    ymu64 count = 0, lastCycle = 0;
    while (count < 200 * 3600) {
        lastCycle = mfp.nextEventCycle();
        mfp.runUntil(lastCycle);
        ASSERT_TRUE(isPending(mfp, Mfp68901::CHANNEL_TIMER_C));
        clearPending(mfp, Mfp68901::CHANNEL_TIMER_C);
        ++count;
        if (count == 200) {
            EXPECT_EQ(lastCycle, CPU_HZ);
        }
    }
    EXPECT_EQ(lastCycle, 3600 * CPU_HZ);
}

// Between accesses, many time-outs merge into one pending bit, and the
// counter is where the elapsed edges put it.
TEST(Mfp68901, ALongGapCountsAllTheTimeOutsItHolds) {
    Mfp68901 mfp;
    enableChannel(mfp, Mfp68901::CHANNEL_TIMER_A);
    startTimer(mfp, Mfp68901::TIMER_A, 1, 3, 0);  // a time-out every 12 edges
    ymu64 cycle = 10 * CPU_HZ + 17;
    ymu64 decrements = lastEdgeAtOrBefore(cycle) / 4;
    EXPECT_EQ(read(mfp, Mfp68901::TADR, cycle), 3 - decrements % 3);
    EXPECT_TRUE(isPending(mfp, Mfp68901::CHANNEL_TIMER_A));
    EXPECT_EQ(mfp.nextEventCycle(), firstCycleSeeing((decrements / 3 + 1) * 12));
}

// The data register reads the main counter at the access's cycle: counting
// data..1 and reloading, a new value shown from the first cycle after the
// timer-clock edge that ends a prescale period.
TEST(Mfp68901, DataRegisterReadsTheCounterAtEveryCycle) {
    struct Case {
        ymu8 mode;
        ymu8 data;
    };
    const Case cases[] = {{1, 5}, {2, 100}, {7, 3}, {4, 0}};
    for (const Case& c : cases) {
        Mfp68901 mfp;
        ymu64 startCycle = 1001;
        startTimer(mfp, Mfp68901::TIMER_D, c.mode, c.data, startCycle);
        ymu64 firstEdge = firstEdgeAtOrAfter(startCycle);
        ymu32 reload = c.data ? c.data : 256;
        ymu64 span = firstCycleSeeing(firstEdge + ymu64(PRESCALE[c.mode]) * reload * 2 + 50);
        for (ymu64 cycle = startCycle; cycle < span; cycle += 3) {
            ymu64 edge = lastEdgeAtOrBefore(cycle);
            ymu64 decrements = edge < firstEdge ? 0 : (edge - firstEdge) / PRESCALE[c.mode];
            ymu8 expected = ymu8(reload - decrements % reload);
            ASSERT_EQ(read(mfp, Mfp68901::TDDR, cycle), expected)
                << "prescale " << PRESCALE[c.mode] << " data " << int(c.data) << " cycle " << cycle;
        }
    }
}

TEST(Mfp68901, DataWrittenWhileRunningWaitsForTheRunningCount) {
    Mfp68901 mfp;
    enableChannel(mfp, Mfp68901::CHANNEL_TIMER_A);
    startTimer(mfp, Mfp68901::TIMER_A, 1, 10, 0);  // time-out at edge 40
    write(mfp, Mfp68901::TADR, 2, firstCycleSeeing(8));
    EXPECT_EQ(read(mfp, Mfp68901::TADR, firstCycleSeeing(8)), 8);
    EXPECT_EQ(mfp.nextEventCycle(), firstCycleSeeing(40));
    mfp.runUntil(firstCycleSeeing(40));
    EXPECT_EQ(read(mfp, Mfp68901::TADR, firstCycleSeeing(40)), 2);
    EXPECT_EQ(mfp.nextEventCycle(), firstCycleSeeing(48));
}

TEST(Mfp68901, StoppingFreezesTheCountAndDataWrittenWhileStoppedSetsIt) {
    Mfp68901 mfp;
    enableChannel(mfp, Mfp68901::CHANNEL_TIMER_B);
    startTimer(mfp, Mfp68901::TIMER_B, 3, 50, 0);  // ÷16
    ymu64 stopCycle = firstCycleSeeing(16 * 7 + 5);
    write(mfp, Mfp68901::TBCR, 0, stopCycle);
    EXPECT_EQ(read(mfp, Mfp68901::TBDR, stopCycle + 100000), 43);
    EXPECT_EQ(mfp.nextEventCycle(), UINT64_MAX);
    // A restart without a data write resumes the held count with a fresh prescale period.
    ymu64 restartCycle = 2000000;
    write(mfp, Mfp68901::TBCR, 3, restartCycle);
    EXPECT_EQ(mfp.nextEventCycle(), firstCycleSeeing(firstEdgeAtOrAfter(restartCycle) + 16 * 43));
    write(mfp, Mfp68901::TBCR, 0, restartCycle + 10);
    write(mfp, Mfp68901::TBDR, 9, restartCycle + 20);
    EXPECT_EQ(read(mfp, Mfp68901::TBDR, restartCycle + 30), 9);
}

// A new divisor on a running timer keeps the count and starts a fresh
// prescale period; rewriting the same mode disturbs nothing.
TEST(Mfp68901, ChangingThePrescalerKeepsTheCount) {
    Mfp68901 mfp;
    enableChannel(mfp, Mfp68901::CHANNEL_TIMER_A);
    startTimer(mfp, Mfp68901::TIMER_A, 2, 20, 0);  // ÷10
    ymu64 changeCycle = firstCycleSeeing(10 * 5 + 3);
    write(mfp, Mfp68901::TACR, 2, changeCycle);
    EXPECT_EQ(mfp.nextEventCycle(), firstCycleSeeing(200));
    write(mfp, Mfp68901::TACR, 1, changeCycle);  // ÷4
    EXPECT_EQ(read(mfp, Mfp68901::TADR, changeCycle), 15);
    EXPECT_EQ(mfp.nextEventCycle(), firstCycleSeeing(firstEdgeAtOrAfter(changeCycle) + 4 * 15));
}

// Timers C and D share TCDCR: writing one field leaves the other timer running undisturbed.
TEST(Mfp68901, TcdcrFieldsControlTheirOwnTimer) {
    Mfp68901 mfp;
    enableChannel(mfp, Mfp68901::CHANNEL_TIMER_C);
    write(mfp, Mfp68901::TCDR, 192);
    write(mfp, Mfp68901::TCDCR, 0x50);  // C ÷64, D stopped
    write(mfp, Mfp68901::TDDR, 10, 5000);
    write(mfp, Mfp68901::TCDCR, 0x51, 5000);  // D ÷4
    EXPECT_EQ(mfp.nextEventCycle(), firstCycleSeeing(64 * 192));
    EXPECT_EQ(read(mfp, Mfp68901::TDDR, firstCycleSeeing(firstEdgeAtOrAfter(5000) + 8)), 8);
    write(mfp, Mfp68901::TCDCR, 0x50, 6000);
    EXPECT_EQ(mfp.nextEventCycle(), firstCycleSeeing(64 * 192));
    EXPECT_EQ(read(mfp, Mfp68901::TCDR, firstCycleSeeing(64 * 100)), 92);
}

// Event count: each active edge of TAI (AER bit 4: 0 falling, 1 rising) counts one.
TEST(Mfp68901, EventCountModeCountsActiveEdgesOfTheTimerInput) {
    for (bool risingEdge : {false, true}) {
        Mfp68901 mfp;
        enableChannel(mfp, Mfp68901::CHANNEL_TIMER_A);
        write(mfp, Mfp68901::AER, risingEdge ? 0x10 : 0x00);
        startTimer(mfp, Mfp68901::TIMER_A, 8, 3, 0);
        EXPECT_EQ(mfp.nextEventCycle(), UINT64_MAX);
        ymu64 cycle = 100;
        int edges = 0;
        for (int pulse = 0; pulse < 3; ++pulse) {
            mfp.setTimerInput(Mfp68901::TIMER_A, true, cycle += 100);
            if (risingEdge) ++edges;
            EXPECT_EQ(read(mfp, Mfp68901::TADR, cycle), (3 - edges % 3)) << "rising " << risingEdge;
            mfp.setTimerInput(Mfp68901::TIMER_A, false, cycle += 100);
            if (!risingEdge) ++edges;
            EXPECT_EQ(isPending(mfp, Mfp68901::CHANNEL_TIMER_A), edges == 3) << "edges " << edges;
        }
        EXPECT_EQ(read(mfp, Mfp68901::TADR, cycle), 3);
    }
}

// Pulse width: the prescaler runs only while TAI is at its active level
// (AER bit 4: 1 high, 0 low).
TEST(Mfp68901, PulseWidthModeCountsOnlyWhileTheInputIsActive) {
    Mfp68901 mfp;
    enableChannel(mfp, Mfp68901::CHANNEL_TIMER_A);
    write(mfp, Mfp68901::AER, 0x10);
    startTimer(mfp, Mfp68901::TIMER_A, 9, 10, 0);  // ÷4, 40 active edges to the time-out
    EXPECT_EQ(mfp.nextEventCycle(), UINT64_MAX);
    EXPECT_EQ(read(mfp, Mfp68901::TADR, firstCycleSeeing(500)), 10);
    mfp.setTimerInput(Mfp68901::TIMER_A, true, firstCycleSeeing(1000));
    EXPECT_EQ(mfp.nextEventCycle(), firstCycleSeeing(1040));
    mfp.setTimerInput(Mfp68901::TIMER_A, false, firstCycleSeeing(1022));
    EXPECT_EQ(read(mfp, Mfp68901::TADR, firstCycleSeeing(5000)), 5);
    mfp.setTimerInput(Mfp68901::TIMER_A, true, firstCycleSeeing(6000));
    EXPECT_EQ(mfp.nextEventCycle(), firstCycleSeeing(6018));
    mfp.runUntil(firstCycleSeeing(6018));
    EXPECT_TRUE(isPending(mfp, Mfp68901::CHANNEL_TIMER_A));
    write(mfp, Mfp68901::AER, 0x00, firstCycleSeeing(6020));  // now active low: the high input stops it
    EXPECT_EQ(mfp.nextEventCycle(), UINT64_MAX);
}

TEST(Mfp68901, AutomaticEndOfInterruptNeverSetsInService) {
    Mfp68901 mfp;
    write(mfp, Mfp68901::VR, 0x40);
    enableChannel(mfp, Mfp68901::CHANNEL_TIMER_A);
    startTimer(mfp, Mfp68901::TIMER_A, 1, 1, 0);
    for (int round = 0; round < 3; ++round) {
        ymu64 cycle = mfp.nextEventCycle();
        EXPECT_FALSE(mfp.interruptRequested());
        mfp.runUntil(cycle);
        EXPECT_TRUE(mfp.interruptRequested());
        EXPECT_EQ(read(mfp, Mfp68901::IPRA, cycle), 0x20);
        EXPECT_EQ(mfp.acknowledgeInterrupt(cycle), 0x4D);
        EXPECT_EQ(read(mfp, Mfp68901::IPRA, cycle), 0x00);
        EXPECT_EQ(read(mfp, Mfp68901::ISRA, cycle), 0x00);
        EXPECT_FALSE(mfp.interruptRequested());
    }
}

// Software end of interrupt: the acknowledged channel goes in service and
// holds back itself and lower channels until a 0 bit is written to it.
TEST(Mfp68901, SoftwareEndOfInterruptHoldsBackUntilTheInServiceBitIsCleared) {
    Mfp68901 mfp;
    write(mfp, Mfp68901::VR, 0x48);
    enableChannel(mfp, Mfp68901::CHANNEL_TIMER_A);
    enableChannel(mfp, Mfp68901::CHANNEL_TIMER_B);
    enableChannel(mfp, 15);
    startTimer(mfp, Mfp68901::TIMER_A, 1, 1, 0);
    ymu64 cycle = mfp.nextEventCycle();
    mfp.runUntil(cycle);
    EXPECT_EQ(mfp.acknowledgeInterrupt(cycle), 0x4D);
    EXPECT_EQ(read(mfp, Mfp68901::ISRA, cycle), 0x20);
    // The same channel again, and a lower one: pending, not requesting.
    startTimer(mfp, Mfp68901::TIMER_B, 1, 1, cycle);
    cycle += 100;
    write(mfp, Mfp68901::TACR, 0, cycle);
    write(mfp, Mfp68901::TBCR, 0, cycle);
    EXPECT_EQ(read(mfp, Mfp68901::IPRA, cycle), 0x21);
    EXPECT_FALSE(mfp.interruptRequested());
    EXPECT_EQ(mfp.acknowledgeInterrupt(cycle), -1);
    // Writing 1 bits sets nothing; a higher channel still gets through.
    write(mfp, Mfp68901::ISRB, 0xFF, cycle);
    write(mfp, Mfp68901::ISRA, 0xFF, cycle);
    EXPECT_EQ(read(mfp, Mfp68901::ISRA, cycle), 0x20);
    EXPECT_EQ(read(mfp, Mfp68901::ISRB, cycle), 0x00);
    write(mfp, Mfp68901::AER, 0x80, cycle);
    mfp.setGpipInput(7, false, cycle);
    mfp.setGpipInput(7, true, cycle + 1);
    EXPECT_TRUE(mfp.interruptRequested());
    EXPECT_EQ(mfp.acknowledgeInterrupt(cycle + 1), 0x4F);
    EXPECT_EQ(read(mfp, Mfp68901::ISRA, cycle + 1), 0xA0);
    write(mfp, Mfp68901::ISRA, 0x7F, cycle + 2);  // end of the GPIP7 service
    EXPECT_FALSE(mfp.interruptRequested());
    write(mfp, Mfp68901::ISRA, 0xDF, cycle + 3);  // bclr #5: end of the Timer A service
    EXPECT_EQ(read(mfp, Mfp68901::ISRA, cycle + 3), 0x00);
    EXPECT_TRUE(mfp.interruptRequested());
    EXPECT_EQ(mfp.acknowledgeInterrupt(cycle + 3), 0x4D);
    EXPECT_EQ(mfp.acknowledgeInterrupt(cycle + 3), -1);  // Timer B waits behind Timer A
    write(mfp, Mfp68901::ISRA, 0xDF, cycle + 4);
    EXPECT_EQ(mfp.acknowledgeInterrupt(cycle + 4), 0x48);
    EXPECT_EQ(read(mfp, Mfp68901::ISRA, cycle + 4), 0x01);
    // Switching to automatic end of interrupt clears both in-service registers.
    write(mfp, Mfp68901::VR, 0x40, cycle + 5);
    EXPECT_EQ(read(mfp, Mfp68901::ISRA, cycle + 5), 0x00);
}

TEST(Mfp68901, PendingBitsAreClearedByZeroBitsOnly) {
    Mfp68901 mfp;
    write(mfp, Mfp68901::IERA, 0xFF);
    write(mfp, Mfp68901::IERB, 0xFF);
    write(mfp, Mfp68901::DDR, 0x00);
    write(mfp, Mfp68901::AER, 0x00);
    for (int pin = 0; pin < 8; ++pin) mfp.setGpipInput(pin, false, 1);  // falling edges: channels 0-3, 6, 7, 14, 15
    startTimer(mfp, Mfp68901::TIMER_A, 1, 1, 1);
    mfp.runUntil(mfp.nextEventCycle());
    EXPECT_EQ(read(mfp, Mfp68901::IPRA, mfp.syncedCycle), 0xE0);
    EXPECT_EQ(read(mfp, Mfp68901::IPRB, mfp.syncedCycle), 0xCF);
    write(mfp, Mfp68901::IPRA, 0xDF, mfp.syncedCycle);  // move.b #$DF,$FFFA0B
    EXPECT_EQ(read(mfp, Mfp68901::IPRA, mfp.syncedCycle), 0xC0);
    write(mfp, Mfp68901::IPRB, 0xFF, mfp.syncedCycle);
    EXPECT_EQ(read(mfp, Mfp68901::IPRB, mfp.syncedCycle), 0xCF);
    write(mfp, Mfp68901::IPRB, 0x0F, mfp.syncedCycle);
    EXPECT_EQ(read(mfp, Mfp68901::IPRB, mfp.syncedCycle), 0x0F);
}

TEST(Mfp68901, ADisabledChannelLatchesNothingAndDisablingDropsItsPendingBit) {
    Mfp68901 mfp;
    startTimer(mfp, Mfp68901::TIMER_A, 1, 1, 0);
    mfp.runUntil(1000);
    EXPECT_EQ(read(mfp, Mfp68901::IPRA, 1000), 0x00);
    write(mfp, Mfp68901::IERA, 0x20, 1000);
    mfp.runUntil(2000);
    EXPECT_EQ(read(mfp, Mfp68901::IPRA, 2000), 0x20);
    EXPECT_FALSE(mfp.interruptRequested());  // masked: pending, not requesting
    write(mfp, Mfp68901::IMRA, 0x20, 2000);
    EXPECT_TRUE(mfp.interruptRequested());
    write(mfp, Mfp68901::IMRA, 0x00, 2000);
    EXPECT_FALSE(mfp.interruptRequested());
    write(mfp, Mfp68901::IERA, 0x00, 2000);
    EXPECT_EQ(read(mfp, Mfp68901::IPRA, 2000), 0x00);
    write(mfp, Mfp68901::IERA, 0x20, 2000);
    write(mfp, Mfp68901::IMRA, 0x20, 2000);
    EXPECT_FALSE(mfp.interruptRequested());
}

// Two timers pending at once: the higher channel is acknowledged first.
TEST(Mfp68901, PrioritiesBetweenTwoTimers) {
    struct Case {
        int first, second;  // timers, the first of higher priority
    };
    const Case cases[] = {{Mfp68901::TIMER_A, Mfp68901::TIMER_B},
                          {Mfp68901::TIMER_B, Mfp68901::TIMER_C},
                          {Mfp68901::TIMER_C, Mfp68901::TIMER_D},
                          {Mfp68901::TIMER_A, Mfp68901::TIMER_D}};
    for (const Case& c : cases)
        for (ymu8 vr : {ymu8(0x40), ymu8(0x58)}) {
            Mfp68901 mfp;
            write(mfp, Mfp68901::VR, vr);
            enableChannel(mfp, CHANNEL[c.first]);
            enableChannel(mfp, CHANNEL[c.second]);
            startTimer(mfp, c.second, 1, 2, 0);  // the lower one times out first
            startTimer(mfp, c.first, 1, 3, 0);
            ymu64 both = firstCycleSeeing(12);
            mfp.runUntil(both);
            EXPECT_EQ(mfp.acknowledgeInterrupt(both), (vr & 0xF0) | CHANNEL[c.first]) << "vr " << int(vr);
            if (vr & 8) {
                EXPECT_EQ(mfp.acknowledgeInterrupt(both), -1);
                write(mfp, Mfp68901::ISRA, 0x00, both);
                write(mfp, Mfp68901::ISRB, 0x00, both);
            }
            EXPECT_EQ(mfp.acknowledgeInterrupt(both), (vr & 0xF0) | CHANNEL[c.second]);
            EXPECT_EQ(mfp.acknowledgeInterrupt(both), -1);
        }
}

TEST(Mfp68901, NextEventSkipsStoppedTimersAndDisabledChannels) {
    Mfp68901 mfp;
    EXPECT_EQ(mfp.nextEventCycle(), UINT64_MAX);
    startTimer(mfp, Mfp68901::TIMER_D, 1, 10, 0);
    EXPECT_EQ(mfp.nextEventCycle(), UINT64_MAX);
    enableChannel(mfp, Mfp68901::CHANNEL_TIMER_B);
    startTimer(mfp, Mfp68901::TIMER_B, 7, 0, 0);
    EXPECT_EQ(mfp.nextEventCycle(), firstCycleSeeing(200 * 256));
    enableChannel(mfp, Mfp68901::CHANNEL_TIMER_D);
    EXPECT_EQ(mfp.nextEventCycle(), firstCycleSeeing(40));
}

}  // namespace

namespace {

// A plain model of the timers that steps every timer-clock edge, to check
// the chip's lazy arithmetic against. Same rules: a start or a new divisor
// begins a fresh prescale period on the first edge at or after the write;
// data written while stopped also loads the counter.
struct EdgeByEdgeTimers {
    struct Timer {
        ymu8 mode, data;
        ymu32 counter, phase;
        ymu64 firstCountedEdge;  // edges before this one are not counted
    } timers[4];
    ymu16 enabled = 0, pending = 0;
    ymu64 edge = 0;  // the last edge stepped

    EdgeByEdgeTimers() {
        for (Timer& t : timers) t = Timer{0, 0, 256, 0, 0};
    }
    // Steps one edge; returns the channels that timed out on it.
    ymu16 step() {
        ++edge;
        ymu16 timedOut = 0;
        for (int i = 0; i < 4; ++i) {
            Timer& t = timers[i];
            if (t.mode == 0 || edge < t.firstCountedEdge) continue;
            if (++t.phase < PRESCALE[t.mode]) continue;
            t.phase = 0;
            if (--t.counter == 0) {
                t.counter = t.data ? t.data : 256;
                timedOut |= ymu16(1u << CHANNEL[i]);
            }
        }
        pending |= ymu16(timedOut & enabled);
        return ymu16(timedOut & enabled);
    }
    void runUntil(ymu64 cycle) {
        while (edge < lastEdgeAtOrBefore(cycle)) step();
    }
    void writeMode(int i, ymu8 mode, ymu64 cycle) {
        runUntil(cycle);
        Timer& t = timers[i];
        if (t.mode == mode) return;
        t.mode = mode;
        t.phase = 0;
        t.firstCountedEdge = firstEdgeAtOrAfter(cycle) + 1;
    }
    void writeData(int i, ymu8 value, ymu64 cycle) {
        runUntil(cycle);
        timers[i].data = value;
        if (timers[i].mode == 0) timers[i].counter = value ? value : 256;
    }
};

// Random scripts of data and mode writes, reads and waits for the next
// event, on all four timers at once: the chip and the edge-by-edge model agree.
TEST(Mfp68901, LazyTimersAgreeWithAnEdgeByEdgeModel) {
    ymu32 seed = 12345;
    auto random = [&seed](ymu32 range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (int script = 0; script < 20; ++script) {
        Mfp68901 mfp;
        EdgeByEdgeTimers model;
        write(mfp, Mfp68901::IERA, 0x21);  // timers A and B
        write(mfp, Mfp68901::IERB, 0x30);  // timers C and D
        model.enabled = ymu16(0x2130);
        ymu64 cycle = 0;
        for (int op = 0; op < 400; ++op) {
            cycle += random(8) == 0 ? random(200000) : random(400);
            int timer = int(random(4));
            switch (random(5)) {
                case 0: {
                    ymu8 value = ymu8(random(4) == 0 ? 0 : 1 + random(255));
                    write(mfp, DATA_REGISTER[timer], value, cycle);
                    model.writeData(timer, value, cycle);
                    break;
                }
                case 1: {
                    ymu8 mode = ymu8(random(8));
                    ymu8 control = mode;
                    if (timer == Mfp68901::TIMER_C) control = ymu8(model.timers[3].mode | mode << 4);
                    if (timer == Mfp68901::TIMER_D) control = ymu8(model.timers[2].mode << 4 | mode);
                    write(mfp, CONTROL_REGISTER[timer], control, cycle);
                    model.writeMode(timer, mode, cycle);
                    break;
                }
                case 2: {
                    model.runUntil(cycle);
                    ASSERT_EQ(read(mfp, DATA_REGISTER[timer], cycle), ymu8(model.timers[timer].counter))
                        << "script " << script << " op " << op << " timer " << timer << " cycle " << cycle;
                    break;
                }
                case 3: {
                    model.runUntil(cycle);
                    ASSERT_EQ(read(mfp, Mfp68901::IPRA, cycle), ymu8(model.pending >> 8)) << "script " << script << " op " << op;
                    ASSERT_EQ(read(mfp, Mfp68901::IPRB, cycle), ymu8(model.pending)) << "script " << script << " op " << op;
                    write(mfp, Mfp68901::IPRA, 0, cycle);
                    write(mfp, Mfp68901::IPRB, 0, cycle);
                    model.pending = 0;
                    break;
                }
                default: {
                    mfp.runUntil(cycle);
                    ymu64 next = mfp.nextEventCycle();
                    model.runUntil(cycle);
                    bool anyRunning = false;
                    for (const EdgeByEdgeTimers::Timer& t : model.timers) anyRunning |= t.mode != 0;
                    if (!anyRunning) {
                        ASSERT_EQ(next, UINT64_MAX);
                        break;
                    }
                    while (!model.step()) {
                    }
                    ASSERT_EQ(next, firstCycleSeeing(model.edge)) << "script " << script << " op " << op;
                    cycle = next;
                    mfp.runUntil(cycle);
                    break;
                }
            }
        }
    }
}

// An access that neither shows nor changes the counters brings the chip up
// only when a time-out (of any timer, its channel enabled or not) lies on
// the way, and then only the timers that time out (raiseTimeouts, which the
// machine also calls at each event). Over random scripts of every register,
// acknowledges, timer-input edges and such events, the chip reads, requests
// and times out exactly as one brought up to every access's cycle first.
TEST(Mfp68901, AccessesThatLeaveTheCountersAloneGiveWhatAChipBroughtUpFirstGives) {
    for (ymu32 seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        ymu32 state = seed * 2654435761u;
        auto random = [&state](ymu32 range) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % range;
        };
        Mfp68901 lazy, eager;
        ymu64 cycle = 0;
        bool input = false;
        for (int op = 0; op < 600; ++op) {
            cycle += random(8) == 0 ? random(20000) : random(300);
            eager.runUntil(cycle);
            const ymu32 choice = random(18);
            if (choice < 5) {
                // The timers' controls and data, small so that time-outs come often.
                const int reg = Mfp68901::TACR + int(random(7));
                const ymu8 value = reg <= Mfp68901::TBCR   ? ymu8(random(10))
                                   : reg == Mfp68901::TCDCR ? ymu8(random(8) << 4 | random(8))
                                                            : ymu8(1 + random(12));
                write(lazy, reg, value, cycle);
                write(eager, reg, value, cycle);
            } else if (choice < 9) {
                // Enables (timer channels on and off), masks, pending and in-service clears, VR, AER.
                const int regs[] = {Mfp68901::IERA, Mfp68901::IERB, Mfp68901::IMRA, Mfp68901::IMRB,
                                    Mfp68901::IPRA, Mfp68901::IPRB, Mfp68901::ISRA, Mfp68901::ISRB,
                                    Mfp68901::VR,   Mfp68901::AER,  Mfp68901::GPDR};
                const int reg = regs[random(sizeof regs / sizeof regs[0])];
                const ymu8 value = reg == Mfp68901::VR ? ymu8(0x40 | (random(2) << 3)) : ymu8(random(256));
                write(lazy, reg, value, cycle);
                write(eager, reg, value, cycle);
            } else if (choice < 13) {
                const int reg = int(random(Mfp68901::REGISTER_COUNT));
                ASSERT_EQ(read(lazy, reg, cycle), read(eager, reg, cycle)) << "register " << reg << ", op " << op;
            } else if (choice < 15) {
                ASSERT_EQ(lazy.acknowledgeInterrupt(cycle), eager.acknowledgeInterrupt(cycle)) << "op " << op;
            } else if (choice < 16) {
                input = !input;
                const int timer = int(random(2));
                lazy.setTimerInput(timer, input, cycle);
                eager.setTimerInput(timer, input, cycle);
            } else {
                // The machine at an event: the time-outs due, and the request they leave.
                lazy.raiseTimeouts(cycle);
                ASSERT_EQ(lazy.pending, eager.pending) << "op " << op;
                ASSERT_EQ(lazy.interruptRequested(), eager.interruptRequested()) << "op " << op;
            }
            ASSERT_EQ(lazy.nextEventCycle(), eager.nextEventCycle()) << "op " << op;
            // What the machine relies on: before the next time-out of an
            // enabled channel the request is the brought-up chip's.
            if (cycle < lazy.nextEventCycle()) {
                ASSERT_EQ(lazy.interruptRequested(), eager.interruptRequested()) << "op " << op;
            }
        }
        lazy.runUntil(cycle);
        for (int reg = 0; reg < Mfp68901::REGISTER_COUNT; ++reg)
            EXPECT_EQ(lazy.registerValue(reg), eager.registerValue(reg)) << "register " << reg;
        for (int timer = 0; timer < Mfp68901::TIMER_COUNT; ++timer) {
            EXPECT_EQ(lazy.timers[timer].counter, eager.timers[timer].counter) << "timer " << timer;
            EXPECT_EQ(lazy.timers[timer].output, eager.timers[timer].output) << "timer " << timer;
        }
    }
}

}  // namespace
