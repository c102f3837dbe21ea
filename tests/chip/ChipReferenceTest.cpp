// The emulator against a plain, slow transcription of the per-sample
// procedure, for both chip types, under long scripted runs of register
// writes, clock changes and special voices. renderSamples (with its fast
// paths) and nextSample must both match it sample for sample, and leave the
// same state behind.
#include <gtest/gtest.h>

#include <vector>

#include "ChipTestKit.h"
#include "ymConstants.h"

using namespace chiptest;

namespace {

// Each row holds four ramps as start and end pairs, 1 for level 15 and 0 for level 0; equal ends
// mean a held level. The first two ramps are phase 0, the last two phase 1, which repeats until
// the envelope restarts.
const yms32 SHAPE_PAIRS[16][8] = {
    {1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0},
    {1, 0, 1, 0, 1, 0, 1, 0}, {1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 1, 1, 0, 0, 1}, {1, 0, 1, 1, 1, 1, 1, 1},
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 0, 0, 0},
};

// Registers are decoded into steps, masks and levels when written, and next() works from those
// decoded fields. A drum can therefore change what a channel sounds without its registers
// changing. Oscillators are fixed-point positions advanced by a step per sample.
struct ReferenceChip {
    bool ay;              // the AY-3-8910, else the YM2149
    const yms32* levels;  // the chip's 16 levels
    yms32 rate;
    ymu32 clock;
    ymu8 reg[14];
    // A tone position is a 32-bit phase whose top bit is the square wave. Masks are 0xFFFF to
    // force a gate open and 0 to let the wave through.
    ymu32 toneStep[3], tonePos[3], toneMask[3], noiseMask[3];
    yms32 fixed[3];
    bool usesEnvelope[3];
    ymu32 noiseStep, noisePos, noiseShift, noiseOut;
    ymu32 envStep, envPos;
    yms32 envPhase, envShape, envLevel;
    // The drum position counts bytes in 1/32768ths. The data pointer is borrowed, so the bytes
    // must outlive the drum.
    struct Voice {
        bool drumOn;
        const ymu8* data;
        ymu32 size, pos, step;
        bool sidOn;
        yms32 sidPos, sidStep, sidVolume;
    } voice[3];
    yms32 syncStep, syncPos;
    yms32 dcRing[512], dcIndex, dcSum;
    yms32 lp[2];

    // The members initialize in declaration order, so ay is set before levels reads it. The
    // registers must be zero before reset(), because writing one half of a period reads the other
    // half.
    ReferenceChip(ymu32 masterClock, yms32 outputRate, ChipType type)
        : ay(type == ChipType::AY38910), levels(ay ? AY_SCALED_LEVELS : SCALED_LEVELS), rate(outputRate),
          clock(masterClock), reg{} {
        reset();
    }

    // Sums are made unsigned and brought back as signed here, so that overflow wraps instead of
    // being undefined.
    static yms32 wrap(ymu32 v) { return static_cast<yms32>(v); }
    // Computed in 64 bits, then cut to the low 32, so a low output rate can wrap the step. The
    // period must not be 0. At 2 MHz, 44100 Hz and period 284, shift 28 gives about 42.87 million,
    // a wave of 2^32 / 42.87 million = 100.2 samples, or 440 Hz.
    static ymu32 step(ymu32 clk, int shift, yms32 rate, ymu32 period) {
        return static_cast<ymu32>((static_cast<ymu64>(clk) << shift) / (static_cast<ymu64>(rate) * period));
    }

    void reset() {
        // The writes derive every step from the current clock, which reset keeps. They must come
        // first: the zero written to register 7 clears the masks that are then set to 0xFFFF.
        for (ymu32 r = 0; r < 14; ++r) write(r, 0);
        reg[7] = 0xFF;
        for (int c = 0; c < 3; ++c) toneMask[c] = noiseMask[c] = 0xFFFF;
        // The shift register must start nonzero, since from 0 its feedback bit would stay 0 for
        // good.
        noiseShift = 1;
        noiseOut = 0xFFFF;
        envShape = 0;
        envPos = 0;
        envPhase = 0;
        envLevel = 0;
        for (yms32& slot : dcRing) slot = 0;
        dcIndex = dcSum = 0;
        lp[0] = lp[1] = 0;
        for (Voice& v : voice) v = Voice{false, nullptr, 0, 0, 0, false, 0, 0, 0};
        syncStep = syncPos = 0;
    }

