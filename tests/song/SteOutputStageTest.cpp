// The STE's output stage on logs built by hand: the DMA level's exact
// average over each sample's cycles, left and right, the mono mix-down,
// the LMC1992's mixer, volumes, ranges and tone shelves, and the YM passed
// through bit for bit while the STE's sound is untouched.
//
// Expected figures: a DMA byte L held weighs L x 35,765 / 256 sample
// steps (352 / 645 of 256, rounded half up); sample 0 covers cycles
// [0, 181), sample 1 [181, 363), sample 2 [363, 545).
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>

#include <vector>

#include "SndhTime.h"
#include "SteOutputStage.h"

namespace {

struct Frame {
    int left;
    int right;
};

// The stage after taking levels and commands, rendering `ym` from sample 0.
std::vector<Frame> renderStage(const std::vector<ymsample>& ym, const std::vector<DmaLevelChange>& levels,
                               const std::vector<LmcCommand>& commands) {
    SteOutputStage stage;
    SteSoundLog log;
    log.levels = levels;
    log.commands = commands;
    stage.take(log);
    std::vector<ymsample> stereo(2 * ym.size());
    stage.render(ym.data(), 0, yms32(ym.size()), stereo.data());
    std::vector<Frame> frames;
    for (size_t i = 0; i < ym.size(); ++i) frames.push_back({stereo[2 * i], stereo[2 * i + 1]});
    return frames;
}

TEST(SteOutputStage, AHeldDmaLevelGivesItsExactWeightOnEachSide) {
    const struct {
        yms8 left, right;
        int expectLeft, expectRight;
    } cases[] = {
        {127, -128, 17743, -17882}, {1, -1, 140, -140}, {64, 64, 8941, 8941}, {-128, 127, -17882, 17743},
        {0, 5, 0, 699},
    };
    for (const auto& c : cases) {
        const std::vector<Frame> out = renderStage(std::vector<ymsample>(300, 0), {{0, c.left, c.right}}, {});
        // Every sample, whatever its 181 or 182 cycles, averages to the same.
        for (size_t n = 0; n < out.size(); ++n) {
            ASSERT_EQ(out[n].left, c.expectLeft) << int(c.left) << " at sample " << n;
            ASSERT_EQ(out[n].right, c.expectRight) << int(c.right) << " at sample " << n;
        }
    }
}

TEST(SteOutputStage, ALevelChangeInsideASampleWeighsByCycles) {
    const struct {
        std::vector<DmaLevelChange> levels;
        size_t sample;
        int expectLeft, expectRight;  // sum of level x cycles, x 35,765 / cycles / 256
    } cases[] = {
        // 100 for 50 cycles, -100 for 131: -8,100 over 181; right the other way.
        {{{0, 100, -50}, {50, -100, 50}}, 0, -6252, 3126},
        // The change on the last cycle of sample 0 weighs 1 cycle.
        {{{0, 100, 100}, {180, -100, -100}}, 0, 13816, 13816},
        // Sample 1 starts at 181: a change there weighs it whole.
        {{{0, 100, 100}, {181, -100, -100}}, 1, -13971, -13971},
        // Two changes inside sample 1: 100 x 69 + 20 x 50 - 20 x 63.
        {{{0, 100, 0}, {250, 20, 0}, {300, -20, 0}}, 1, 5097, 0},
        // Silence for 90 cycles, then 127 for 91.
        {{{90, 127, 127}}, 0, 8920, 8920},
        // A level recorded before the sample counts from its start.
        {{{10, 0, 0}, {20, 64, 64}}, 2, 8941, 8941},
    };
    for (const auto& c : cases) {
        const std::vector<Frame> out = renderStage(std::vector<ymsample>(4, 0), c.levels, {});
        EXPECT_EQ(out[c.sample].left, c.expectLeft) << "sample " << c.sample;
        EXPECT_EQ(out[c.sample].right, c.expectRight) << "sample " << c.sample;
    }
}

TEST(SteOutputStage, MonoIsHalfTheSumOfLeftAndRight) {
    const struct {
        yms8 left, right;
        ymsample ym;
        int expectMono;
    } cases[] = {
        {127, -128, 0, -69},      // (17,743 - 17,882) / 2, toward zero
        {64, 0, 1000, 5470},      // (9,941 + 1,000) / 2
        {-128, -128, 0, -17882},  // both sides alike: that side
        {0, 127, -3, 8868},       // (-3 + 17,740) / 2, toward zero
    };
    for (const auto& c : cases) {
        SteOutputStage stage;
        SteSoundLog log;
        log.levels = {{0, c.left, c.right}};
        stage.take(log);
        std::vector<ymsample> samples(50, c.ym);
        stage.renderMono(samples.data(), 0, yms32(samples.size()), samples.data());
        for (ymsample s : samples) ASSERT_EQ(s, c.expectMono);
    }
}

TEST(SteOutputStage, OnlyMixerOneAddsTheYm) {
    // YM 1,000 and DMA 64 (8,941): the command acts from sample 1.
    const struct {
        ymu8 mixer;
        int expect;
    } cases[] = {{0, 8941}, {1, 9941}, {2, 8941}, {3, 8941}, {5, 9941} /* xxxxDD: 5 is 1 */};
    for (const auto& c : cases) {
        const std::vector<Frame> out =
            renderStage(std::vector<ymsample>(20, 1000), {{0, 64, 64}}, {{0, LmcFunction::Mixer, c.mixer}});
        EXPECT_EQ(out[0].left, 9941) << "before the command";
        for (size_t n = 1; n < out.size(); ++n) {
            ASSERT_EQ(out[n].left, c.expect) << "mixer " << int(c.mixer);
            ASSERT_EQ(out[n].right, c.expect) << "mixer " << int(c.mixer);
        }
    }
}

TEST(SteOutputStage, VolumesGiveTheirDecibelsAndClampToTheirRanges) {
    // YM 10,000: -6 dB = x 0.50119, -20 dB = x 0.1, -40 dB = x 0.01.
    const struct {
        std::vector<LmcCommand> commands;
        int expectLeft, expectRight;
    } cases[] = {
        {{{0, LmcFunction::Master, 40}}, 10000, 10000},
        {{{0, LmcFunction::Master, 37}}, 5012, 5012},  // -6 dB: about half
        {{{0, LmcFunction::Master, 39}}, 7943, 7943},  // -2 dB
        {{{0, LmcFunction::Master, 30}}, 1000, 1000},  // -20 dB
        {{{0, LmcFunction::Master, 0}}, 1, 1},         // -80 dB
        {{{0, LmcFunction::Master, 41}}, 10000, 10000},  // 41-63 act as 40
        {{{0, LmcFunction::Master, 63}}, 10000, 10000},
        {{{0, LmcFunction::Left, 17}}, 5012, 10000},
        {{{0, LmcFunction::Right, 10}}, 10000, 1000},
        {{{0, LmcFunction::Left, 0}}, 100, 10000},     // -40 dB
        {{{0, LmcFunction::Right, 21}}, 10000, 10000},  // 21-31 act as 20
        {{{0, LmcFunction::Left, 0x3F}}, 10000, 10000},  // xDDDDD: 31, as 20
        {{{0, LmcFunction::Master, 30}, {0, LmcFunction::Left, 10}}, 100, 1000},  // dBs add
        {{{0, LmcFunction::Master, 37}, {0, LmcFunction::Master, 40}}, 10000, 10000},  // the last one holds
    };
    for (const auto& c : cases) {
        const std::vector<Frame> out = renderStage(std::vector<ymsample>(10, 10000), {}, c.commands);
        EXPECT_EQ(out[0].left, 10000);
        EXPECT_EQ(out[5].left, c.expectLeft) << "command data " << int(c.commands[0].data);
        EXPECT_EQ(out[5].right, c.expectRight) << "command data " << int(c.commands[0].data);
    }
}

TEST(SteOutputStage, TheSumClipsTo16Bits) {
    const std::vector<Frame> out = renderStage(std::vector<ymsample>(5, 30000), {{0, 127, -128}}, {});
    EXPECT_EQ(out[2].left, 32767);   // 30,000 + 17,743
    EXPECT_EQ(out[2].right, 12118);  // 30,000 - 17,882
    const std::vector<Frame> low = renderStage(std::vector<ymsample>(5, -30000), {{0, -128, 0}}, {});
    EXPECT_EQ(low[2].left, -32768);
    EXPECT_EQ(low[2].right, -30000);
}

// RMS of the left side after the first `settle` samples.
double rmsAfter(const std::vector<Frame>& frames, size_t settle) {
    double sum = 0;
    for (size_t n = settle; n < frames.size(); ++n) sum += double(frames[n].left) * double(frames[n].left);
    return sqrt(sum / double(frames.size() - settle));
}

TEST(SteOutputStage, BassAndTrebleAreShelvesAroundTheirTurnovers) {
    const double PI = 3.14159265358979323846;
    const double RATE = 44100.0;
    const double NYQUIST = RATE / 2;
    // First-order shelves of +-12 dB (x 3.981 or x 0.2512 far from the
    // turnover); at the turnover itself sqrt((G^2 + 1) / 2): 2.902 for
    // +12 dB, 0.7290 for -12 dB (the analog response, which the bilinear
    // filter matches there).
    const struct {
        ymu8 bass, treble;
        double hz;  // 0: DC
        double gain;
        double tolerance;
    } cases[] = {
        {12, 6, 0, 3.981, 0.002},       {12, 6, NYQUIST, 1.0, 0.002},   {12, 6, 20, 3.93, 0.03},
        {12, 6, 118.3, 2.902, 0.01},    {12, 6, 5000, 1.0, 0.01},       {0, 6, 0, 0.2512, 0.002},
        {0, 6, 118.3, 0.7290, 0.01},    {6, 12, NYQUIST, 3.981, 0.002}, {6, 12, 0, 1.0, 0.002},
        {6, 12, 8439, 2.902, 0.02},     {6, 12, 100, 1.0, 0.01},        {6, 0, NYQUIST, 0.2512, 0.002},
        {12, 12, 0, 3.981, 0.002},      {12, 12, NYQUIST, 3.981, 0.002}, {13, 6, 0, 3.981, 0.002} /* as 12 */,
        {4, 6, 0, 0.6310, 0.002},       // -4 dB
        {6, 9, NYQUIST, 1.995, 0.002},  // +6 dB
    };
    const double amplitude = 4000;
    const size_t total = 44100;
    const size_t settle = 4410;
    for (const auto& c : cases) {
        std::vector<ymsample> ym(total);
        for (size_t n = 0; n < total; ++n) {
            const double wave = c.hz == 0 ? 1.0 : c.hz == NYQUIST ? (n % 2 ? -1.0 : 1.0) : sin(2 * PI * c.hz * double(n) / RATE);
            ym[n] = ymsample(lround(amplitude * wave));
        }
        std::vector<Frame> in;
        for (ymsample s : ym) in.push_back({s, s});
        const std::vector<Frame> out =
            renderStage(ym, {}, {{0, LmcFunction::Bass, c.bass}, {0, LmcFunction::Treble, c.treble}});
        const double gain = rmsAfter(out, settle) / rmsAfter(in, settle);
        EXPECT_NEAR(gain, c.gain, c.gain * c.tolerance)
            << "bass " << int(c.bass) << " treble " << int(c.treble) << " at " << c.hz << " Hz";
        for (size_t n = settle; n < total; ++n) ASSERT_EQ(out[n].left, out[n].right);
    }
}

TEST(SteOutputStage, TheDefaultStateIsTheYmBitForBit) {
    std::vector<ymsample> ym;
    for (int n = 0; n < 3000; ++n) ym.push_back(ymsample((n * 7919) % 65536 - 32768));
    ym[5] = -32768;
    ym[6] = 32767;
    const struct {
        const char* what;
        std::vector<DmaLevelChange> levels;
        std::vector<LmcCommand> commands;
        bool passesThrough;  // the stage may be skipped for the whole block
    } cases[] = {
        {"nothing logged", {}, {}, true},
        {"TOS's own values sent", {},
         {{100, LmcFunction::Mixer, 1}, {300, LmcFunction::Bass, 6}, {500, LmcFunction::Treble, 6},
          {700, LmcFunction::Master, 40}, {900, LmcFunction::Right, 20}, {1100, LmcFunction::Left, 20}},
         false},
        {"the DMA stopped, silent", {{200, 0, 0}, {40000, 0, 0}}, {}, false},
        // Sound, then silence and the defaults again: from sample 100 the
        // full path is the YM again, its shelves flat.
        {"DMA sound and a fade, then back", {{0, 50, -50}, {181 * 50, 0, 0}},
         {{0, LmcFunction::Master, 20}, {0, LmcFunction::Bass, 12}, {181 * 60, LmcFunction::Master, 40},
          {181 * 60, LmcFunction::Bass, 6}},
         false},
    };
    for (const auto& c : cases) {
        SteOutputStage stage;
        SteSoundLog log;
        log.levels = c.levels;
        log.commands = c.commands;
        stage.take(log);
        EXPECT_EQ(stage.passesThrough(0, yms32(ym.size())), c.passesThrough) << c.what;
        std::vector<ymsample> stereo(2 * ym.size());
        stage.render(ym.data(), 0, yms32(ym.size()), stereo.data());
        const size_t from = c.levels.empty() || c.levels[0].left == 0 ? 0 : 100;
        for (size_t n = from; n < ym.size(); ++n) {
            ASSERT_EQ(stereo[2 * n], ym[n]) << c.what << ", left of sample " << n;
            ASSERT_EQ(stereo[2 * n + 1], ym[n]) << c.what << ", right of sample " << n;
        }
        EXPECT_EQ(stage.usedSteSound(), (!c.levels.empty() && from > 0) || !c.commands.empty()) << c.what;
    }
}

TEST(SteOutputStage, RecordsAfterTheBlockWaitAndASeekAppliesThemAtOnce) {
    SteOutputStage stage;
    SteSoundLog log;
    log.levels = {{sampleStartCycle(10), 64, 64}};
    log.commands = {{sampleStartCycle(20) - 1, LmcFunction::Master, 37}};
    stage.take(log);
    std::vector<ymsample> ym(10, 0);
    std::vector<ymsample> stereo(20);
    EXPECT_TRUE(stage.passesThrough(0, 10)) << "the level starts at sample 10's first cycle";
    EXPECT_FALSE(stage.passesThrough(0, 11));
    stage.render(ym.data(), 0, 10, stereo.data());
    for (ymsample s : stereo) EXPECT_EQ(s, 0);
    EXPECT_FALSE(stage.usedSteSound());
    // A seek to sample 30: the level and the command act, no samples made.
    stage.skipTo(30);
    EXPECT_TRUE(stage.dmaSeen);
    EXPECT_EQ(stage.lmc.master, 37);
    stage.render(ym.data(), 30, 10, stereo.data());
    EXPECT_EQ(stereo[0], 4481);  // 8,941 at -6 dB
    EXPECT_EQ(stereo[19], 4481);
}

TEST(SteOutputStage, ATrackStartReturnsToTosState) {
    SteOutputStage stage;
    SteSoundLog log;
    log.levels = {{0, 90, 90}};
    log.commands = {{0, LmcFunction::Mixer, 0}, {0, LmcFunction::Treble, 0}};
    stage.take(log);
    std::vector<ymsample> ym(50, 1234);
    std::vector<ymsample> stereo(100);
    stage.render(ym.data(), 0, 50, stereo.data());
    EXPECT_NE(stereo[98], 1234);
    stage.reset();
    EXPECT_TRUE(stage.lmc.isTosDefault());
    EXPECT_FALSE(stage.usedSteSound());
    EXPECT_TRUE(stage.passesThrough(0, 50));
    stage.render(ym.data(), 0, 50, stereo.data());
    for (ymsample s : stereo) ASSERT_EQ(s, 1234);
}

}  // namespace

