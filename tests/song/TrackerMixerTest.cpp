// Tracker mixer: volume table, pitch steps, frame timing, voice entries,
// sample ends and loops, interpolation.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DecodedSongAccess.h"
#include "../loader/SampleSongFormatsFiles.h"
#include "SongPlayer.h"
#include "SamplePassChoices.h"
#include "SampleStepping.h"
#include "SongPlayerAccess.h"
#include "TrackerMixer.h"

using namespace samplefiles;

namespace {

const int TICK = 882;

// Level of sample byte s at volume v for a one-voice song (scale 256).
int oneVoiceLevel(int volume, int s) { return (s - 128) * volume * 256 / 64; }

// Bytes that never sit at the zero level and tell their index apart.
Bytes ramp(size_t n) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(1 + i % 127);
    return bytes;
}

// A mixer over a song that has no frames: for the table, the steps and
// voices driven by hand.
struct BareMixer {
    DecodedSong song;
    std::unique_ptr<TrackerMixer> mixer;

    explicit BareMixer(yms32 voices = 1, yms32 frequencyShift = 0) { build(voices, frequencyShift); }
    void build(yms32 voices, yms32 frequencyShift = 0) {
        TrackerData& tracker = song.payload.emplace<TrackerData>();
        tracker.voiceCount = voices;
        tracker.frequencyShift = frequencyShift;
        mixer.reset(new TrackerMixer(song));
    }
};

struct TrackerPlay : ::testing::Test {
    std::unique_ptr<SongPlayer> song{new SongPlayer()};

    void load(const TrackerFile& file) {
        Bytes bytes = file.build();
        ASSERT_TRUE(song->loadMemory(bytes.data(), static_cast<yms32>(bytes.size())))
            << song->getLastError();
    }
    std::vector<ymsample> render(int count, yms32* result = nullptr) {
        std::vector<ymsample> out(count, 0x5555);
        yms32 r = song->render(out.data(), count);
        if (result) *result = r;
        return out;
    }
};

// Frame f starts sample f, a constant byte 129 + f, so the output tells
// which frame is sounding.
TrackerFile frameMarkerSong(int frames) {
    TrackerFile t;
    for (int f = 0; f < frames; ++f) {
        t.samples.push_back({filled(1000, uint8_t(129 + f)), 0});
        t.frames.push_back({{uint8_t(f), 63, 44100}});
    }
    return t;
}
int frameMarkerLevel(int frame) { return oneVoiceLevel(63, 129 + frame); }

TEST(TrackerVolumeTable, EdgeEntries) {
    struct Case {
        int voices, volume, sample, value;
    } cases[] = {
        {1, 63, 0, -32256}, {1, 63, 128, 0}, {1, 63, 255, 32004},
        {3, 63, 0, -10710}, {3, 63, 128, 0}, {3, 63, 255, 10626},
        {3, 1, 127, -1},    // truncated toward zero, not floored
        {3, 1, 129, 1},
        {8, 63, 255, 4000}, {8, 63, 0, -4032}, {2, 32, 0, -8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.voices << " voices [" << c.volume << "][" << c.sample << "]");
        const BareMixer bare(c.voices);
        EXPECT_EQ(bare.mixer->volumeTable[c.volume][c.sample], c.value);
        for (int s = 0; s < 256; ++s) ASSERT_EQ(bare.mixer->volumeTable[0][s], 0);
    }
}

TEST(TrackerPitch, StepPerOutputSample) {
    struct Case {
        yms32 shift, frequency;
        ymu32 step;
    } cases[] = {
        {0, 44100, 65536}, {0, 22050, 32768}, {0, 8363, 12428}, {2, 11025, 65536},
        {0, 1, 1},  // 65536 / 44100 truncated
        {15, 65535, 3191277570u},  // the largest step still fits 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shift << " " << c.frequency);
        const BareMixer bare(1, c.shift);
        EXPECT_EQ(bare.mixer->step(c.frequency), c.step);
    }
}

