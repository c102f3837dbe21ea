// The STE's DMA sound on the bus of an STE: its registers as the CPU reads
// and writes them, frames latched at their start, once and repeat, the
// counter at a read's cycle, the sample clock's exact cycles at every rate,
// mono and stereo byte order, samples read live from RAM, start = end, and
// the frame-end line as the MFP's Timer A input and GPIP 7. Sample cycles
// quoted here are ceil(k x ticks per sample x 8,021,247 / 8,010,613) for a
// start at cycle 0, worked out by hand.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>

#include <vector>

#include "AtariSt.h"
#include "StBus.h"
#include "StProgram.h"
#include "SteDmaSound.h"

namespace {

enum class FunctionCode : ymu8 { SupervisorData = 5 };
const FunctionCode SUPERVISOR = FunctionCode::SupervisorData;

enum : ymu32 {
    CONTROL = 0xFF8901,
    START_HIGH = 0xFF8903, START_MIDDLE = 0xFF8905, START_LOW = 0xFF8907,
    COUNTER_HIGH = 0xFF8909, COUNTER_MIDDLE = 0xFF890B, COUNTER_LOW = 0xFF890D,
    END_HIGH = 0xFF890F, END_MIDDLE = 0xFF8911, END_LOW = 0xFF8913,
    MODE = 0xFF8921,
};
enum : ymu8 { ONCE = 0x01, REPEAT = 0x03, STEREO_50K = 0x03, MONO_50K = 0x83 };

// An STE's bus, driven by hand: register writes and reads at given cycles,
// and the device brought up to a cycle as the machine would between runs.
struct Ste {
    StBus bus;
    Ste() {
        bus.ste = true;
        bus.resetDevices();
        bus.takeRunEnd();
    }
    void write(ymu32 address, ymu8 value, ymu64 cycle) { bus.writeByte(address, value, SUPERVISOR, cycle); }
    ymu8 read(ymu32 address, ymu64 cycle) { return bus.readByte(address, SUPERVISOR, cycle); }
    void setFrame(ymu32 start, ymu32 end, ymu64 cycle) {
        write(START_HIGH, ymu8(start >> 16), cycle);
        write(START_MIDDLE, ymu8(start >> 8), cycle);
        write(START_LOW, ymu8(start), cycle);
        write(END_HIGH, ymu8(end >> 16), cycle);
        write(END_MIDDLE, ymu8(end >> 8), cycle);
        write(END_LOW, ymu8(end), cycle);
    }
    void play(ymu32 start, ymu32 end, ymu8 mode, ymu8 control, ymu64 cycle) {
        setFrame(start, end, cycle);
        write(MODE, mode, cycle);
        write(CONTROL, control, cycle);
    }
    ymu32 counter(ymu64 cycle) {
        return ymu32(read(COUNTER_HIGH, cycle)) << 16 | ymu32(read(COUNTER_MIDDLE, cycle)) << 8 | read(COUNTER_LOW, cycle);
    }
    void runTo(ymu64 cycle) { bus.catchUpSte(cycle, false); }
    void fill(ymu32 address, const std::vector<ymu8>& bytes) {
        bus.memory.loadRam(address, bytes.data(), ymu32(bytes.size()));
    }
    const std::vector<DmaLevelChange>& levels() const { return bus.steSound.levels; }
};

// The converter's level at a cycle, from the log of changes.
DmaLevelChange levelAt(const std::vector<DmaLevelChange>& levels, ymu64 cycle) {
    DmaLevelChange level{0, 0, 0};
    for (const DmaLevelChange& change : levels)
        if (change.cycle <= cycle) level = change;
    return level;
}

// Bytes n, n+1, ... as signed samples: consecutive samples always differ.
std::vector<ymu8> ramp(size_t count, int first) {
    std::vector<ymu8> bytes(count);
    for (size_t index = 0; index < count; ++index) bytes[index] = ymu8((first + int(index)) % 200);
    return bytes;
}

struct RegisterCase {
    ymu32 address;
    ymu8 written;
    ymu8 readBack;
};

// Every byte of the block: what a write leaves and what a read then shows.
TEST(SteDmaSound, EveryRegisterReadsBackItsBitsAndTheRestReadsZero) {
    const RegisterCase cases[] = {
        {CONTROL, 0xFE, 0x02},      // bits 1-0 only (repeat without play)
        {START_HIGH, 0xFF, 0x3F},   // 22-bit addresses
        {START_MIDDLE, 0xFF, 0xFF},
        {START_LOW, 0xFF, 0xFE},    // frames start on even bytes
        {END_HIGH, 0xC1, 0x01},
        {END_MIDDLE, 0x5A, 0x5A},
        {END_LOW, 0xD3, 0xD2},      // "Street Life"'s odd end, bit 0 cleared
        {MODE, 0xFF, 0x83},         // bits 7 and 1-0
        {MODE, 0x7C, 0x00},
        {COUNTER_HIGH, 0x12, 0x00}, // read only: the start register shows while stopped
        {COUNTER_LOW, 0x34, 0x00},
        {0xFF8900, 0xFF, 0x00},     // even bytes hold nothing
        {0xFF8902, 0xFF, 0x00},
        {0xFF8920, 0xFF, 0x00},
        {0xFF8915, 0xFF, 0x00},     // $FF8914-$FF891F: nothing, no bus error
        {0xFF891F, 0xFF, 0x00},
        {0xFF8930, 0x01, 0x00},     // the Falcon's crossbar is not on an STE
        {0xFF893F, 0xFF, 0x00},
    };
    for (const RegisterCase& c : cases) {
        Ste ste;
        ste.write(c.address, c.written, 0);
        EXPECT_FALSE(ste.bus.busError()) << std::hex << c.address;
        EXPECT_EQ(ste.read(c.address, 10), c.readBack) << std::hex << c.address;
        EXPECT_FALSE(ste.bus.busError()) << std::hex << c.address;
    }
}

TEST(SteDmaSound, WordAccessesWorkOnTheOddByteAndTheCounterShowsTheStartWhileStopped) {
    Ste ste;
    ste.bus.writeWord(0xFF8902, 0xAB05, SUPERVISOR, 0);  // start high: the low byte
    ste.bus.writeWord(0xFF8904, 0xCD43, SUPERVISOR, 0);
    ste.bus.writeWord(0xFF8906, 0xEF21, SUPERVISOR, 0);
    EXPECT_EQ(ste.bus.readWord(0xFF8902, SUPERVISOR, 0), 0x0005);
    EXPECT_EQ(ste.bus.readWord(0xFF8904, SUPERVISOR, 0), 0x0043);
    EXPECT_EQ(ste.bus.readWord(0xFF8906, SUPERVISOR, 0), 0x0020);
    EXPECT_EQ(ste.counter(0), 0x054320u);
    ste.bus.writeWord(0xFF8920, 0x1281, SUPERVISOR, 0);
    EXPECT_EQ(ste.read(MODE, 0), 0x81);
    EXPECT_EQ(ste.bus.readWord(0xFF8920, SUPERVISOR, 0), 0x0081);
    // Accesses are counted for --info like the other STE areas.
    EXPECT_EQ(ste.bus.unemulated.counts[UnemulatedIo::AREA_DMA_SOUND].writes, 4u);
}

// Byte order: stereo takes the even byte left, the odd right; mono gives each byte to both.
TEST(SteDmaSound, StereoPairsEvenLeftOddRightAndMonoRepeatsEachByte) {
    struct Case {
        ymu8 mode;
        std::vector<DmaLevelChange> expected;
    };
    const ymu32 frame = 0x20000;
    const Case cases[] = {
        {STEREO_50K, {{0, 10, 20}, {161, 30, -40}, {321, 0, 0}}},
        {MONO_50K, {{0, 10, 10}, {161, 20, 20}, {321, 30, 30}, {481, -40, -40}, {641, 0, 0}}},
    };
    for (const Case& c : cases) {
        Ste ste;
        ste.fill(frame, {10, 20, 30, ymu8(-40)});
        ste.play(frame, frame + 4, c.mode, ONCE, 0);
        ste.runTo(100000);
        ASSERT_EQ(ste.levels().size(), c.expected.size()) << int(c.mode);
        for (size_t index = 0; index < c.expected.size(); ++index) {
            EXPECT_EQ(ste.levels()[index].cycle, c.expected[index].cycle) << index;
            EXPECT_EQ(ste.levels()[index].left, c.expected[index].left) << index;
            EXPECT_EQ(ste.levels()[index].right, c.expected[index].right) << index;
        }
    }
}

// Once: bit 0 reads 1 while the frame plays and falls at its last sample;
// the converter holds that sample for its period, then puts out 0.
TEST(SteDmaSound, AFramePlayedOnceClearsBitZeroAtItsEndAndFallsSilent) {
    Ste ste;
    const ymu32 frame = 0x30000;
    ste.fill(frame, ramp(8, 1));
    ste.play(frame, frame + 8, STEREO_50K, ONCE, 0);
    EXPECT_EQ(ste.read(CONTROL, 0), ONCE);
    EXPECT_EQ(ste.read(CONTROL, 480), ONCE);  // samples at 0, 161, 321, 481: the last one ends it
    EXPECT_EQ(ste.read(CONTROL, 481), 0);
    ste.runTo(10000);
    ASSERT_EQ(ste.levels().size(), 5u);
    EXPECT_EQ(ste.levels()[3].cycle, 481u);
    EXPECT_EQ(ste.levels()[3].left, 7);
    EXPECT_EQ(ste.levels()[4].cycle, 641u);
    EXPECT_EQ(ste.levels()[4].left, 0);
    EXPECT_EQ(ste.bus.dma.frames, 1u);
    EXPECT_EQ(ste.counter(10000), frame);  // stopped: the start register
}

// Stopping (bit 0 written 0) is at once; clearing only repeat finishes the frame.
TEST(SteDmaSound, StopIsImmediateAndClearingRepeatFinishesTheFrame) {
    const ymu32 frame = 0x30000;
    {
        Ste ste;
        ste.fill(frame, ramp(400, 1));
        ste.play(frame, frame + 400, STEREO_50K, REPEAT, 0);
        ste.write(CONTROL, 0x00, 1000);
        EXPECT_EQ(ste.read(CONTROL, 1001), 0);
        EXPECT_EQ(levelAt(ste.levels(), 999).left, 13);  // sample 6 (at 962) of 1, 3, 5 ...
        EXPECT_EQ(levelAt(ste.levels(), 1000).left, 0);
        ste.runTo(100000);
        EXPECT_EQ(ste.levels().back().cycle, 1000u);
        EXPECT_EQ(ste.bus.dma.frames, 0u);
    }
    {
        Ste ste;
        ste.fill(frame, ramp(400, 1));
        ste.play(frame, frame + 400, STEREO_50K, REPEAT, 0);
        ste.write(CONTROL, 0x01, 1000);  // play on, repeat off
        // 200 samples: the last at ceil(199 x 160 x ...) = 31,883.
        EXPECT_EQ(ste.read(CONTROL, 31882), ONCE);
        EXPECT_EQ(ste.read(CONTROL, 31883), 0);
        EXPECT_EQ(ste.bus.dma.frames, 1u);
    }
}

// Start and end are latched at a frame's start: rewriting them while it
// plays prepares the next frame and leaves the current one alone.
TEST(SteDmaSound, RewritingStartAndEndWhilePlayingAffectsOnlyTheNextFrame) {
    Ste ste;
    const ymu32 first = 0x30000, second = 0x50000;
    ste.fill(first, ramp(8, 1));
    ste.fill(second, ramp(4, 101));
    ste.play(first, first + 8, STEREO_50K, REPEAT, 0);
    ste.setFrame(second, second + 4, 200);  // after the second sample
    ste.runTo(1500);
    const yms8 expected[] = {1, 3, 5, 7, 101, 103, 101, 103, 101};
    for (size_t sample = 0; sample < sizeof expected; ++sample) {
        const ymu64 cycle = (sample * 160 * ymu64(ST_CPU_CLOCK) + STE_SOUND_CLOCK - 1) / STE_SOUND_CLOCK;
        EXPECT_EQ(levelAt(ste.levels(), cycle).left, expected[sample]) << sample;
    }
    EXPECT_EQ(ste.bus.dma.frames, 4u);  // ended at the samples of 481, 802, 1122 and 1442
}

// The counter reads the next word to fetch, as of the read's cycle.
TEST(SteDmaSound, TheCounterReadsWherePlaybackIsAtTheReadsCycle) {
    struct Read {
        ymu64 cycle;
        ymu32 offset;  // from the frame's start
    };
    const Read stereo[] = {{0, 2}, {160, 2}, {161, 4}, {16021, 200}, {16022, 202}};
    const Read mono[] = {{0, 2}, {160, 2}, {161, 2}, {321, 4}, {16021, 100}, {16022, 102}};
    const ymu32 frame = 0x123456;  // three address bytes that differ
    {
        Ste ste;
        ste.play(frame, frame + 0x10000, STEREO_50K, ONCE, 0);
        for (const Read& read : stereo) EXPECT_EQ(ste.counter(read.cycle), frame + read.offset) << read.cycle;
    }
    {
        Ste ste;
        ste.play(frame, frame + 0x10000, MONO_50K, ONCE, 0);
        for (const Read& read : mono) EXPECT_EQ(ste.counter(read.cycle), frame + read.offset) << read.cycle;
    }
}

// The sample clock divides the sound oscillator exactly: the n-th sample
// of a long frame falls where n x divisor ticks say, at every rate, with
// no drift against the CPU clock.
TEST(SteDmaSound, EveryRateKeepsExactSampleCyclesOverALongFrame) {
    struct Case {
        ymu8 mode;
        ymu32 sample;
        ymu64 cycle;
    };
    const Case cases[] = {
        {0x00, 1, 1282},          {0x00, 3, 3846},         {0x00, 60000, 76901952},
        {0x01, 1, 641},           {0x01, 60000, 38450976}, {0x02, 3, 962},
        {0x02, 60000, 19225488},  {0x03, 1, 161},          {0x03, 50066, 8021194},
        {0x03, 50067, 8021355},   {0x03, 60000, 9612744},  {0x83, 60000, 9612744},
    };
    const ymu32 frame = 0x100000, length = 0x40000;
    std::vector<ymu8> bytes = ramp(length, 1);
    for (const Case& c : cases) {
        Ste ste;
        ste.fill(frame, bytes);
        ste.play(frame, frame + length, c.mode, ONCE, 0);
        ste.runTo(c.cycle);
        const bool mono = (c.mode & 0x80) != 0;
        // The sample's level appears at its cycle, not a cycle before.
        const std::vector<DmaLevelChange>& levels = ste.levels();
        ASSERT_GE(levels.size(), size_t(c.sample) + 1) << int(c.mode) << " " << c.sample;
        EXPECT_EQ(levels[c.sample].cycle, c.cycle) << int(c.mode) << " " << c.sample;
        EXPECT_EQ(ymu8(levels[c.sample].left), bytes[mono ? c.sample : 2 * c.sample]);
        EXPECT_EQ(levels.size(), size_t(c.sample) + 1);
    }
}

// The sample clock steps from sample to sample without dividing; with the
// rate rewritten at random between samples, every level still lands on
// the first cycle at or after its sound tick.
TEST(SteDmaSound, SampleCyclesStayExactThroughRateChanges) {
    const ymu32 frame = 0x100000, length = 0x40000;
    Ste ste;
    ste.fill(frame, ramp(length, 1));
    ste.play(frame, frame + length, STEREO_50K, ONCE, 12345);
    ymu32 state = 7;
    ymu64 cycle = 12345;
    for (int step = 0; step < 2000; ++step) {
        state = state * 1664525u + 1013904223u;
        cycle += 1 + (state >> 8) % 5000;
        ste.write(MODE, ymu8((state >> 4) & 3), cycle);
        ASSERT_EQ(ste.bus.dma.nextSampleCycle, cycleOfSoundTick(ste.bus.dma.nextSampleTick)) << step;
        ASSERT_GE(ste.bus.dma.nextSampleCycle, cycle);
    }
    ASSERT_TRUE(ste.bus.dma.playing);
    EXPECT_GT(ste.levels().size(), 10000u);
}

// The DMA reads RAM when it fetches: a write into a looping 2-byte frame
// changes every sample fetched after it, and none before.
// A repeat whose frame plays one level throughout is counted frame by
// frame without being played: run to a cycle at once or in small random
// steps, it has finished the frames, points its counter where, and shows
// the one level that playing every sample gives. A frame whose samples
// differ logs every sample. Sample k falls at cycleOfSoundTick(k x 160).
TEST(SteDmaSound, ARepeatHeldAtOneLevelCountsItsFramesAsIfEverySamplePlayed) {
    const ymu32 frame = 0x50000;
    const struct {
        std::vector<ymu8> bytes;
        ymu8 mode;
        bool oneLevel;
    } cases[] = {
        {{9, 7}, STEREO_50K, true},                    // one sample a frame
        {{9, 7, 9, 7, 9, 7, 9, 7}, STEREO_50K, true},  // four
        {{3, 3, 3, 3, 3, 3}, MONO_50K, true},          // six, a byte each
        {{9, 7, 9, 8}, STEREO_50K, false},             // two that differ
        {{5, 6, 7, 8}, MONO_50K, false},               // four that differ, a byte each
    };
    const ymu64 end = 2000000;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes, mode " << int(c.mode));
        const ymu64 bytesPerSample = (c.mode & 0x80) ? 1 : 2;
        const ymu64 samplesPerFrame = c.bytes.size() / bytesPerSample;
        ymu64 samples = 0;  // by `end`, the play starting at cycle 0
        while (cycleOfSoundTick(samples * 160) <= end) ++samples;
        Ste whole, stepped;
        for (Ste* ste : {&whole, &stepped}) {
            ste->fill(frame, c.bytes);
            ste->play(frame, frame + ymu32(c.bytes.size()), c.mode, REPEAT, 0);
        }
        whole.runTo(end);
        ymu32 state = 12345;
        for (ymu64 cycle = 0; cycle < end;) {
            state = state * 1664525u + 1013904223u;
            cycle = std::min<ymu64>(end, cycle + 1 + (state >> 8) % 900);
            stepped.runTo(cycle);
        }
        const ymu64 intoFrame = samples % samplesPerFrame;
        const ymu32 counter = frame + ymu32((intoFrame * bytesPerSample + 1) / 2 * 2);  // the next word to fetch
        for (Ste* ste : {&whole, &stepped}) {
            EXPECT_EQ(ste->bus.dma.frames, samples / samplesPerFrame);
            EXPECT_EQ(ste->counter(end), counter);
            if (c.oneLevel) {
                ASSERT_EQ(ste->levels().size(), 1u);
                EXPECT_EQ(ste->levels()[0].cycle, 0u);
                EXPECT_EQ(ste->levels()[0].left, yms8(c.bytes[0]));
                EXPECT_EQ(ste->levels()[0].right, yms8(c.bytes[bytesPerSample - 1]));
            } else {
                EXPECT_EQ(ste->levels().size(), samples);
            }
        }
        // Caught up at once or in steps, the same levels at the same cycles.
        ASSERT_EQ(whole.levels().size(), stepped.levels().size());
        for (size_t i = 0; i < whole.levels().size(); ++i) {
            EXPECT_EQ(whole.levels()[i].cycle, stepped.levels()[i].cycle) << i;
            EXPECT_EQ(whole.levels()[i].left, stepped.levels()[i].left) << i;
            EXPECT_EQ(whole.levels()[i].right, stepped.levels()[i].right) << i;
        }
        // Still playing on: the next sample where it is due.
        EXPECT_EQ(whole.bus.dma.nextSampleCycle, cycleOfSoundTick(samples * 160));
        EXPECT_EQ(stepped.bus.dma.nextSampleCycle, whole.bus.dma.nextSampleCycle);
    }
}

