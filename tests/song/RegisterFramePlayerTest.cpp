// The register-frame player: end and loop handling, the register writes of
// each kind and the effects hidden in the frame bytes.
#include <gtest/gtest.h>

#include <vector>

#include "BuiltinDrums.h"
#include "SongPlayer.h"
#include "SongPlayerAccess.h"
#include "TestSongs.h"

using namespace testsongs;

namespace {

// The quotient, about -48695.77, is cut to a whole number before a test multiplies it by the
// frequency. At 6144 Hz the expected step is therefore -48695 * 6144 = -299182080, while rounding
// after the multiplication would give a value some 4757 further from zero.
const yms32 SID_BASE_STEP = -48695;  // -2^31 / 44100

// Builds a dump in memory, loads it and exposes the chip's voices. A failed load is reported with
// EXPECT_TRUE because gtest's ASSERT macros return from the function, which a constructor does not
// allow; the test body then runs on.
struct Ym6Song {
    SongPlayer song;
    explicit Ym6Song(const std::vector<Frame16>& frames, std::vector<Bytes> drums = {}, bool ym6 = true) {
        LongDump d;
        d.ym6 = ym6;
        d.frames = frames;
        d.drums = drums;
        const Bytes file = makeLongDump(d);
        EXPECT_TRUE(song.loadMemory(file.data(), static_cast<yms32>(file.size()))) << song.getLastError();
    }
    // Returns a reference into the live chip, so each call after a playFrame sees that frame's
    // effect.
    const SpecialVoice& voice(int v) const { return song.chip.specialVoices[v]; }
};

// Byte 0 of frame f is 10 + f, so reading register 0 tells which frame was played last: 12 means
// frame 2. The byte limits count to 246 distinct values.
std::vector<Frame14> numberedFrames(int count) {
    std::vector<Frame14> frames = quietFrames<14>(count);
    for (int f = 0; f < count; f++) frames[f][0] = static_cast<ymu8>(10 + f);
    return frames;
}

// Starts a one-byte drum on a separate chip and reads back the step, so the tests compare against
// the chip's own rounding instead of repeating its formula. The clock and output rate given here
// enter that result.
yms32 drumStepFor(yms32 frequency) {
    // The chip's own step for a digidrum of this frequency.
    ChipEmulator chip(2000000, 1, 44100);
    static const ymu8 byte = 128;
    chip.startDigidrum(0, &byte, 1, frequency);
    return static_cast<yms32>(chip.specialVoices[0].drumStep);
}

}  // namespace

TEST(RegisterFramePlayer, EndOfSongWithoutLoop) {
    SongPlayer song;
    const Bytes file = makeShortDump("YM3!", numberedFrames(3));
    ASSERT_TRUE(song.loadMemory(file.data(), static_cast<yms32>(file.size())));
    for (int f = 0; f < 3; f++) {
        playFrame(song);
        EXPECT_EQ(10 + f, song.chip.readRegister(0));
    }
    // No frame holds 99, so the 0 read after the next call has to come from the reset, not from a
    // left-over or replayed frame.
    song.chip.writeRegister(0, 99);
    // The fourth call finds no frame left: it sets ended and leaves currentFrame at 3, the frame
    // count.
    playFrame(song);
    EXPECT_TRUE(song.ended);
    EXPECT_EQ(3, framePlayerOf(song).currentFrame);
    EXPECT_EQ(0, song.chip.readRegister(0)) << "the chip is reset";
}

TEST(RegisterFramePlayer, LoopFrameAndOutOfRangeLoops) {
    struct Case {
        ymu32 loopFrame;
        // Index of the frame that the fourth call plays. A loop frame at or above the count of 3
        // falls back to 0, including 0xFFFFFFFF, which would be -1 if taken as signed.
        int replayed;
    } cases[] = {{1, 1}, {2, 2}, {3, 0}, {1000, 0}, {0xFFFFFFFFu, 0}};
    for (const Case& c : cases) {
        SongPlayer song;
        const Bytes file = makeShortDump("YM3b", numberedFrames(3), c.loopFrame);
        ASSERT_TRUE(song.loadMemory(file.data(), static_cast<yms32>(file.size())));
        song.setLoopMode(true);
        // Three calls use up the frames and the fourth wraps. With loop frame 2 it replays frame
        // 2, so register 0 reads 12 and currentFrame moves on to 3.
        for (int f = 0; f < 4; f++) playFrame(song);
        EXPECT_EQ(10 + c.replayed, song.chip.readRegister(0)) << c.loopFrame;
        EXPECT_EQ(c.replayed + 1, framePlayerOf(song).currentFrame) << c.loopFrame;
        EXPECT_FALSE(song.ended);
    }
}

TEST(RegisterFramePlayer, NegativeFrameIndexPlaysFrameZero) {
    SongPlayer song;
    const Bytes file = makeShortDump("YM3!", numberedFrames(3));
    ASSERT_TRUE(song.loadMemory(file.data(), static_cast<yms32>(file.size())));
    // The index must be brought to 0 before it is advanced: the test expects 1 afterwards, not -4.
    framePlayerOf(song).currentFrame = -5;
    playFrame(song);
    EXPECT_EQ(10, song.chip.readRegister(0));
    EXPECT_EQ(1, framePlayerOf(song).currentFrame);
}

