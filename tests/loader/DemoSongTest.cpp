// The shipped demo song: it loads as a "YM 6" song of at least 30 seconds,
// its frames really start SID, digidrum and sync-buzzer effects (with
// timers the chip plays exactly), it uses envelopes and noise, loops into
// the song, and renders audibly from start to end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "songHandle.h"
#include "ymTypes.h"

namespace {

// The two strings are joined at compile time, so the macro must be a string literal.
const char* const DEMO_PATH = CHIPTOON_SOURCE_DIR "/songs/chiptoon-demo.ym";

const ymu32 MFP_CLOCK = 2457600;
// Indexed by the top three bits of a predivisor byte. Entry 0 makes the timer product 0, which
// means that no timer runs.
const ymu32 mfpPredivisors[8] = {0, 4, 10, 16, 50, 64, 100, 200};
const ymu32 OUTPUT_RATE = 44100;
const ymu32 MAX_EXACT_DRUM_RATE = 65535;  // digidrum steps wrap above this
const ymu32 FRAME_BYTES = 16;
// The fixed part ends with the two-byte length at 32, which tells how much extra data follows
// before the drums.
const ymu32 HEADER_BYTES = 34;
const ymu8 ENVELOPE_UNCHANGED = 0xFF;
const ymu8 ENVELOPE_MODE = 0x10;
const ymu32 MIN_NOISE_PERIOD = 3;  // below this the noise is held high

// The values are the top two bits of an effect's code byte and also index the arrays of
// EffectTally.
enum EffectCode { EFFECT_SID = 0, EFFECT_DIGIDRUM = 1, EFFECT_SINUS_SID = 2, EFFECT_SYNC_BUZZER = 3 };

// An unreadable file gives an empty vector, which parse rejects for being shorter than the header.
std::vector<ymu8> readWholeFile(const char* path) {
    std::vector<ymu8> bytes;
    FILE* file = std::fopen(path, "rb");
    if (!file) return bytes;
    // An int, so that the byte 0xFF stays distinct from EOF.
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<ymu8>(c));
    std::fclose(file);
    return bytes;
}

// at() throws when a length leads past the end, so a truncated file fails the test instead of
// reading foreign memory. Widths above 4 would push the first bytes out of the result.
ymu32 bigEndian(const std::vector<ymu8>& bytes, size_t at, int width) {
    ymu32 value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | bytes.at(at + i);
    return value;
}

// The header fields and the frames of a "YM6!" file, frames made frame-major.
struct DemoFile {
    ymu32 frameCount = 0;
    ymu32 drumCount = 0;
    ymu32 chipClock = 0;
    ymu32 frameRate = 0;
    ymu32 loopFrame = 0;
    std::vector<ymu8> frames;

    // Points at 16 consecutive register bytes; f must be below frameCount.
    const ymu8* frame(ymu32 f) const { return &frames[f * FRAME_BYTES]; }

    // Walks the file in order, since the place of the frames is known only after the extra data,
    // the drums and the texts have been stepped over.
    bool parse(const std::vector<ymu8>& bytes) {
        if (bytes.size() < HEADER_BYTES || std::memcmp(bytes.data(), "YM6!PeLoRiN!", 12) != 0) {
            return false;
        }
        frameCount = bigEndian(bytes, 12, 4);
        drumCount = bigEndian(bytes, 20, 2);
        chipClock = bigEndian(bytes, 22, 4);
        frameRate = bigEndian(bytes, 26, 2);
        loopFrame = bigEndian(bytes, 28, 4);
        size_t at = HEADER_BYTES + bigEndian(bytes, 32, 2);
        // Each drum is a four-byte size followed by that many bytes.
        for (ymu32 d = 0; d < drumCount; ++d) at += 4 + bigEndian(bytes, at, 4);
        for (int text = 0; text < 3; ++text) {
            while (at < bytes.size() && bytes[at] != 0) ++at;
            // Steps over the zero that ends the text, onto the next text or the first frame.
            ++at;
        }
        // The product is taken in size_t so that a large frame count cannot wrap, and it is
        // checked before the count is used to size the vector.
        if (at + size_t(FRAME_BYTES) * frameCount > bytes.size()) return false;
        frames.resize(size_t(FRAME_BYTES) * frameCount);
        for (ymu32 r = 0; r < FRAME_BYTES; ++r) {
            for (ymu32 f = 0; f < frameCount; ++f) {
                // The file holds all values of register 0, then all of register 1, and so on. With
                // 1000 frames, register 8 of frame 3 lies at offset 8003 and moves to 56.
                frames[f * FRAME_BYTES + r] = bytes[at + size_t(r) * frameCount + f];
            }
        }
        return true;
    }
};