TEST(SteDmaSound, ACpuWriteIntoALoopingFrameReachesOnlyTheSamplesAfterIt) {
    Ste ste;
    const ymu32 frame = 0x60000;
    ste.fill(frame, {5, 6});
    ste.play(frame, frame + 2, STEREO_50K, REPEAT, 0);
    ste.runTo(500);
    // Through the bus as the CPU writes: the samples at 641 and 802 come
    // before the write at 900, those from 962 on after it.
    ste.bus.writeWord(frame, 0x1122, SUPERVISOR, 900);
    ste.bus.writeByte(frame + 1, 0x33, SUPERVISOR, 1500);
    ste.runTo(3000);
    EXPECT_EQ(levelAt(ste.levels(), 899).left, 5);
    EXPECT_EQ(levelAt(ste.levels(), 961).left, 5);
    EXPECT_EQ(levelAt(ste.levels(), 962).left, 0x11);
    EXPECT_EQ(levelAt(ste.levels(), 962).right, 0x22);
    EXPECT_EQ(levelAt(ste.levels(), 1602).right, 0x22);  // the sample at 1442
    EXPECT_EQ(levelAt(ste.levels(), 1603).right, 0x33);  // the first after the write at 1500
    EXPECT_EQ(levelAt(ste.levels(), 1603).left, 0x11);
    EXPECT_EQ(ste.read(CONTROL, 3000), REPEAT);
}