TEST(RegisterFramePlayer, EnvelopeShapeByteRestartsOrLeavesTheEnvelope) {
    std::vector<Frame14> frames = quietFrames<14>(2);
    frames[0][11] = 0x34;
    frames[0][12] = 0x12;
    frames[1][11] = 0x56;
    frames[1][13] = 0x0E;
    SongPlayer song;
    const Bytes file = makeShortDump("YM3!", frames);
    ASSERT_TRUE(song.loadMemory(file.data(), static_cast<yms32>(file.size())));
    // A marker position: writing register 13 restarts the envelope at 0, so an unchanged 12345
    // shows that the shape was not written. playFrame itself does not advance the envelope.
    song.chip.envelopePosition = 12345;
    playFrame(song);
    EXPECT_EQ(12345u, song.chip.envelopePosition) << "0xFF leaves register 13 unwritten";
    EXPECT_EQ(0x34, song.chip.readRegister(11));
    EXPECT_EQ(0x12, song.chip.readRegister(12));
    playFrame(song);
    EXPECT_EQ(0u, song.chip.envelopePosition);
    EXPECT_EQ(0x0E, song.chip.readRegister(13));
}

TEST(RegisterFramePlayer, Ym2EnvelopeAndBuiltinDrums) {
    std::vector<Frame14> frames = quietFrames<14>(5);
    frames[0][11] = 0x77;
    frames[0][12] = 0x20;
    frames[0][13] = 0x00;  // envelope set-up: 11 = byte 11, 12 = 0, 13 = 10
    frames[1][7] = 0x38;
    // Bit 7 requests a drum and the lower seven bits number it: 0x85 gives 5, and 0xA8 below gives
    // 40. Byte 12 then serves as the timer count.
    frames[1][10] = 0x85;  // drum 5
    frames[1][12] = 0x20;  // 2457600 / 32 = 76800 Hz
    frames[2][10] = 0xA8;  // drum 40: none, yet the mixer bits are forced
    frames[2][12] = 0x20;
    frames[3][10] = 0x83;  // timer count 0: no drum
    frames[4][11] = 0x99;  // 0xFF: envelope registers untouched
    SongPlayer song;
    const Bytes file = makeShortDump("YM2!", frames);
    ASSERT_TRUE(song.loadMemory(file.data(), static_cast<yms32>(file.size())));
    // A reference to the third voice, which plays the drums here; it follows the chip's state
    // through all five frames.
    const SpecialVoice& c = song.chip.specialVoices[2];

    playFrame(song);
    EXPECT_EQ(0x77, song.chip.readRegister(11));
    EXPECT_EQ(0, song.chip.readRegister(12));
    EXPECT_EQ(10, song.chip.readRegister(13));
    EXPECT_EQ(0, c.drumOn);

    playFrame(song);
    // 0x24 sets bits 2 and 5, turning off tone and noise of the third voice, so 0x38 becomes 0x3C.
    EXPECT_EQ(0x38 | 0x24, song.chip.readRegister(7));
    ASSERT_EQ(1, c.drumOn);
    EXPECT_EQ(builtinDrumSet[5].data, c.drumData);
    EXPECT_EQ(builtinDrumSet[5].size, c.drumSize);
    EXPECT_EQ(drumStepFor(76800), static_cast<yms32>(c.drumStep));
    EXPECT_EQ(0, song.chip.readRegister(12)) << "frame 1 leaves the envelope registers alone";

    // Stops drum 5 by hand, since it would otherwise still be on and hide whether frames 2 and 3
    // start one.
    song.chip.specialVoices[2].drumOn = 0;
    playFrame(song);
    EXPECT_EQ(0x24, song.chip.readRegister(7));
    EXPECT_EQ(0, c.drumOn);
    playFrame(song);
    EXPECT_EQ(0x24, song.chip.readRegister(7));
    EXPECT_EQ(0, c.drumOn);
    playFrame(song);
    EXPECT_EQ(0x77, song.chip.readRegister(11)) << "byte 13 = 0xFF writes none of 11..13";
}