    void write(ymu32 r, ymu32 value) {
        ymu8 v = value & 0xFF;
        if (r <= 5) {
            reg[r] = (r % 2) ? (v & 0x0F) : v;
            int c = r / 2;
            ymu32 period = (reg[2 * c + 1] & 0x0F) * 256u + reg[2 * c];
            // Periods up to 5 stop the tone. A stopped tone, also one stopped by a clock of 0, is
            // parked with its top bit set, so the channel stays at its level instead of falling
            // silent.
            toneStep[c] = period <= 5 ? 0 : step(clock, 28, rate, period);
            if (toneStep[c] == 0) tonePos[c] = 0x80000000u;
        } else if (r == 6) {
            reg[6] = v & 0x1F;
            noiseStep = reg[6] < 3 ? 0 : step(clock, 12, rate, reg[6]);
            // Stopped noise is left high, which keeps its gate open.
            if (noiseStep == 0) {
                noisePos = 0;
                noiseOut = 0xFFFF;
            }
        } else if (r == 7) {
            reg[7] = v;
            for (int c = 0; c < 3; ++c) {
                // A set bit switches the source off by holding its gate open. With 0x3E only
                // channel A's tone gates its output; B and C sound a constant level.
                toneMask[c] = (v & (1 << c)) ? 0xFFFF : 0;
                noiseMask[c] = (v & (8 << c)) ? 0xFFFF : 0;
            }
        } else if (r <= 10) {
            reg[r] = v & 0x1F;
            fixed[r - 8] = levels[v & 0x0F];
            usesEnvelope[r - 8] = (v & 0x10) != 0;
        } else if (r <= 12) {
            reg[r] = v;
            ymu32 period = reg[12] * 256u + reg[11];
            if (!ay)
                envStep = period < 3 ? 0 : step(clock, 23, rate, period);
            else  // every period runs, 0 twice as fast as 1
                envStep = period == 0 ? step(clock, 24, rate, 1) : step(clock, 23, rate, period);
        } else if (r == 13) {
            reg[13] = v & 0x0F;
            envShape = v & 0x0F;
            // Writing the shape restarts the envelope even when the value is the same.
            envPos = 0;
            envPhase = 0;
        }
    }

    yms32 read(ymu32 r) const { return r <= 13 ? reg[r] : -1; }

    // The base step for 1 Hz is negative, -48695 at 44100 Hz, and covers half the 32-bit range in
    // a second. A SID voice at 1000 thus changes sign about every 44.1 samples, 1000 times a
    // second.
    yms32 q() const { return INT32_MIN / rate; }
    void startDrum(int c, const ymu8* data, ymu32 size, yms32 frequency) {
        // An empty drum stops the voice but leaves its position, which the state comparison
        // includes.
        if (size == 0) {
            voice[c].drumOn = false;
            return;
        }
        voice[c].data = data;
        voice[c].pos = 0;
        voice[c].size = size;
        // A rate of 8000 at 44100 Hz gives 262144000 / 44100 = 5944, about 0.18 bytes a sample.
        // Rates such as 70000 overflow to a negative product and end up as a huge unsigned step.
        voice[c].step = static_cast<ymu32>(wrap(static_cast<ymu32>(frequency) * 32768u) / rate);
        voice[c].drumOn = true;
    }
    void startSid(int c, ymu32 frequency, ymu32 volume) {
        // The position is not reset here, so a restarted voice goes on from wherever its phase has
        // run to.
        voice[c].sidStep = wrap(static_cast<ymu32>(q()) * frequency);
        voice[c].sidVolume = volume & 0x0F;
        voice[c].sidOn = true;
    }
    void startSync(ymu32 frequency) {
        syncStep = wrap(static_cast<ymu32>(q()) * frequency);
        syncPos = 0;
    }

    // The top five bits of the position select one of 32 steps, 16 per ramp. For shape 10 in phase
    // 1 at step 20, the pair is 3, a rise from 0 to 15, and the volume is 4.
    int envelopeVolume() const {
        int index = envPos >> 27;
        int pair = envPhase * 2 + index / 16;
        int a = SHAPE_PAIRS[envShape][2 * pair], b = SHAPE_PAIRS[envShape][2 * pair + 1];
        return a * 15 + (index % 16) * (b - a);
    }