// Both arrays are indexed by effect code; problems gathers one line per fault found, so a test can
// report them all together.
struct EffectTally {
    int starts[4] = {0, 0, 0, 0};
    int startsAfterLoop[4] = {0, 0, 0, 0};
    std::vector<std::string> problems;
};

// Decodes one effect slot as the frame player does and records what it starts;
// a slot that is set but would start nothing, or only with a wrapped step, is a problem.
void tallySlot(const DemoFile& song, ymu32 f, int codeByte, int predivisorByte, int countByte,
               EffectTally& tally) {
    const ymu8* frame = song.frame(f);
    ymu8 code = frame[codeByte];
    // Bits 4 and 5 name the voice from 1 to 3; zero means that the slot is empty.
    if ((code & 0x30) == 0) return;
    // Code 0x60 gives voice 1, counted from 0, and effect 1, a digidrum.
    int voice = ((code >> 4) & 3) - 1;
    int effect = code >> 6;
    // Predivisor byte 0x20 picks entry 1, which is 4; with a count of 100 the product is 400 and
    // the timer runs at 6144 Hz.
    ymu32 product = frame[countByte] * mfpPredivisors[frame[predivisorByte] >> 5];
    std::string where = "frame " + std::to_string(f) + " slot at byte " + std::to_string(codeByte);
    // Leaves before the division below, which a zero product would break.
    if (product == 0) {
        tally.problems.push_back(where + ": timer product 0");
        return;
    }
    ymu32 frequency = MFP_CLOCK / product;
    if (effect == EFFECT_DIGIDRUM) {
        // For a digidrum the low five bits of the voice's volume register hold the drum's number,
        // counted from 0.
        if ((frame[8 + voice] & 0x1F) >= song.drumCount) tally.problems.push_back(where + ": no such drum");
        if (frequency > MAX_EXACT_DRUM_RATE) tally.problems.push_back(where + ": drum rate wraps");
    } else if (effect == EFFECT_SINUS_SID) {
        tally.problems.push_back(where + ": sinus SID plays nothing");
    } else if (frequency > OUTPUT_RATE) {
        tally.problems.push_back(where + ": timer faster than the output rate");
    }
    // A slot with a problem is still counted, except for a zero product; the problem fails the
    // test by itself.
    ++tally.starts[effect];
    if (f >= song.loopFrame) ++tally.startsAfterLoop[effect];
}

// Each test gets its own parsed copy, and a failed assertion in SetUp keeps the test body from
// running on an empty song.
class DemoSong : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(song.parse(readWholeFile(DEMO_PATH))) << "cannot read " << DEMO_PATH;
    }
    DemoFile song;
};

}  // namespace

TEST_F(DemoSong, LoadsAsALongEnoughYm6SongThatLoopsInsideItself) {
    SongHandle handle = songCreate();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(songLoadFile(handle, DEMO_PATH), 1) << songGetLastError(handle);
    SongInfo info;
    songGetInfo(handle, &info);
    EXPECT_STREQ(info.type, "YM 6");
    EXPECT_STREQ(info.author, "chiptoon");
    EXPECT_STRNE(info.name, "");
    EXPECT_STRNE(info.comment, "");
    EXPECT_GE(info.durationSec, 30);
    songDestroy(handle);

    EXPECT_EQ(song.chipClock, 2000000u);
    EXPECT_EQ(song.frameRate, 50u);
    // A loop to frame 0 would merely repeat the whole song, and one at or past frameCount would
    // have nothing to play.
    EXPECT_GT(song.loopFrame, 0u);
    EXPECT_LT(song.loopFrame, song.frameCount);
    EXPECT_GE(song.drumCount, 1u);
}