TEST(RegisterFramePlayer, Ym5SidAndDigidrum) {
    std::vector<Frame16> frames = quietFrames<16>(3);
    // Bits 4-5 hold the voice plus one, with 0 meaning no effect: 0x20 gives 2, hence voice 1. The
    // SID takes its volume from that voice's own volume byte, 8 + 1 = 9.
    frames[0][1] = 0x20;  // SID on voice 1
    frames[0][6] = 0x20;  // predivisor index 1: 4
    frames[0][14] = 100;  // 2457600 / 400 = 6144 Hz
    frames[0][9] = 0x0C;  // volume 12
    frames[1][3] = 0x10;  // digidrum on voice 0
    // Byte 8 does double duty: its top three bits pick the predivisor for the drum timer, and its
    // low five bits are the sample number because voice 0 is the target. 2457600 / (200 * 2) =
    // 6144 Hz.
    frames[1][8] = 0xE0 | 1;  // predivisor 200, sample 1
    frames[1][15] = 2;        // 6144 Hz
    frames[2][3] = 0x30;  // digidrum on voice 2 ...
    frames[2][10] = 2;    // ... sample 2 == drum count: nothing
    frames[2][8] = 0xE0;
    frames[2][15] = 2;
    // Two drums make 0 and 1 the valid sample numbers; the last argument selects the format in
    // which byte 1 means SID and byte 3 means digidrum.
    Ym6Song s(frames, {{1, 2}, {3, 4, 5}}, false);
    playFrame(s.song);
    EXPECT_EQ(1, s.voice(1).sidOn);
    EXPECT_EQ(12, s.voice(1).sidVolume);
    EXPECT_EQ(SID_BASE_STEP * 6144, s.voice(1).sidStep);
    EXPECT_EQ(0, s.voice(0).sidOn);

    playFrame(s.song);
    EXPECT_EQ(0, s.voice(1).sidOn) << "SID lasts one frame unless restarted";
    ASSERT_EQ(1, s.voice(0).drumOn);
    EXPECT_EQ(s.song.song.samples[1].data, s.voice(0).drumData);
    EXPECT_EQ(3u, s.voice(0).drumSize);
    EXPECT_EQ(drumStepFor(6144), static_cast<yms32>(s.voice(0).drumStep));

    playFrame(s.song);
    EXPECT_EQ(0, s.voice(2).drumOn);
}

TEST(RegisterFramePlayer, Ym6EffectSlots) {
    std::vector<Frame16> frames = quietFrames<16>(6);
    // Frame 0: slot 1 digidrum on voice 0 at 6144 Hz, sample byte 8 & 0x1F = 1.
    frames[0][1] = 0x50;
    frames[0][6] = 0xE0;
    frames[0][14] = 2;
    frames[0][8] = 0x01;
    // Frame 1: slot 1 sinus SID (starts nothing), slot 2 sync buzzer at 1600 Hz.
    frames[1][1] = 0xB0;
    frames[1][6] = 0x20;
    frames[1][14] = 10;
    frames[1][3] = 0xF0;
    // Predivisor index 3 is 16, and 2457600 / (16 * 96) = 1600 Hz.
    frames[1][8] = 0x60;
    frames[1][15] = 96;
    // Frame 2: both slots SID on voice 2; slot 2 wins.
    frames[2][1] = 0x30;
    frames[2][6] = 0x20;
    frames[2][14] = 100;  // 6144 Hz
    frames[2][3] = 0x30;
    frames[2][8] = 0x20;
    frames[2][15] = 200;  // 3072 Hz
    // Voice 2's volume byte, shared by both slots, so the step is what shows which slot took
    // effect.
    frames[2][10] = 0x07;
    // Frame 3: bits 4-5 clear: empty slots whatever the rest says.
    frames[3][1] = 0xC0;
    frames[3][6] = 0xE0;
    frames[3][14] = 1;
    frames[3][3] = 0x80;
    frames[3][8] = 0xE0;
    frames[3][15] = 1;
    // Frame 4: timer count 0 starts nothing.
    frames[4][1] = 0x10;
    frames[4][6] = 0x20;
    // Frame 5: digidrum with a sample number not below the drum count.
    frames[5][1] = 0x60;
    frames[5][6] = 0x20;
    frames[5][14] = 1;
    frames[5][9] = 5;
    Ym6Song s(frames, {{9}, {1, 2, 3, 4}});

    playFrame(s.song);
    ASSERT_EQ(1, s.voice(0).drumOn);
    EXPECT_EQ(s.song.song.samples[1].data, s.voice(0).drumData);
    EXPECT_EQ(drumStepFor(6144), static_cast<yms32>(s.voice(0).drumStep));

    playFrame(s.song);
    EXPECT_EQ(1, s.voice(0).drumOn) << "a digidrum plays on across frames";
    EXPECT_EQ(0, s.voice(0).sidOn) << "sinus SID starts nothing";
    EXPECT_NE(0, s.song.chip.syncBuzzerStep);
    EXPECT_EQ(SID_BASE_STEP * 1600, s.song.chip.syncBuzzerStep);

    playFrame(s.song);
    EXPECT_EQ(0, s.song.chip.syncBuzzerStep) << "the buzzer lasts one frame unless restarted";
    EXPECT_EQ(1, s.voice(2).sidOn);
    // Slot 2 is 2457600 / (4 * 200) = 3072 Hz; slot 1's 6144 Hz would give twice this step.
    EXPECT_EQ(SID_BASE_STEP * 3072, s.voice(2).sidStep);
    EXPECT_EQ(7, s.voice(2).sidVolume);

    playFrame(s.song);
    for (int v = 0; v < 3; v++) EXPECT_EQ(0, s.voice(v).sidOn) << v;
    EXPECT_EQ(0, s.song.chip.syncBuzzerStep);

    playFrame(s.song);
    EXPECT_EQ(0, s.voice(0).sidOn);

    s.song.chip.specialVoices[1].drumOn = 0;
    playFrame(s.song);
    EXPECT_EQ(0, s.voice(1).drumOn);
}