    // The fields chipState names, in its order; the envelope level only
    // once a sample has looked it up.
    std::vector<StateField> state(bool sampled) const {
        std::vector<StateField> fields;
        auto add = [&](std::string name, yms64 value) { fields.push_back({std::move(name), value}); };
        for (int r = 0; r < 16; ++r) add(fieldName("register", r), read(static_cast<ymu32>(r)));
        for (int c = 0; c < 3; ++c) {
            add(fieldName("toneStep", c), toneStep[c]);
            add(fieldName("tonePosition", c), tonePos[c]);
            add(fieldName("toneMask", c), toneMask[c]);
            add(fieldName("noiseMask", c), noiseMask[c]);
            add(fieldName("fixedLevel", c), fixed[c]);
            add(fieldName("followsEnvelope", c), usesEnvelope[c]);
            add(fieldName("drumOn", c), voice[c].drumOn);
            add(fieldName("drumPosition", c), voice[c].pos);
            add(fieldName("sidOn", c), voice[c].sidOn);
            add(fieldName("sidPosition", c), voice[c].sidPos);
        }
        if (sampled) add("envelopeLevel", envLevel);
        add("noisePosition", noisePos);
        add("noiseShift", noiseShift);
        add("noiseOutput", noiseOut);
        add("envelopePosition", envPos);
        add("envelopePhase", envPhase);
        add("syncBuzzerPosition", syncPos);
        add("dcWriteIndex", dcIndex);
        add("dcRunningSum", dcSum);
        for (int slot = 0; slot < 512; ++slot) add(fieldName("dcHistory", slot), dcRing[slot]);
        add("lowPassHistory[0]", lp[0]);
        add("lowPassHistory[1]", lp[1]);
        return fields;
    }

    ymsample next() {
        // At most one shift is made per sample, however far the position has run; the excess above
        // 16 bits is dropped.
        if (noisePos > 0xFFFF) {
            ymu32 bit = (noiseShift ^ (noiseShift >> 2)) & 1;
            noiseShift = (noiseShift >> 1) | (bit << 16);
            if (bit == 0) noiseOut ^= 0xFFFF;
            noisePos &= 0xFFFF;
        }
        envLevel = levels[envelopeVolume()];
        for (int c = 0; c < 3; ++c) {
            Voice& v = voice[c];
            // SID takes precedence: a drum on the same voice neither sounds nor advances until SID
            // stops. SID goes through write(), so it also changes the register and ends envelope
            // following.
            if (v.sidOn) {
                write(8 + c, v.sidPos < 0 ? v.sidVolume : 0);
            } else if (v.drumOn) {
                ymu8 b = v.data[v.pos >> 15];
                // The byte replaces the level directly, up to 255 * 255 / 6 = 10837. The open
                // masks and cleared envelope flag remain after the drum ends, until registers are
                // written again.
                fixed[c] = b * 255 / 6;
                usesEnvelope[c] = false;
                toneMask[c] = noiseMask[c] = 0xFFFF;
                v.pos += v.step;
                if ((v.pos >> 15) >= v.size) v.drumOn = false;
            }
        }
        ymu32 out[3];
        for (int c = 0; c < 3; ++c) {
            ymu32 t = (tonePos[c] & 0x80000000u) ? 0xFFFFFFFFu : 0;
            ymu32 level = static_cast<ymu32>(usesEnvelope[c] ? envLevel : fixed[c]);
            // Levels fit in 16 bits, so ANDing with a full mask passes them unchanged and with 0
            // silences them.
            out[c] = (t | toneMask[c]) & level & (noiseMask[c] | noiseOut);
        }
        // Positions advance only after the output is formed, so a sample sounds the state it began
        // with.
        for (int c = 0; c < 3; ++c) tonePos[c] += toneStep[c];
        noisePos += noiseStep;
        ymu64 env = static_cast<ymu64>(envPos) + envStep;
        envPos = static_cast<ymu32>(env);
        // The carry out of 32 bits ends phase 0. Later carries leave the phase at 1.
        if (env >> 32) envPhase = 1;
        syncPos = wrap(static_cast<ymu32>(syncPos) + static_cast<ymu32>(syncStep));
        // This comes after the envelope's advance so that the restart wins. At 50 Hz the step is
        // -2434750: the first sample goes negative and restarts at once, then clearing the sign
        // bit leaves 2145048898, which lasts about 882 samples.
        if (syncPos < 0) {
            envPos = 0;
            envPhase = 0;
            syncPos &= 0x7FFFFFFF;
        }
        // These run even while SID is off, so the phase at the next start depends on the time
        // elapsed.
        for (Voice& v : voice) v.sidPos = wrap(static_cast<ymu32>(v.sidPos) + static_cast<ymu32>(v.sidStep));

        yms32 s = static_cast<yms32>(out[0] + out[1] + out[2]);
        // The oldest sample leaves the sum as the new one enters, so the mean subtracted below
        // already includes the current sample.
        dcSum += s - dcRing[dcIndex];
        dcRing[dcIndex] = s;
        dcIndex = (dcIndex + 1) % 512;
        yms32 x = s - dcSum / 512;
        // The weights are 1/4, 1/2, 1/4, each term rounded down by itself. Inputs 3, 1, 3 give 0,
        // whereas summing first would give 2, so the shifts can't be merged.
        yms32 y = (lp[0] >> 2) + (lp[1] >> 1) + (x >> 2);
        lp[0] = lp[1];
        lp[1] = x;
        return static_cast<ymsample>(y);
    }
};