TEST_F(TrackerPlay, FramesAreReadEvery882SamplesAcrossCalls) {
    load(frameMarkerSong(7));
    std::vector<ymsample> first = render(4096);
    EXPECT_EQ(trackerOf(*song).currentFrame, 5);  // frames 0 to 4 read
    EXPECT_EQ(trackerOf(*song).samplesLeft, 5 * TICK - 4096);  // 314 carried
    std::vector<ymsample> second = render(1000);
    first.insert(first.end(), second.begin(), second.end());
    for (int k = 0; k < 5096; ++k) {
        ASSERT_EQ(first[k], frameMarkerLevel(k / TICK)) << "sample " << k;
    }
    EXPECT_EQ(trackerOf(*song).currentFrame, 6);
}

TEST_F(TrackerPlay, SeekPlaysOutTheCurrentFrameFirst) {
    load(frameMarkerSong(5));
    render(100);
    EXPECT_EQ(song->seekMs(40), 40u);  // frame 2
    const int rest = TICK - 100;
    std::vector<ymsample> out = render(rest + TICK);
    for (int k = 0; k < rest + TICK; ++k) {
        ASSERT_EQ(out[k], frameMarkerLevel(k < rest ? 0 : 2)) << "sample " << k;
    }
    EXPECT_EQ(trackerOf(*song).currentFrame, 3);
}

TEST_F(TrackerPlay, EndWithoutLoopLeavesTheLastFrameUnplayed) {
    TrackerFile t = frameMarkerSong(3);
    load(t);
    yms32 result = 0;
    std::vector<ymsample> out = render(4096, &result);
    EXPECT_EQ(result, 1);
    for (int k = 0; k < 4096; ++k) {
        int expected = k < 2 * TICK ? frameMarkerLevel(k / TICK) : 0;
        ASSERT_EQ(out[k], expected) << "sample " << k;
    }
    EXPECT_TRUE(song->ended);
    EXPECT_EQ(trackerOf(*song).currentFrame, 0);
    out = render(100, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, std::vector<ymsample>(100, 0));
}

TEST_F(TrackerPlay, LoopModeRestartsAtFrameZeroWhateverTheLoopFrame) {
    TrackerFile t = frameMarkerSong(3);
    t.loopFrame = 2;
    song->setLoopMode(true);
    load(t);
    std::vector<ymsample> out = render(8 * TICK);
    for (int k = 0; k < 8 * TICK; ++k) {
        ASSERT_EQ(out[k], frameMarkerLevel((k / TICK) % 3)) << "sample " << k;
    }
    EXPECT_FALSE(song->ended);
}

TEST_F(TrackerPlay, EntriesStartKeepAndSilenceVoices) {
    TrackerFile t;
    const Bytes bytes = ramp(5000);
    t.samples = {{bytes, 0}};
    t.frames = {
        {{0, 63, 44100}},          // start at byte 0
        {{KEEP, 32, 44100}},       // same voice goes on, quieter
        {{0, 63 | LOOP, 0}},       // frequency 0 silences, whatever else
        {{KEEP, 63, 44100}},       // a silent voice stays silent
        {{0, 0x80 | 63, 44100}},   // restart; bit 7 of the volume is ignored
        {{KEEP, 0, 44100}},
    };
    load(t);
    std::vector<ymsample> out = render(5 * TICK);
    for (int k = 0; k < 5 * TICK; ++k) {
        int frame = k / TICK;
        int expected = 0;
        if (frame == 0) expected = oneVoiceLevel(63, bytes[k]);
        if (frame == 1) expected = oneVoiceLevel(32, bytes[k]);
        if (frame == 4) expected = oneVoiceLevel(63, bytes[k - 4 * TICK]);
        ASSERT_EQ(out[k], expected) << "sample " << k;
    }
}