// The next frame is watched too: a write there before it plays is heard,
// and once the device is behind the CPU (brought up to 1,000 only), a write
// at 1,500 into the frame latched at 1,122 changes only what plays after
// 1,500. Writes elsewhere leave the frames alone and still reach RAM.
TEST(SteDmaSound, WritesToTheLatchedNextFrameAreHeardWhenItPlays) {
    Ste ste;
    const ymu32 first = 0x60000, second = 0x200000;
    ste.fill(first, ramp(8, 1));
    ste.fill(second, ramp(8, 50));
    ste.play(first, first + 8, MONO_50K, REPEAT, 0);
    ste.setFrame(second, second + 8, 10);
    ste.bus.writeByte(second + 1, 99, SUPERVISOR, 20);
    ste.bus.writeWord(0x100000, 0xABCD, SUPERVISOR, 30);
    ste.runTo(1000);
    ste.bus.writeByte(second + 1, 77, SUPERVISOR, 1500);  // played at 1,442
    ste.bus.writeByte(second + 2, 88, SUPERVISOR, 1500);  // to play at 1,603
    ste.runTo(2000);
    // Mono samples every 160 ticks: 8 of the first frame, then the second's.
    EXPECT_EQ(levelAt(ste.levels(), 1282).left, 50);  // sample 8
    EXPECT_EQ(levelAt(ste.levels(), 1442).left, 99);
    EXPECT_EQ(levelAt(ste.levels(), 1603).left, 88);
    EXPECT_EQ(ste.bus.memory.ramWord(0x100000), 0xABCD);
}

