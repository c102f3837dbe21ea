// Digi-Mix player: interpolation, held last byte, repeats, end and loop,
// step 0, the fraction carried between blocks, clipped, empty and long
// blocks.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DecodedSongAccess.h"
#include "../loader/SampleSongFormatsFiles.h"
#include "SamplePassChoices.h"
#include "SampleStepping.h"
#include "SongPlayer.h"
#include "SongPlayerAccess.h"

using namespace samplefiles;

namespace {

typedef std::vector<ymsample> Samples;

ymsample level(int8_t byte) { return ymsample(byte * 256); }

struct DigiMixPlay : ::testing::Test {
    std::unique_ptr<SongPlayer> song{new SongPlayer()};

    // A new object: loading keeps the fraction of the position, which
    // would carry from one table case into the next.
    void fresh(bool loop) {
        song.reset(new SongPlayer());
        song->setLoopMode(loop);
    }

    // Signed sample bytes, so the bytes given are the bytes played.
    void load(const Bytes& samples, const std::vector<Block>& blocks) {
        MixFile mix;
        mix.samples = samples;
        mix.blocks = blocks;
        Bytes file = mix.build();
        ASSERT_TRUE(song->loadMemory(file.data(), static_cast<yms32>(file.size())))
            << song->getLastError();
    }
    Samples render(int count, yms32* result = nullptr) {
        Samples out(count, 0x5555);
        yms32 r = song->render(out.data(), count);
        if (result) *result = r;
        return out;
    }
};

TEST_F(DigiMixPlay, HalfStepsHoldTheLastByteThenTheSongEnds) {
    // Byte 0x20 follows the first block in the data, yet the block's last
    // byte is never blended with it.
    load({0x40, 0x00, 0x20}, {{0, 2, 1, 22050}, {2, 1, 1, 44100}});
    yms32 result = 0;
    EXPECT_EQ(render(7, &result), (Samples{16384, 8192, 0, 0, 8192, 0, 0}));
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(song->ended);
    EXPECT_EQ(digiMixOf(*song).blockIndex, 0);
    EXPECT_EQ(render(3, &result), (Samples{0, 0, 0}));
    EXPECT_EQ(result, 0);
}

TEST_F(DigiMixPlay, LoopModeGoesBackToTheFirstBlock) {
    song->setLoopMode(true);
    load({0x40, 0x00, 0x20}, {{0, 2, 1, 22050}, {2, 1, 1, 44100}});
    const Samples period = {16384, 8192, 0, 0, 8192};
    const int callLength = 37;  // calls end at different places of the list
    for (int call = 0; call < 5; ++call) {
        Samples out = render(callLength);
        for (int k = 0; k < callLength; ++k) {
            ASSERT_EQ(out[k], period[(call * callLength + k) % 5]) << call << " " << k;
        }
    }
    EXPECT_FALSE(song->ended);
}

TEST_F(DigiMixPlay, RepeatCounts) {
    struct Case {
        uint16_t repeatCount;
        int plays;
    } cases[] = {{0, 1}, {1, 1}, {3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.repeatCount);
        fresh(0);
        load({0x10, 0x20, 0x30}, {{0, 2, c.repeatCount, 44100}, {2, 1, 5, 44100}});
        Samples expected;
        for (int p = 0; p < c.plays; ++p) {
            expected.push_back(level(0x10));
            expected.push_back(level(0x20));
        }
        for (int p = 0; p < 5; ++p) expected.push_back(level(0x30));
        expected.push_back(0);
        EXPECT_EQ(render(int(expected.size())), expected);
        EXPECT_TRUE(song->ended);
    }
}

TEST_F(DigiMixPlay, StepsFromReplayFrequency) {
    struct Case {
        uint16_t frequency;
        ymu32 step;
        Samples start;  // of the bytes 1, 0
    } cases[] = {
        {0, 0, {256, 256, 256}},  // the first byte is held for ever
        {10, 0, {256, 256, 256}},
        {11, 1, {256, 255, 255}},  // 256 - 1/16: rounded down
        {44100, 4096, {256, 0, 256}},
        // Past the end 3980/4096 of a byte is carried into the next play.
        {65535, 6086, {256, 0, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        fresh(1);
        load({1, 0}, {{0, 2, 1, c.frequency}});
        render(0);  // a count of 0 still starts the song
        EXPECT_EQ(digiMixOf(*song).blockIndex, 0);
        EXPECT_EQ(digiMixOf(*song).step, c.step);
        EXPECT_EQ(render(3), c.start);
        if (c.step == 0) {
            EXPECT_EQ(render(20000), Samples(20000, 256));
            EXPECT_FALSE(song->ended);
        }
    }
}

TEST_F(DigiMixPlay, FractionCarriesIntoTheNextBlockWholeBytesDoNot) {
    // Step 0.75: the first block ends 1.5 bytes past its only byte.
    load({0x7F, 0x00, 0x40}, {{0, 1, 1, 33075}, {1, 2, 1, 44100}});
    EXPECT_EQ(render(5), (Samples{level(0x7F), level(0x7F), 8192, level(0x40), 0}));
}

TEST_F(DigiMixPlay, ClippedAndEmptyBlocks) {
    struct Case {
        const char* what;
        std::vector<Block> blocks;
        yms32 loop;
        Samples expected;
    } cases[] = {
        {"block running past the data", {{1, 100, 1, 44100}}, 0, {level(2), level(3), 0}},
        {"empty blocks are passed over", {{10, 5, 2, 44100}, {0, 1, 1, 44100}, {50, 1, 1, 44100}}, 0,
         {level(1), 0, 0}},
        {"and in loop mode", {{10, 5, 2, 44100}, {0, 1, 1, 44100}, {50, 1, 1, 44100}}, 1,
         {level(1), level(1), level(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh(c.loop);
        load({1, 2, 3}, c.blocks);
        EXPECT_EQ(render(int(c.expected.size())), c.expected);
    }
}

TEST_F(DigiMixPlay, StopStartsAgainAtTheFirstBlock) {
    load({0x10, 0x20, 0x30}, {{0, 1, 1, 44100}, {1, 2, 1, 44100}});
    EXPECT_EQ(render(2), (Samples{level(0x10), level(0x20)}));
    song->stop();
    EXPECT_EQ(render(1), (Samples{0}));
    song->play();
    EXPECT_EQ(render(2), (Samples{level(0x10), level(0x20)}));
}

TEST_F(DigiMixPlay, BlocksOfAMegabyteAndMorePlayWhole) {
    const size_t size = (size_t(1) << 20) + 10;
    Bytes bytes(size + 1);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>((k * 37) ^ (k >> 9));
    load(bytes, {{0, uint32_t(size), 1, 22050}, {uint32_t(size), 1, 1, 44100}});
    Samples out = render(int(2 * size + 2));
    const int8_t* d = reinterpret_cast<const int8_t*>(bytes.data());
    for (size_t k = 0; k < size; ++k) {
        ASSERT_EQ(out[2 * k], level(d[k])) << "byte " << k;
        // Halfway to the next byte of the block; the last one is held.
        int next = k + 1 < size ? d[k + 1] : d[k];
        int half = d[k] * 256 + (((next - d[k]) * 256) >> 1);
        ASSERT_EQ(out[2 * k + 1], half) << "byte " << k;
    }
    EXPECT_EQ(out[2 * size], level(d[size]));
    EXPECT_EQ(out[2 * size + 1], 0);
    EXPECT_TRUE(song->ended);
}

// The player written out one output sample at a time, the plain way, over
// the blocks as the decoder left them (inside the sample data): the fast
// passes have to give exactly these samples. Blocks of length 0 are passed
// over, as the player does.
struct PlainDigiMix {
    const DecodedSong& song;
    bool loop;
    yms32 index = -1, repeatsLeft = 0;
    const yms8* data = nullptr;
    ymu32 end = 0, step = 0, position = 0;
    bool ended = false;

    void load(yms32 b) {
        const MixBlock& block = payloadOf<DigiMixData>(song).blocks[b];
        data = payloadOf<DigiMixData>(song).samples + block.start;
        end = block.length << 12;
        step = ymu32(block.replayFreq) * 4096 / 44100;
        position &= 0xFFF;
    }
    void moveOn() {
        for (yms32 tries = 0; tries < payloadOf<DigiMixData>(song).blockCount; ++tries) {
            index += 1;
            if (index == payloadOf<DigiMixData>(song).blockCount) {
                index = 0;
                if (!loop) ended = true;
            }
            repeatsLeft = payloadOf<DigiMixData>(song).blocks[index].repeatCount;
            load(index);
            if (end != 0) return;
        }
    }
    void render(ymsample* out, int count) {
        if (index < 0) {
            index = 0;
            repeatsLeft = payloadOf<DigiMixData>(song).blocks[0].repeatCount;
            load(0);
            if (end == 0) moveOn();
        }
        for (int k = 0; k < count; ++k) {
            if (ended) {
                out[k] = 0;
                continue;
            }
            const ymu32 i = position >> 12;
            const int s0 = data[i] * 256;
            const int s1 = i + 1 < (end >> 12) ? data[i + 1] * 256 : s0;
            const int rise = (s1 - s0) * int(position & 0xFFF);
            out[k] = ymsample(s0 + (rise >= 0 ? rise / 4096 : -((-rise + 4095) / 4096)));  // floor
            position += step;
            if (position < end) continue;
            const yms32 owed = repeatsLeft;
            repeatsLeft = owed - 1;
            if (owed >= 2) {
                load(index);
            } else {
                moveOn();
            }
        }
    }
};

// Each comparison runs with the portable pass and, where the processor has
// them, with the AVX2 passes.
struct DigiMixAgainstPlainLoop : ::testing::TestWithParam<PassSet> {};

INSTANTIATE_TEST_SUITE_P(Passes, DigiMixAgainstPlainLoop, ::testing::ValuesIn(samplePassChoices()), samplePassName);

// Random songs: blocks of one byte to a few thousand, some empty or running
// past the data, repeat counts, frequencies from step 0 through one byte per
// sample to 1.5 bytes, with and without loop mode, rendered in calls of
// random lengths so that calls end inside blocks and at their ends.
TEST_P(DigiMixAgainstPlainLoop, RandomSongs) {
    std::mt19937 random(20261218);
    auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    for (int trial = 0; trial < 300; ++trial) {
        MixFile mix;
        mix.samples.resize(1 + below(6000));
        for (uint8_t& b : mix.samples) b = uint8_t(below(256));
        const uint32_t size = uint32_t(mix.samples.size());
        const int blockCount = 1 + int(below(6));
        for (int b = 0; b < blockCount; ++b) {
            Block block;
            block.start = below(8) ? below(size) : size + below(10);
            block.length = below(6) ? 1 + below(below(2) ? 8 : 3000) : below(2) ? 0 : 5000;
            block.repeatCount = uint16_t(below(5));
            const uint32_t pick = below(10);
            block.replayFreq = uint16_t(pick == 0 ? below(12) : pick == 1 ? 44100 + below(21436) :
                                        pick == 2 ? 44100 : 2000 + below(42100));
            mix.blocks.push_back(block);
        }
        const bool loop = below(3) != 0;
        const Bytes file = mix.build();
        std::unique_ptr<SongPlayer> song(new SongPlayer());
        song->setLoopMode(loop);
        if (!song->loadMemory(file.data(), yms32(file.size()))) continue;  // no block plays
        digiMixOf(*song).passes = GetParam();
        PlainDigiMix plain{song->song, loop};
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << blockCount << " blocks");

        for (int call = 0; call < 10 && !plain.ended; ++call) {
            const int count = int(below(below(4) ? 3000 : 40));
            Samples out(count, 0x5555), expected(count, 0x5555);
            if (digiMixOf(*song).render(out.data(), count, loop ? AtSongEnd::Loop : AtSongEnd::Stop) == SongProgress::Ended)
                song->ended = true;
            plain.render(expected.data(), count);
            ASSERT_EQ(out, expected) << "render call " << call;
            ASSERT_EQ(song->ended, plain.ended);
        }
    }
}

}  // namespace