// Both emulators and the reference receive every action.
struct Trio {
    ChipEmulator stepped, rendered;
    ReferenceChip reference;
    Trio(ymu32 clock, yms32 rate, ChipType type)
        : stepped(clock, 1, rate, type), rendered(clock, 1, rate, type), reference(clock, rate, type) {}

    // This reaches the two emulators only; each action must repeat its effect on the reference
    // itself.
    template <typename Action>
    void apply(Action action) {
        action(stepped);
        action(rendered);
    }
};

// A scripted run: the trio, and the drum samples its actions start.
struct ScriptRun {
    Trio trio;
    // Playing drums point into these bytes, so they are filled before the first action and not
    // changed afterwards.
    std::vector<std::vector<ymu8>> drums;
};

// These include both sides of the hold limits: 5 and 6 for tones, 2 and 3 for noise and the YM
// envelope.
const ymu32 PERIOD_VALUES[] = {0, 1, 2, 3, 5, 6, 7, 20, 31, 100, 255, 0x0F, 0xFF};
// 2116800 is 48 x 44100, so at that rate noise period 3 steps by exactly 65536 and meets its
// threshold with no remainder.
const ymu32 CLOCKS[] = {2000000, 1000000, 4000000, 0, 0xFFFFFFFFu, 2116800};
// Rates 0 and 1 give a step of 0 at 44100 Hz, a drum that repeats its first byte without ending.
const yms32 DRUM_RATES[] = {44100, 11025, 8000, 0, 1, 70000, -3000, 2000000000};
const ymu32 SID_RATES[] = {0, 1, 50, 1000, 4410, 44100, 50000, 0x80000000u};

int voiceOf(Script& script) { return static_cast<int>(script.below(3)); }

const WeightedAction<ScriptRun> ACTIONS[] = {
    {28, [](Script& script, ScriptRun& run) {  // registers 0 to 15, the last two ignored
         ymu32 r = script.below(16);
         ymu32 v = script.below(3) ? script.pick(PERIOD_VALUES) : script.next();
         // Registers from 7 up get unrestricted values. Bits above the low byte are passed on too,
         // and must be ignored.
         if (r == 7 || r >= 8) v = script.next();
         run.trio.apply([&](ChipEmulator& chip) { chip.writeRegister(r, v); });
         run.trio.reference.write(r, v);
     }},
    {4, [](Script& script, ScriptRun& run) {
         ymu32 c = script.pick(CLOCKS);
         run.trio.apply([&](ChipEmulator& chip) { chip.setClock(c); });
         // Steps already derived keep the old clock until their registers are written again.
         run.trio.reference.clock = c;
     }},
    {8, [](Script& script, ScriptRun& run) {
         int voice = voiceOf(script);
         const std::vector<ymu8>& bytes = run.drums[script.below(static_cast<ymu32>(run.drums.size()))];
         // One start in eight is empty and passes a null pointer, which must stop the voice.
         ymu32 size = script.below(8) ? static_cast<ymu32>(bytes.size()) : 0;
         yms32 frequency = script.pick(DRUM_RATES);
         run.trio.apply([&](ChipEmulator& chip) { chip.startDigidrum(voice, size ? bytes.data() : nullptr, size, frequency); });
         run.trio.reference.startDrum(voice, size ? bytes.data() : nullptr, size, frequency);
     }},
    {4, [](Script& script, ScriptRun& run) {
         int voice = voiceOf(script);
         ymu32 frequency = script.pick(SID_RATES), volume = script.next();
         run.trio.apply([&](ChipEmulator& chip) { chip.startSid(voice, frequency, volume); });
         run.trio.reference.startSid(voice, frequency, volume);
     }},
    {4, [](Script& script, ScriptRun& run) {
         int voice = voiceOf(script);
         run.trio.apply([&](ChipEmulator& chip) { chip.stopSid(voice); });
         run.trio.reference.voice[voice].sidOn = false;
     }},
    {4, [](Script& script, ScriptRun& run) {
         ymu32 frequency = script.pick(SID_RATES);
         run.trio.apply([&](ChipEmulator& chip) { chip.startSyncBuzzer(frequency); });
         run.trio.reference.startSync(frequency);
     }},
    {4, [](Script&, ScriptRun& run) {
         run.trio.apply([&](ChipEmulator& chip) { chip.stopSyncBuzzer(); });
         run.trio.reference.syncStep = run.trio.reference.syncPos = 0;
     }},
    {4, [](Script& script, ScriptRun& run) {
         int voice = voiceOf(script);
         run.trio.apply([&](ChipEmulator& chip) { chip.stopDigidrum(voice); });
         run.trio.reference.voice[voice].drumOn = false;
     }},
    {1, [](Script&, ScriptRun& run) {
         run.trio.apply([&](ChipEmulator& chip) { chip.reset(); });
         run.trio.reference.reset();
     }},
};