// A CPU writing new samples into a small looping frame thousands of times
// a second, often the byte already there (a held repeat stays held then):
// every sample hears the frame's bytes as RAM held just before its cycle
// (mono's odd byte, just before its word's first sample).
// The expected levels come from a model that replays the writes sample by
// sample; the bus catches up at the writes only, or in extra steps too.
TEST(SteDmaSound, WritesIntoALoopingFrameAreHeardAtTheSampleAfterThemHowEverCaughtUp) {
    const ymu32 frame = 0x68D94;
    const struct {
        std::vector<ymu8> bytes;
        ymu8 mode;
    } cases[] = {
        {{9, 7}, STEREO_50K},
        {{3, 3}, MONO_50K},
        {{1, 2, 1, 2, 1, 2}, MONO_50K},
        {{4, 4, 4, 4, 4, 4, 4, 4}, STEREO_50K},
    };
    const ymu64 end = 400000;
    struct Write {
        ymu64 cycle;
        ymu32 offset;  // into the frame
        bool word;
        ymu16 value;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes, mode " << int(c.mode));
        const ymu32 size = ymu32(c.bytes.size());
        const bool mono = (c.mode & 0x80) != 0;
        // Writes at gaps from 1 to 6,000 cycles (past the held count's
        // 4,096), of values from a set of three, so that many repeat the byte.
        std::vector<Write> writes;
        ymu32 state = 777;
        for (ymu64 cycle = 50;;) {
            state = state * 1664525u + 1013904223u;
            cycle += 1 + (state >> 8) % 6000;
            if (cycle >= end) break;
            const bool word = (state & 1) != 0;
            const ymu32 offset = word ? (state >> 4) % size & ~1u : (state >> 4) % size;
            const ymu8 high = ymu8(1 + (state >> 12) % 3), low = ymu8(1 + (state >> 16) % 3);
            writes.push_back(Write{cycle, offset, word, ymu16(high << 8 | low)});
        }
        // The model: the frame's bytes as the writes leave them, sample by sample.
        std::vector<DmaLevelChange> expected;
        std::vector<ymu8> bytes = c.bytes;
        size_t nextWrite = 0;
        yms8 left = 0, right = 0;
        ymu16 latched = 0;
        ymu64 samples = 0;
        for (;; ++samples) {
            const ymu64 at = cycleOfSoundTick(samples * 160);
            if (at > end) break;
            for (; nextWrite < writes.size() && writes[nextWrite].cycle < at; ++nextWrite) {
                const Write& w = writes[nextWrite];
                if (w.word) {
                    bytes[w.offset] = ymu8(w.value >> 8);
                    bytes[w.offset + 1] = ymu8(w.value);
                } else {
                    bytes[w.offset] = ymu8(w.value);
                }
            }
            // A word is fetched at its first sample: mono's odd byte comes
            // from that fetch, a write to it meanwhile unheard.
            const ymu32 position = ymu32(samples % (mono ? size : size / 2));
            const ymu32 wordAt = mono ? position & ~1u : 2 * position;
            if (!mono || (position & 1) == 0) latched = ymu16(bytes[wordAt] << 8 | bytes[wordAt + 1]);
            const yms8 newLeft = yms8(ymu8(mono && (position & 1) ? latched : latched >> 8));
            const yms8 newRight = mono ? newLeft : yms8(ymu8(latched));
            if (newLeft != left || newRight != right) expected.push_back(DmaLevelChange{at, newLeft, newRight});
            left = newLeft;
            right = newRight;
        }
        for (const ymu64 step : {ymu64(0), ymu64(97), ymu64(2500)}) {
            SCOPED_TRACE(testing::Message() << "extra catch-ups every " << step << " cycles");
            Ste ste;
            ste.fill(frame, c.bytes);
            ste.play(frame, frame + size, c.mode, REPEAT, 0);
            ymu64 caughtUp = 0;
            for (const Write& w : writes) {
                for (; step && caughtUp + step < w.cycle; caughtUp += step) ste.runTo(caughtUp + step);
                if (w.word) ste.bus.writeWord(frame + w.offset, w.value, SUPERVISOR, w.cycle);
                else ste.bus.writeByte(frame + w.offset, ymu8(w.value), SUPERVISOR, w.cycle);
            }
            ste.runTo(end);
            ASSERT_EQ(ste.levels().size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(ste.levels()[i].cycle, expected[i].cycle) << i;
                EXPECT_EQ(ste.levels()[i].left, expected[i].left) << i;
                EXPECT_EQ(ste.levels()[i].right, expected[i].right) << i;
            }
            const ymu64 perFrame = mono ? size : size / 2;
            EXPECT_EQ(ste.bus.dma.frames, samples / perFrame);
            EXPECT_EQ(ste.bus.dma.nextSampleCycle, cycleOfSoundTick(samples * 160));
            const ymu64 into = samples % perFrame * (mono ? 1 : 2);
            EXPECT_EQ(ste.counter(end), frame + ymu32((into + 1) / 2 * 2));
        }
    }
}