namespace {

// A random log over `samples` output samples: level changes at random
// cycles (several in one sample, long holds, silence), and LMC commands
// that leave TOS's state (volumes and mixer with flat shelves, or a shelf
// turned) and come back to it, so that the shortcut's shelves must carry
// on exactly where the full path takes over and back.
// Levels before cycle `alikeUntil` have their two sides alike, as mono DMA gives.
SteSoundLog randomLog(ymu32 seed, ymu64 samples, ymu64 alikeUntil = 0) {
    ymu32 state = seed * 2654435761u + 1;
    auto random = [&state](ymu32 range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    SteSoundLog log;
    const ymu64 endCycle = sampleStartCycle(samples);
    for (ymu64 cycle = random(400); cycle < endCycle; cycle += 1 + random(random(8) == 0 ? 3000 : 250)) {
        const bool silent = random(10) == 0;
        const yms8 left = silent ? 0 : yms8(int(random(256)) - 128);
        const yms8 right = silent ? 0 : (cycle < alikeUntil || random(3) == 0) ? left : yms8(int(random(256)) - 128);
        log.levels.push_back({cycle, left, right});
    }
    const LmcCommand away[] = {{0, LmcFunction::Bass, 9},   {0, LmcFunction::Treble, 2}, {0, LmcFunction::Master, 31},
                               {0, LmcFunction::Left, 17},  {0, LmcFunction::Mixer, 2},  {0, LmcFunction::Bass, 0},
                               {0, LmcFunction::Treble, 12}};
    for (ymu64 cycle = random(20000); cycle < endCycle; cycle += 1 + random(60000)) {
        LmcCommand command = away[random(sizeof away / sizeof away[0])];
        command.cycle = cycle;
        log.commands.push_back(command);
        // Back to TOS's state a while later: every function its TOS value.
        const ymu64 back = cycle + random(40000);
        log.commands.push_back({back, LmcFunction::Mixer, LmcSettings::TOS_MIXER});
        log.commands.push_back({back, LmcFunction::Bass, LmcSettings::TOS_TONE});
        log.commands.push_back({back, LmcFunction::Treble, LmcSettings::TOS_TONE});
        log.commands.push_back({back, LmcFunction::Master, LmcSettings::TOS_MASTER});
        log.commands.push_back({back + 1, LmcFunction::Left, LmcSettings::TOS_SIDE});
        log.commands.push_back({back + 1, LmcFunction::Right, LmcSettings::TOS_SIDE});
        cycle = back + 1;
    }
    return log;
}

}  // namespace

// Samples are rendered in runs between commands, flat shelves taking a
// shortcut (the mix times the gain, the shelves only stepped; at TOS's
// state clip(YM + DMA average)): over random logs, in stereo and mono and
// in blocks of random sizes, the runs give every sample that mixSample,
// sample by sample, gives: at TOS's state, at other volumes and mixers,
// with a shelf turned, and across the changes between them. Seeds 13 up
// keep the levels' sides alike for two thirds of the song, so that runs
// work out one side for both (left and right volumes apart for a while,
// which leaves the shelves alike) until a level whose sides differ.
TEST(SteOutputStage, RunsAndTheirFlatShortcutGiveTheFullPathsSamples) {
    const ymu64 samples = 20000;
    std::vector<ymsample> ym(samples);
    for (ymu64 n = 0; n < samples; ++n) ym[n] = ymsample(int((n * 2654435761u) >> 16) % 65536 - 32768);
    for (ymu32 seed = 1; seed <= 18; ++seed) {
        SCOPED_TRACE(seed);
        const bool alikeSeed = seed > 12;
        const SteSoundLog log = randomLog(seed, samples, alikeSeed ? sampleStartCycle(samples) * 2 / 3 : 0);
        for (int channels = 1; channels <= 2; ++channels) {
            SteOutputStage shortcut, full;
            full.fastPaths = false;
            shortcut.take(log);
            full.take(log);
            std::vector<ymsample> a(samples * 2), b(samples * 2);
            ymu64 done = 0, tosBlocks = 0, otherFlatBlocks = 0, toneBlocks = 0, alikeBlocks = 0;
            ymu32 state = seed;
            while (done < samples) {
                state = state * 1664525u + 1013904223u;
                const yms32 block = yms32(std::min<ymu64>(samples - done, 1 + (state >> 8) % 700));
                if (!shortcut.flatTone) ++toneBlocks;
                else if (shortcut.lmc.isTosDefault()) ++tosBlocks;
                else ++otherFlatBlocks;
                if (shortcut.sidesAlike()) ++alikeBlocks;
                if (channels == 2) {
                    shortcut.render(ym.data() + done, done, block, a.data() + 2 * done);
                    full.render(ym.data() + done, done, block, b.data() + 2 * done);
                } else {
                    shortcut.renderMono(ym.data() + done, done, block, a.data() + done);
                    full.renderMono(ym.data() + done, done, block, b.data() + done);
                }
                done += ymu64(block);
            }
            for (ymu64 i = 0; i < samples * ymu64(channels); ++i)
                ASSERT_EQ(a[i], b[i]) << channels << " channels, sample " << i / ymu64(channels);
            EXPECT_GT(tosBlocks, 5u);
            EXPECT_GT(otherFlatBlocks, 0u);
            EXPECT_GT(toneBlocks, 0u);
            if (alikeSeed) {
                EXPECT_GT(alikeBlocks, 5u);
                EXPECT_FALSE(shortcut.sidesAlike());  // the last third's levels differ
            }
        }
    }
}