TEST_F(TrackerPlay, NonLoopingSampleSoundsOnceUntilNamedAgain) {
    TrackerFile t;
    const Bytes bytes = ramp(100);
    t.samples = {{bytes, 0}};
    t.frames = {{{0, 63, 44100}}, {{KEEP, 63, 44100}}, {{0, 63, 44100}}, {{KEEP, 63, 44100}}};
    load(t);
    std::vector<ymsample> out = render(3 * TICK);
    for (int k = 0; k < 3 * TICK; ++k) {
        int inFrame = k % TICK;
        bool sounding = (k < TICK || k >= 2 * TICK) && inFrame < 100;
        ASSERT_EQ(out[k], sounding ? oneVoiceLevel(63, bytes[inFrame]) : 0) << "sample " << k;
    }
    EXPECT_FALSE(trackerOf(*song).voices[0].active);
}

// One voice looping a sample of 'size' bytes: the expected byte index of
// every output sample at whole-byte steps.
struct LoopCase {
    const char* what;
    uint32_t size, repeatLength;
    yms32 shift;
    uint16_t frequency;
    std::vector<int> indices;  // then the last 'period' of them repeat
    int period;
};

TEST_F(TrackerPlay, LoopingSamplesJumpBackByTheirRepeatLength) {
    std::vector<int> plain;
    for (int i = 0; i < 1000; ++i) plain.push_back(i);
    for (int i = 800; i < 1000; ++i) plain.push_back(i);
    const LoopCase cases[] = {
        {"1000 bytes, tail 200", 1000, 200, 0, 44100, plain, 200},
        // Step 5 bytes against a tail of 3: each overshoot is folded back
        // into the tail, however far past the end it lands.
        {"overshoot beyond the tail", 10, 3, 2, 55125, {0, 5, 7, 9, 8}, 3},
        {"tail of the whole sample", 4, 4, 0, 44100, {0, 1, 2, 3}, 4},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.what);
        TrackerFile t;
        t.ymt2 = true;
        t.attributeWord = uint32_t(c.shift) << 28;
        const Bytes bytes = ramp(c.size);
        t.samples = {{bytes, c.repeatLength}};
        t.frames = {{{0, 63 | LOOP, c.frequency}}};
        for (int f = 0; f < 4; ++f) t.frames.push_back({{KEEP, 63 | LOOP, c.frequency}});
        load(t);
        std::vector<ymsample> out = render(4 * TICK);
        for (int k = 0; k < 4 * TICK; ++k) {
            size_t n = c.indices.size();
            int index = k < int(n) ? c.indices[k] : c.indices[n - c.period + (k - n) % c.period];
            ASSERT_EQ(out[k], oneVoiceLevel(63, bytes[index])) << "sample " << k;
        }
        EXPECT_TRUE(trackerOf(*song).voices[0].active);
    }
}