struct RamWriteCase {
    ymu32 frameStart;  // the window: this frame playing, repeated
    ymu32 address;
    bool user;
    bool written;  // false: refused (user mode below $800) or kept by the ROM (reset vectors)
};

// While the DMA plays, RAM writes off the fast path (below, inside or above
// its window, in the supervisor area) still do what plain RAM does.
TEST(SteDmaSound, RamWritesAroundTheWindowBehaveAsPlainRam) {
    enum class Fc : ymu8 { UserData = 1, SupervisorData = 5 };
    const RamWriteCase cases[] = {
        {0x300000, 0x000900, false, true},  // fast part below a high window
        {0x300000, 0x3F0000, false, true},  // the slow part above it
        {0x300000, 0x300010, false, true},  // inside
        {0x001000, 0x000400, false, true},  // supervisor area, the window near it
        {0x000600, 0x000640, false, true},  // a window inside the supervisor area
        {0x000600, 0x000640, true, false},  // ... refused in user mode
        {0x000600, 0x000004, false, false}, // the reset vectors read the ROM
        {0x000010, 0x3FFFFE, true, true},
    };
    for (const RamWriteCase& c : cases) {
        SCOPED_TRACE(c.address);
        Ste ste;
        ste.play(c.frameStart, c.frameStart + 0x100, STEREO_50K, REPEAT, 0);
        const ymu16 before = ste.bus.memory.ramWord(c.address);
        const Fc fc = c.user ? Fc::UserData : Fc::SupervisorData;
        ste.bus.writeWord(c.address, 0x1234, fc, 100);
        ste.bus.writeByte(c.address + 1, 0x56, fc, 200);
        EXPECT_EQ(ste.bus.busError(), c.user && !c.written);
        EXPECT_EQ(ste.bus.memory.ramWord(c.address), c.written ? 0x1256 : before);
    }
}