TEST_F(DemoSong, FramesStartEveryEffectKindWithPlayableTimers) {
    EffectTally tally;
    for (ymu32 f = 0; f < song.frameCount; ++f) {
        // A frame has two slots, each spread over a code, a predivisor and a count byte. Byte 8
        // serves twice: its top three bits are the second slot's predivisor, its low five the
        // first voice's volume.
        tallySlot(song, f, 1, 6, 14, tally);
        tallySlot(song, f, 3, 8, 15, tally);
    }
    for (const std::string& problem : tally.problems) ADD_FAILURE() << problem;
    // Counting from the loop frame on is the stricter check, since an effect heard only in the
    // intro would vanish once the song loops.
    for (int effect : {EFFECT_SID, EFFECT_DIGIDRUM, EFFECT_SYNC_BUZZER}) {
        EXPECT_GT(tally.startsAfterLoop[effect], 0) << "effect " << effect << " in the looped part";
    }
}

TEST_F(DemoSong, UsesEnvelopesAndNoise) {
    int envelopeRestarts = 0, envelopeFrames = 0, noiseFrames = 0;
    for (ymu32 f = 0; f < song.frameCount; ++f) {
        const ymu8* frame = song.frame(f);
        bool envelopeHeard = false, noiseHeard = false;
        for (int channel = 0; channel < 3; ++channel) {
            if (frame[8 + channel] & ENVELOPE_MODE) envelopeHeard = true;
            // The noise bits of register 7 are active low: bits 3, 4 and 5 silence the noise of
            // channels 0, 1 and 2 when set.
            bool noiseOn = (frame[7] & (0x08 << channel)) == 0;
            if (noiseOn && (frame[8 + channel] & 0x0F) > 0) noiseHeard = true;
        }
        if (envelopeHeard) ++envelopeFrames;
        // Writing register 13 restarts the envelope, so 0xFF in a frame means that it is left
        // running.
        if (envelopeHeard && frame[13] != ENVELOPE_UNCHANGED) ++envelopeRestarts;
        if (noiseHeard && (frame[6] & 0x1F) >= MIN_NOISE_PERIOD) ++noiseFrames;
    }
    EXPECT_GT(envelopeFrames, 0);
    // The shape is written at note starts only, not in every frame.
    EXPECT_GT(envelopeRestarts, 0);
    EXPECT_LT(envelopeRestarts, envelopeFrames);
    EXPECT_GT(noiseFrames, 0);
}

TEST_F(DemoSong, RendersAudiblyToItsEnd) {
    SongHandle handle = songCreate();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(songLoadFile(handle, DEMO_PATH), 1) << songGetLastError(handle);
    const int BLOCK = 4096;
    const double MIN_SECOND_RMS = 500.0;  // a quiet intro bar is about 1100
    std::vector<ymsample> all;
    std::vector<ymsample> block(BLOCK);
    const size_t limit = size_t(OUTPUT_RATE) * 120;
    // The block of the call that returns 0 is not kept. The limit of 120 seconds stops the loop if
    // the song never reports its end.
    while (all.size() < limit && songRender(handle, block.data(), BLOCK)) {
        all.insert(all.end(), block.begin(), block.end());
    }
    songDestroy(handle);

    // 1500 frames at 50 a second would make 1,323,000 samples. Whole blocks are collected, so the
    // total may differ from the exact length by up to two of them.
    double expectedSamples = double(song.frameCount) * OUTPUT_RATE / song.frameRate;
    EXPECT_NEAR(double(all.size()), expectedSamples, 2.0 * BLOCK);
    int quietSeconds = 0;
    // Only full seconds are measured; a shorter rest at the end is left out, as its sum would be
    // divided by too many samples.
    for (size_t start = 0; start + OUTPUT_RATE <= all.size(); start += OUTPUT_RATE) {
        double sum = 0;
        for (size_t i = start; i < start + OUTPUT_RATE; ++i) sum += double(all[i]) * all[i];
        if (std::sqrt(sum / OUTPUT_RATE) < MIN_SECOND_RMS) ++quietSeconds;
    }
    EXPECT_EQ(quietSeconds, 0);
}