TEST_F(TrackerPlay, SilencedByBadSampleOrEmptyTail) {
    struct Case {
        const char* what;
        bool ymt2;
        uint32_t repeatLength;
        Entry second;  // the entry of frame 1
        int soundingInFrame1;
    } cases[] = {
        {"sample number beyond the table", false, 0, {7, 63, 44100}, 0},
        {"sample of size 0", false, 0, {1, 63, 44100}, 0},
        {"loop with repeat length 0 stops at the end", true, 0, {2, 63 | LOOP, 44100}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackerFile t;
        t.ymt2 = c.ymt2;
        const Bytes bytes = ramp(2000);
        t.samples = {{bytes, 2000}, {{}, 0}, {ramp(10), c.repeatLength}};
        t.frames = {{{0, 63, 44100}}, {c.second}, {{KEEP, 63 | LOOP, 44100}}};
        load(t);
        std::vector<ymsample> out = render(2 * TICK + 100);
        for (int k = 0; k < TICK; ++k) ASSERT_EQ(out[k], oneVoiceLevel(63, bytes[k])) << k;
        for (int k = TICK; k < 2 * TICK + 100; ++k) {
            int inFrame = k - TICK;
            int expected = inFrame < c.soundingInFrame1 ? oneVoiceLevel(63, bytes[inFrame]) : 0;
            ASSERT_EQ(out[k], expected) << "sample " << k;
        }
        EXPECT_FALSE(trackerOf(*song).voices[0].active);
    }
}

TEST_F(TrackerPlay, InterpolationRoundsDownAndHoldsTheLastByte) {
    struct Case {
        const char* what;
        int voices;
        Bytes bytes;
        uint8_t volumeAndLoop;
        uint16_t frequency;
        std::vector<int> expected;
    } cases[] = {
        // Three voices at volume 1: levels 1, 0, -1 for bytes 129, 128, 127.
        {"half steps", 3, {129, 128, 127, 128, 128}, 1, 22050, {1, 0, 0, -1, -1, -1, 0}},
        // A step just below one byte: the second sample sits at fraction
        // 65534 of a 64260 rise, a product beyond 32 bits.
        {"full swing", 1, {0, 255, 255}, 63, 44099, {-32256, 32002}},
        {"last byte held, then the end", 3, {129, 127}, 1, 22050, {1, 0, -1, -1, 0, 0}},
        // Not blended with the first byte either, where the loop goes back.
        {"last byte held before the loop", 3, {129, 127}, 1 | LOOP, 22050, {1, 0, -1, -1, 1, 0, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackerFile t;
        t.voiceCount = c.voices;
        t.samples = {{c.bytes, 0}};
        std::vector<Entry> frame(c.voices, Entry{0, 0, 0});
        frame[0] = {0, c.volumeAndLoop, c.frequency};
        t.frames = {frame, frame};  // a last frame is read but not played
        load(t);
        std::vector<ymsample> out = render(int(c.expected.size()));
        for (size_t k = 0; k < c.expected.size(); ++k) EXPECT_EQ(out[k], c.expected[k]) << k;
    }
}

// Driving mixVoice by hand, beyond what a file can hold.
struct TrackerVoiceByHand : ::testing::Test {
    BareMixer bare;
    TrackerVoice voice{};

    void SetUp() override {
        voice.volume = 63;
        voice.frequency = 44100;
        voice.active = true;
    }
};

TEST_F(TrackerVoiceByHand, SumsWrapAt16Bits) {
    const Bytes loud = filled(8, 255);  // level 32004
    voice.sampleData = loud.data();
    voice.sampleSize = 8;
    std::vector<ymsample> out(4, 32000);
    bare.mixer->mixVoice(voice, out.data(), 4);
    EXPECT_EQ(out, std::vector<ymsample>(4, ymsample(32000 + 32004 - 65536)));
}

TEST_F(TrackerVoiceByHand, SamplesBeyond65535BytesPlayTheirAddressablePart) {
    const uint32_t size = 70000;
    const Bytes bytes = ramp(size);
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        voice.sampleData = bytes.data();
        voice.sampleSize = size;
        voice.repeatLength = size;
        voice.loop = loop;
        voice.position = 0;
        voice.active = true;
        std::vector<ymsample> out(size, 0);
        bare.mixer->mixVoice(voice, out.data(), size);
        for (uint32_t k = 0; k < size; ++k) {
            int expected = 0;
            if (k < 65535) expected = oneVoiceLevel(63, bytes[k]);
            else if (loop) expected = oneVoiceLevel(63, bytes[k - 65535]);
            ASSERT_EQ(out[k], expected) << "sample " << k;
        }
        EXPECT_EQ(voice.active, loop);
    }
}

// The mixing loop written out one output sample at a time, the plain way:
// the fast mixer has to give exactly these samples and voice states. Samples
// beyond 65535 bytes play their first 65535, a repeat length is cut to the
// size, a loop without a tail stops at the end, and an overshoot past the
// end is folded back into the tail however far it went.
void plainMixVoice(const TrackerMixer& mixer, TrackerVoice& voice, ymsample* out, int count) {
    const ymu32 step = mixer.step(voice.frequency);
    const yms16* row = mixer.volumeTable[voice.volume & 0x3F];
    const ymu64 size = voice.sampleSize < 0xFFFF ? voice.sampleSize : 0xFFFF;
    if (size == 0 || !voice.sampleData) {
        voice.active = false;
        return;
    }
    const ymu64 end = size << 16;
    const ymu64 back = (voice.repeatLength < size ? voice.repeatLength : size) << 16;
    ymu64 p = voice.position;
    for (int k = 0; k < count; ++k) {
        const ymu64 i = p >> 16;
        const int s0 = row[voice.sampleData[i]];
        const int s1 = p + 0x10000 < end ? row[voice.sampleData[i + 1]] : s0;
        const yms64 rise = yms64(s1 - s0) * yms64(p & 0xFFFF);
        const yms64 below = rise >= 0 ? rise / 65536 : -((-rise + 65535) / 65536);  // floor
        out[k] = ymsample(ymu16(ymu16(out[k]) + ymu16(s0 + below)));
        p += step;
        if (p < end) continue;
        if (!voice.loop || back == 0) {
            voice.active = false;
            return;
        }
        while (p >= end) p -= back;
    }
    voice.position = ymu32(p);
}

struct RandomVoices {
    std::mt19937 random{20261218};

    ymu32 below(ymu32 n) { return ymu32(random() % n); }
    Bytes bytes(size_t n) {
        Bytes b(n);
        for (uint8_t& x : b) x = uint8_t(below(256));
        return b;
    }
    // Sizes around the edges that matter: one byte, two, tracker sizes,
    // the largest addressable one and one beyond it.
    ymu32 size() {
        const ymu32 edges[] = {1, 2, 3, 0xFFFF, 70000};
        return below(4) ? 1 + below(3000) : edges[below(5)];
    }
    ymu32 repeatLength(ymu32 size) {
        switch (below(5)) {
            case 0: return 0;
            case 1: return size;
            case 2: return size + 1 + below(100);
            case 3: return 1 + below(3);
            default: return 1 + below(size);
        }
    }
    // Mostly tracker pitches; now and then shifted up to steps of many
    // bytes, so that a sample end is crossed by more than its tail.
    void pitch(DecodedSong& song, TrackerVoice& voice) {
        std::get<TrackerData>(song.payload).frequencyShift = below(6) ? 0 : yms32(below(16));
        voice.frequency = below(8) ? yms32(1 + below(65535)) : yms32(below(8) + 1);
    }
};

// Each comparison runs with the portable passes and, where the processor
// has them, with the AVX2 passes.
struct TrackerMixAgainstPlainLoop : ::testing::TestWithParam<PassSet> {};

INSTANTIATE_TEST_SUITE_P(Passes, TrackerMixAgainstPlainLoop, ::testing::ValuesIn(samplePassChoices()), samplePassName);

TEST_P(TrackerMixAgainstPlainLoop, RandomVoices) {
    RandomVoices r;
    BareMixer fast, plain;
    for (int trial = 0; trial < 3000; ++trial) {
        const yms32 voices = 1 + yms32(r.below(8));
        fast.build(voices);
        fast.mixer->passes = GetParam();
        plain.build(voices);

        const ymu32 size = r.size();
        const Bytes data = r.bytes(size);
        TrackerVoice voice{};
        voice.sampleData = data.data();
        voice.sampleSize = size;
        voice.repeatLength = r.repeatLength(size);
        voice.loop = r.below(3) != 0;
        voice.volume = yms32(r.below(256));  // the row is taken from the low 6 bits
        voice.active = true;
        r.pitch(fast.song, voice);
        std::get<TrackerData>(plain.song.payload).frequencyShift = payloadOf<TrackerData>(fast.song).frequencyShift;
        const ymu32 playable = size < 0xFFFF ? size : 0xFFFF;
        voice.position = r.below(2) ? 0 : r.below(playable << 16);
        TrackerVoice expectedVoice = voice;

        // Steps of hundreds of bytes make the plain loop's fold-back slow:
        // a few dozen samples of them are enough.
        const bool hugeSteps = plain.mixer->step(voice.frequency) > (1u << 24);
        const int count = 1 + int(r.below(hugeSteps ? 64 : r.below(4) ? 900 : 5000));
        std::vector<ymsample> out(count), expected(count);
        for (int k = 0; k < count; ++k) out[k] = expected[k] = ymsample(r.below(65536));
        fast.mixer->mixVoice(voice, out.data(), count);
        plainMixVoice(*plain.mixer, expectedVoice, expected.data(), count);

        SCOPED_TRACE(testing::Message() << "trial " << trial << ": size " << size << ", repeat "
                                        << expectedVoice.repeatLength << ", loop " << expectedVoice.loop
                                        << ", step " << plain.mixer->step(voice.frequency));
        ASSERT_EQ(out, expected);
        ASSERT_EQ(voice.active, expectedVoice.active);
        if (voice.active) {
            ASSERT_EQ(voice.position, expectedVoice.position);
        }
    }
}

// Where a loop wrap, the sample end or the held last byte meets the edges
// of a mixing run: a group of sixteen samples, a pass of 512, the stretch.
TEST_P(TrackerMixAgainstPlainLoop, WrapsAndEndsAtRunEdges) {
    struct Case {
        const char* what;
        ymu32 size, repeatLength;
        bool loop;
        yms32 frequency;
        ymu32 position;
        int count;
    } cases[] = {
        {"tail of one byte, every sample of it held", 5, 1, true, 22050, 0, 1000},
        {"one-byte sample looping", 1, 1, true, 30000, 0x8000, 40},
        {"starting in the last byte, tail 3", 9, 3, true, 20000, (8 << 16) | 0xFFFF, 300},
        {"whole bytes, wrap across a pass of 512", 300, 2, true, 44100, 0, 513},
        {"wrap on the first sample of a group", 16, 16, true, 44100, 0, 47},
        {"sample end on the stretch's last sample", 100, 0, false, 44100, 0, 100},
        {"sample end one sample after the stretch", 101, 0, false, 44100, 0, 100},
        {"held last byte at the end of a group", 9, 0, false, 22050, 0, 16},
        {"loop with repeat length 0 stops", 20, 0, true, 33000, 0, 100},
    };
    const BareMixer bare(3);
    bare.mixer->passes = GetParam();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = ramp(c.size);
        TrackerVoice voice{};
        voice.sampleData = bytes.data();
        voice.sampleSize = c.size;
        voice.repeatLength = c.repeatLength;
        voice.loop = c.loop;
        voice.volume = 63;
        voice.frequency = c.frequency;
        voice.active = true;
        voice.position = c.position;
        TrackerVoice expectedVoice = voice;
        std::vector<ymsample> out(c.count, 7), expected(c.count, 7);
        bare.mixer->mixVoice(voice, out.data(), c.count);
        plainMixVoice(*bare.mixer, expectedVoice, expected.data(), c.count);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(voice.active, expectedVoice.active);
        if (expectedVoice.active) {
            EXPECT_EQ(voice.position, expectedVoice.position);
        }
    }
}

// Whole songs: every voice count, entries that start, keep and silence
// voices at random, render calls of random lengths. The plain side reads
// the same frames and mixes each voice with the loop above.
TEST_P(TrackerMixAgainstPlainLoop, RandomSongs) {
    RandomVoices r;
    for (int trial = 0; trial < 40; ++trial) {
        TrackerFile t;
        t.ymt2 = true;
        t.voiceCount = 1 + r.below(8);
        t.attributeWord = (r.below(4) ? 0u : r.below(3)) << 28;
        for (int s = 0; s < 6; ++s) {
            ymu32 size = r.below(8) ? 1 + r.below(4000) : r.size();
            if (size > 0xFFFF) size = 0xFFFF;  // the file's size field is 16 bits
            t.samples.push_back({r.bytes(size), r.repeatLength(size) & 0xFFFF});
        }
        for (int f = 0; f < 30; ++f) {
            std::vector<Entry> frame;
            for (ymu32 v = 0; v < t.voiceCount; ++v) {
                const ymu32 pick = r.below(10);
                uint8_t sample = pick < 5 ? uint8_t(r.below(6)) : pick < 9 ? KEEP : uint8_t(r.below(256));
                uint16_t frequency = r.below(12) ? uint16_t(1 + r.below(65535)) : 0;
                frame.push_back({sample, uint8_t(r.below(256)), frequency});
            }
            t.frames.push_back(frame);
        }
        const Bytes file = t.build();
        std::unique_ptr<SongPlayer> fast(new SongPlayer()), plain(new SongPlayer());
        for (SongPlayer* song : {fast.get(), plain.get()}) {
            song->setLoopMode(true);
            ASSERT_TRUE(song->loadMemory(file.data(), yms32(file.size()))) << song->getLastError();
        }
        trackerOf(*fast).passes = GetParam();
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << t.voiceCount << " voices");

        for (int call = 0; call < 12; ++call) {
            const int count = 1 + int(r.below(5000));
            std::vector<ymsample> out(count, 0x5555), expected(count, 0);
            trackerOf(*fast).render(out.data(), count, AtSongEnd::Loop);
            TrackerMixer& mixer = trackerOf(*plain);
            for (int done = 0; done < count;) {
                if (mixer.samplesLeft <= 0) {
                    mixer.readFrame(AtSongEnd::Loop);
                    mixer.samplesLeft = TICK;
                }
                const int run = mixer.samplesLeft < count - done ? mixer.samplesLeft : count - done;
                mixer.samplesLeft -= run;
                for (yms32 v = 0; v < payloadOf<TrackerData>(plain->song).voiceCount; ++v) {
                    if (mixer.voices[v].active) plainMixVoice(mixer, mixer.voices[v], &expected[done], run);
                }
                done += run;
            }
            ASSERT_EQ(out, expected) << "render call " << call;
        }
    }
}