// start = end: played once it stops at once with no frame end; repeated it
// runs on through the address space.
TEST(SteDmaSound, AFrameWhoseStartIsItsEndStopsOnceOrRunsThroughMemory) {
    const ymu32 frame = 0x70000;
    {
        Ste ste;
        ste.play(frame, frame, STEREO_50K, ONCE, 0);
        EXPECT_EQ(ste.read(CONTROL, 1), 0);
        EXPECT_FALSE(ste.bus.dma.lineHigh);
        EXPECT_EQ(ste.bus.nextSteEventCycle(), UINT64_MAX);
        ste.runTo(100000);
        EXPECT_TRUE(ste.levels().empty());
    }
    {
        Ste ste;
        ste.fill(frame, ramp(4, 1));
        ste.play(frame, frame, STEREO_50K, REPEAT, 0);
        ste.runTo(1000000);
        EXPECT_EQ(ste.read(CONTROL, 1000000), REPEAT);
        EXPECT_TRUE(ste.bus.dma.lineHigh);
        EXPECT_EQ(ste.counter(1000000), frame + 2 * 6242u);  // samples 0 to 6,241 by cycle 10^6
        EXPECT_EQ(ste.bus.dma.frames, 0u);
        EXPECT_GT(ste.bus.nextSteEventCycle(), ymu64(ST_CPU_CLOCK) * 100);  // 2^23 samples away
    }
}

// A mode written while a frame plays applies from the next sample: rate
// and channels; going stereo between the bytes of a word drops the odd
// byte so that left stays on even addresses.
TEST(SteDmaSound, AModeChangeWhilePlayingTakesEffectAtTheNextSampleKeepingLeftEven) {
    Ste ste;
    const ymu32 frame = 0x40000;
    ste.fill(frame, ramp(16, 1));
    ste.play(frame, frame + 16, MONO_50K, ONCE, 0);
    ste.write(MODE, STEREO_50K, 100);  // after the mono sample of byte 0 (1)
    ste.runTo(10000);
    const std::vector<DmaLevelChange>& levels = ste.levels();
    ASSERT_GE(levels.size(), 3u);
    EXPECT_EQ(levels[0].left, 1);
    EXPECT_EQ(levels[0].right, 1);
    EXPECT_EQ(levels[1].cycle, 161u);  // byte 1 (2) dropped: the pair at 2-3
    EXPECT_EQ(levels[1].left, 3);
    EXPECT_EQ(levels[1].right, 4);
    EXPECT_EQ(ste.bus.dma.frames, 1u);
}