void runScript(ymu64 seed, ymu32 clock, yms32 rate, ChipType type, PassSet passes, int blocks) {
    Script script{seed};
    ScriptRun run{Trio(clock, rate, type), {}};
    // Only the block renderer gets the chosen pass set; the stepped emulator keeps its default.
    run.trio.rendered.passes = passes;
    // The last size lies beyond the reachable byte indexes: that drum never ends.
    for (ymu32 size : {1u, 2u, 7u, 300u, 5000u, 140000u}) {
        std::vector<ymu8> bytes(size);
        for (ymu8& b : bytes) b = static_cast<ymu8>(script.next());
        run.drums.push_back(bytes);
    }
    // Counts of 0 and -3 must produce no samples, yet the state is still compared after them.
    const yms32 blockSizes[] = {0, -3, 1, 2, 17, 441, 882, 1500};

    for (int block = 0; block < blocks; ++block) {
        SCOPED_TRACE(testing::Message() << "block " << block);
        int actions = static_cast<int>(script.below(6));
        for (int a = 0; a < actions; ++a) takeWeightedAction(script, ACTIONS, run);

        yms32 count = script.pick(blockSizes);
        Trio& trio = run.trio;
        std::vector<ymsample> expected, stepped;
        for (yms32 i = 0; i < count; ++i) {
            expected.push_back(trio.reference.next());
            stepped.push_back(trio.stepped.nextSample());
        }
        std::vector<ymsample> rendered = render(trio.rendered, count);
        ASSERT_EQ(stepped, expected) << "nextSample";
        ASSERT_EQ(rendered, expected) << "renderSamples";
        const std::vector<StateField> reference = trio.reference.state(count > 0);
        {
            SCOPED_TRACE("nextSample");
            expectSameFields(chipState(trio.stepped), reference);
        }
        {
            SCOPED_TRACE("renderSamples");
            expectSameFields(chipState(trio.rendered), reference);
        }
        // A fatal failure inside a helper returns only from that helper, so the script has to stop
        // here itself.
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(ChipReference, ScriptedRunsMatchSampleForSample) {
    const struct {
        ymu64 seed;
        ymu32 clock;
        yms32 rate;
        ChipType type;
    } cases[] = {
        {0x9E3779B97F4A7C15ull, 2000000, 44100, ChipType::YM2149},
        {0x1234567887654321ull, 1000000, 44100, ChipType::YM2149},
        {0x0BADC0FFEE0DDF00ull, 2000000, 22050, ChipType::YM2149},
        {0x7777777777777777ull, 4000000, 8000, ChipType::YM2149},
        {0x5555AAAA5555AAAAull, 2000000, 1, ChipType::YM2149},  // the largest base step, every voice step wraps
        {0x9E3779B97F4A7C15ull, SPECTRUM_128_AY_CLOCK, 44100, ChipType::AY38910},
        {0x2468ACE013579BDFull, AMSTRAD_CPC_AY_CLOCK, 44100, ChipType::AY38910},
        {0x0BADC0FFEE0DDF00ull, SPECTRUM_128_AY_CLOCK, 22050, ChipType::AY38910},
        {0x5555AAAA5555AAAAull, SPECTRUM_128_AY_CLOCK, 1, ChipType::AY38910},
    };
    const std::vector<PassSet> passSets = passSetsOfThisMachine();
    size_t caseNumber = 0;
    for (const auto& tc : cases) {
        // Pass sets are dealt out in turn: with three sets, cases 0, 3 and 6 share the first.
        PassSet passes = passSets[caseNumber++ % passSets.size()];
        SCOPED_TRACE(testing::Message() << (tc.type == ChipType::AY38910 ? "AY-3-8910" : "YM2149") << " seed " << tc.seed
                                        << " rate " << tc.rate << " passes " << passSetName(passes));
        runScript(tc.seed, tc.clock, tc.rate, tc.type, passes, 1500);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