// Every byte pair follows another once in this sequence (a de Bruijn
// sequence: the Lyndon words of length 1 and 2 in order), so a voice that
// plays it a byte per output sample blends nearly every pair of levels, the
// largest rises up and down included.
Bytes everyBytePair() {
    Bytes bytes;
    for (int a = 0; a < 256; ++a) {
        bytes.push_back(uint8_t(a));
        for (int b = a + 1; b < 256; ++b) {
            bytes.push_back(uint8_t(a));
            bytes.push_back(uint8_t(b));
        }
    }
    return bytes;
}

TEST_P(TrackerMixAgainstPlainLoop, EveryBytePairAtEdgeFractions) {
    const Bytes bytes = everyBytePair();
    struct Case {
        yms32 voices, frequency;  // 44100: one byte per sample, 44101: just over
        ymu32 fraction;
    } cases[] = {
        {1, 44100, 1}, {1, 44100, 0x7FFF}, {1, 44100, 0x8000}, {1, 44100, 0xFFFF},
        {8, 44100, 0xFFFF}, {1, 44101, 0xFFFF}, {3, 44101, 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.voices << " voices, frequency " << c.frequency << ", fraction "
                                        << c.fraction);
        const BareMixer bare(c.voices);
        bare.mixer->passes = GetParam();
        TrackerVoice voice{};
        voice.sampleData = bytes.data();
        voice.sampleSize = 0xFFFF;
        voice.volume = 63;
        voice.frequency = c.frequency;
        voice.active = true;
        voice.position = c.fraction;
        TrackerVoice expectedVoice = voice;
        const int count = 0xFFFF;
        std::vector<ymsample> out(count, 0), expected(count, 0);
        bare.mixer->mixVoice(voice, out.data(), count);
        plainMixVoice(*bare.mixer, expectedVoice, expected.data(), count);
        ASSERT_EQ(out, expected);
        EXPECT_FALSE(voice.active);
    }
}

}  // namespace