// GPDR bit 7 reads the line as of the read's cycle (a colour monitor: 1
// idle, 0 playing), even while no interrupt listens and nothing else has
// brought the DMA up to date.
TEST(SteDmaSound, Gpip7ReadsZeroWhileAFramePlaysAndOneAfter) {
    Ste ste;
    const ymu32 gpdr = 0xFFFA01;
    EXPECT_EQ(ste.read(gpdr, 0) & 0x80, 0x80);
    ste.play(0x30000, 0x30008, STEREO_50K, ONCE, 10);  // ticks 10, 170, 330, 490: cycles 11, 171, 331, 491
    EXPECT_EQ(ste.read(gpdr, 20) & 0x80, 0x00);
    EXPECT_EQ(ste.read(gpdr, 490) & 0x80, 0x00);
    EXPECT_EQ(ste.read(gpdr, 491) & 0x80, 0x80);
}

// A bare 68000 program on an STE: Timer A counts frame ends (TACR $08,
// TADR 1) or GPIP 7 interrupts on 0 -> 1 (AER bit 7), each interrupt
// marked by a YM write; frames of 1,000 bytes at 50 kHz stereo, repeated.
struct LineCase {
    const char* name;
    const char* setUp;
    const char* vector;
    bool countsStarts;  // AER bit 4 = 1: TAI counts the rising edges
};

TEST(SteDmaSound, TheFrameEndLineDrivesTimerAEventCountAndGpip7) {
    const LineCase cases[] = {
        {"Timer A, TADR 1", "clr.b TACR\n move.b #1,TADR\n move.b #8,TACR\n move.b #0x20,IERA\n move.b #0x20,IMRA",
         "VECTOR_TIMER_A", false},
        {"Timer A rising", "clr.b TACR\n move.b #1,TADR\n move.b #8,TACR\n move.b #0x10,AER\n move.b #0x20,IERA\n"
                           " move.b #0x20,IMRA",
         "VECTOR_TIMER_A", true},
        {"GPIP 7", "move.b #0x80,AER\n move.b #0x80,IERA\n move.b #0x80,IMRA", "VECTOR_GPIP7", false},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        char source[2048];
        snprintf(source, sizeof source, R"(
    lea handler(pc),a0
    move.l a0,%s
    move.b #0x40,VR
    %s
    lea frame(pc),a0
    move.l a0,d0
    move.b d0,DMA_START_LOW
    lsr.l #8,d0
    move.b d0,DMA_START_MIDDLE
    lsr.l #8,d0
    move.b d0,DMA_START_HIGH
    lea frame+1000(pc),a0
    move.l a0,d0
    move.b d0,DMA_END_LOW
    lsr.l #8,d0
    move.b d0,DMA_END_MIDDLE
    lsr.l #8,d0
    move.b d0,DMA_END_HIGH
    move.b #3,DMA_MODE
    move.b #3,DMA_CONTROL
    move.w #0x2500,sr
wait:
    bra.s wait
handler:
    move.b #8,YM_SELECT
    move.b #1,YM_DATA
    rte
    .even
frame:
    .fill 1000,1,0x10
)",
                 c.vector, c.setUp);
        std::vector<ymu8> code;
        ASSEMBLE_PROGRAM_OR_SKIP(source, code);
        AtariSt st;
        stprogram::start(st, code, 0x2700, true);
        const ymu64 runCycles = 1000000;
        st.runUntil(runCycles);
        ASSERT_FALSE(st.faulted()) << st.faultMessage();
        // 500 samples a frame, 80,000 ticks, 80,106 and a bit cycles: 12 ends in 10^6 cycles.
        const ymu64 ends = st.bus.dma.frames;
        EXPECT_EQ(ends, 12u);
        const std::vector<YmRegisterWrite> marks = stprogram::writesTo(st, 8);
        EXPECT_EQ(marks.size(), c.countsStarts ? ends + 1 : ends);
        // The machine stops at each frame end, so the MFP sees each edge at
        // its cycle: the interrupts keep the frame's period of 80,000
        // ticks (80,106.2 cycles), give or take the wait loop's 10 cycles
        // (counting rises, the first mark is the start's).
        ASSERT_GE(marks.size(), 3u);
        for (size_t index = c.countsStarts ? 2 : 1; index < marks.size(); ++index) {
            const ymu64 interval = marks[index].cycle - marks[index - 1].cycle;
            EXPECT_GE(interval, 80106u - 12) << index;
            EXPECT_LE(interval, 80107u + 12) << index;
        }
    }
}

}  // namespace

namespace {

// The frame-end line told to an MFP at every frame end, as the DMA once did:
// a 2-byte stereo frame at 50 kHz repeats at every sample, so its line
// drops and rises at each sample's cycle.
struct EagerLine {
    Mfp68901 mfp;
    ymu64 nextTick;
    ymu64 pulses = 0;
    bool playing = false;

    void start(ymu64 cycle) {
        playing = true;
        nextTick = soundTickAtOrAfter(cycle);
        mfp.setTimerInput(Mfp68901::TIMER_A, true, cycle);
        mfp.setGpipInput(SteDmaSound::GPIP_SOUND_ACTIVE_PIN, false, cycle);
    }
    // Every pulse at or before cycle (the bus plays the samples up to an access's cycle first).
    void runTo(ymu64 cycle) {
        while (playing && cycleOfSoundTick(nextTick) <= cycle) {
            const ymu64 at = cycleOfSoundTick(nextTick);
            mfp.setTimerInput(Mfp68901::TIMER_A, false, at);
            mfp.setGpipInput(SteDmaSound::GPIP_SOUND_ACTIVE_PIN, true, at);
            mfp.setTimerInput(Mfp68901::TIMER_A, true, at);
            mfp.setGpipInput(SteDmaSound::GPIP_SOUND_ACTIVE_PIN, false, at);
            nextTick += SteDmaSound::TICKS_PER_SAMPLE[3];
            ++pulses;
        }
    }
    void stop(ymu64 cycle) {
        runTo(cycle);
        playing = false;
        mfp.setTimerInput(Mfp68901::TIMER_A, false, cycle);
        mfp.setGpipInput(SteDmaSound::GPIP_SOUND_ACTIVE_PIN, true, cycle);
    }
};

const ymu32 MFP_BASE = 0xFFFA01;
const int LINE_REGISTERS[] = {Mfp68901::GPDR, Mfp68901::AER, Mfp68901::DDR, Mfp68901::IERA, Mfp68901::IPRA,
                              Mfp68901::IPRB, Mfp68901::TACR, Mfp68901::TADR, Mfp68901::TBDR};

// The writes a script picks from: Timer A in and out of event count (and a
// delay mode, so that the MFP's own time matters), AER's TAI and GPIP 7
// edges, GPIP 7's channel enabled or not, GPIP 7 as output, pending bits cleared.
struct MfpWrite {
    int reg;
    ymu8 value;
};
const MfpWrite SCRIPT_WRITES[] = {
    {Mfp68901::TACR, 0x08}, {Mfp68901::TACR, 0x00}, {Mfp68901::TACR, 0x01}, {Mfp68901::TACR, 0x09},
    {Mfp68901::TADR, 0x03}, {Mfp68901::TADR, 0x00}, {Mfp68901::AER, 0x00},  {Mfp68901::AER, 0x10},
    {Mfp68901::AER, 0x80},  {Mfp68901::AER, 0x90},  {Mfp68901::IERA, 0x00}, {Mfp68901::IERA, 0x80},
    {Mfp68901::IERA, 0x20}, {Mfp68901::IERA, 0xA0}, {Mfp68901::DDR, 0x80},  {Mfp68901::DDR, 0x00},
    {Mfp68901::IPRA, 0x00}, {Mfp68901::TBCR, 0x02}, {Mfp68901::IERB, 0x00},
};

}  // namespace

// Random scripts of MFP reads and writes while a 2-byte frame repeats at
// every sample: the MFP the DMA drives, told of a repeat's drop-and-rise
// only when it can see one, reads and ends exactly as an MFP told of every
// pulse at its cycle. Starts and a stop come in the middle, and the scripts
// do see pulses (counted events, pending GPIP 7).
TEST(SteDmaSound, FrameEndsTheMfpCannotSeeLeaveItAsIfEveryPulseHadReachedIt) {
    for (ymu32 seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        ymu32 state = seed * 2654435761u;
        auto random = [&state](ymu32 range) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % range;
        };
        Ste ste;
        EagerLine eager;
        ymu64 cycle = 100;
        ste.fill(0x30000, {0x10, 0x20});
        ste.play(0x30000, 0x30002, STEREO_50K, REPEAT, cycle);
        eager.start(cycle);
        bool countedEvents = false, gpipPending = false;
        for (int step = 0; step < 400; ++step) {
            cycle += 1 + random(700);
            const ymu32 choice = random(20);
            if (choice == 0) {
                // A stop and a restart a little later.
                ste.write(CONTROL, 0, cycle);
                eager.stop(cycle);
                cycle += 1 + random(300);
                ste.write(CONTROL, REPEAT, cycle);
                eager.start(cycle);
            } else if (choice < 10) {
                const MfpWrite& w = SCRIPT_WRITES[random(sizeof SCRIPT_WRITES / sizeof SCRIPT_WRITES[0])];
                ste.write(MFP_BASE + 2 * ymu32(w.reg), w.value, cycle);
                eager.runTo(cycle);
                eager.mfp.writeByte(2 * ymu32(w.reg) + 1, w.value, cycle);
            } else {
                const int reg = LINE_REGISTERS[random(sizeof LINE_REGISTERS / sizeof LINE_REGISTERS[0])];
                const ymu8 seen = ste.read(MFP_BASE + 2 * ymu32(reg), cycle);
                eager.runTo(cycle);
                const ymu8 expected = eager.mfp.readByte(2 * ymu32(reg) + 1, cycle);
                ASSERT_EQ(seen, expected) << "register " << reg << " at cycle " << cycle;
                if (reg == Mfp68901::TADR && ste.bus.mfp.timers[0].mode == Mfp68901::TIMER_MODE_EVENT_COUNT &&
                    seen != ste.bus.mfp.timers[0].data)
                    countedEvents = true;
                if (reg == Mfp68901::IPRA && (seen & 0x80)) gpipPending = true;
            }
        }
        ste.runTo(cycle);
        eager.runTo(cycle);
        EXPECT_EQ(ste.bus.dma.frames, eager.pulses);
        ste.bus.mfp.runUntil(cycle);
        eager.mfp.runUntil(cycle);
        for (int reg = 0; reg < Mfp68901::REGISTER_COUNT; ++reg)
            EXPECT_EQ(ste.bus.mfp.registerValue(reg), eager.mfp.registerValue(reg)) << "register " << reg;
        EXPECT_EQ(ste.bus.mfp.timers[0].output, eager.mfp.timers[0].output);
        EXPECT_EQ(ste.bus.mfp.timers[0].counter, eager.mfp.timers[0].counter);
        if (seed == 1) {
            EXPECT_TRUE(countedEvents);
            EXPECT_TRUE(gpipPending);
        }
    }
}
