// The .ay engine through the handle: hand-built files whose Z80 code writes
// the AY and the beeper at known T-states, checked at the samples they must
// reach; durations and the fade, tracks, seeking, loop mode, faults, the
// machine the ports choose, and the stereo panning.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AyBuilding.h"
#include "ChipEmulator.h"
#include "ZxBeeper.h"
#include "songHandle.h"

namespace {

using aybuild::Bytes;
// The sample rate these tests assume throughout: every conversion from T-states or milliseconds to
// sample numbers rests on it, so 44,100 samples stand for one second.
const uint64_t RATE = 44100;
const uint64_t SPECTRUM_CLOCK = 3546900;  // AY.md 3.1
const uint64_t CPC_CLOCK = 4000000;       // AY.md 3.2
// 44,100 / 50 comes out whole, so a length in frames turns into an exact sample number: 150 frames
// end at sample 132,300.
const int32_t SAMPLES_PER_FRAME = 882;    // 1/50 s

// Owns one song for the length of a test. A copy would destroy the same song twice, so the helpers
// take it by reference.
struct Handle {
    SongHandle song = songCreate();
    ~Handle() { songDestroy(song); }
};

// The first sample whose start T-state is above t.
uint64_t sampleAfter(uint64_t clock, uint64_t t) { return ((t + 1) * RATE + clock - 1) / clock; }

// Puts init at 8000h and an optional interrupt routine at 8800h, which leaves init 2,048 bytes
// before the two blocks would overlap. A lengthFrames of 0 means an unknown length: the song then
// has no duration and does not end by itself.
aybuild::File oneSong(const Bytes& init, const Bytes& interrupt = {}, uint16_t lengthFrames = 0,
                      uint16_t fadeFrames = 0) {
    aybuild::Song song;
    song.lengthFrames = lengthFrames;
    song.fadeFrames = fadeFrames;
    song.blocks.push_back({0x8000, init});
    if (!interrupt.empty()) {
        song.interrupt = 0x8800;
        song.blocks.push_back({0x8800, interrupt});
    }
    aybuild::File file;
    file.songs.push_back(song);
    return file;
}

// A failed ASSERT leaves this helper alone, not the test that called it; the test runs on with
// nothing loaded, and the message printed here gives the cause.
void load(Handle& h, const aybuild::File& file) {
    const Bytes bytes = aybuild::build(file);
    ASSERT_EQ(songLoadMemory(h.song, bytes.data(), int32_t(bytes.size())), 1) << songGetLastError(h.song);
}

// The value put in result is that of the last songRender call alone. A test that expects 0 must
// therefore render far enough past the end for the last piece to see it.
std::vector<int16_t> renderMono(Handle& h, int32_t count, int32_t* result = nullptr) {
    std::vector<int16_t> out(size_t(count) + 1, 0);
    // In odd pieces, so that runs end inside frames and writes.
    int32_t done = 0, last = 1;
    while (done < count) {
        const int32_t piece = count - done < 3001 ? count - done : 3001;
        last = songRender(h.song, out.data() + done, piece);
        done += piece;
    }
    out.resize(size_t(count));
    if (result) *result = last;
    return out;
}

// Counts in frames of two interleaved samples, left then right, hence the factor 2 on the buffer
// size and on the write offset but not on the piece handed to songRenderStereo.
std::vector<int16_t> renderStereo(Handle& h, int32_t frames) {
    std::vector<int16_t> out(2 * size_t(frames));
    for (int32_t done = 0; done < frames;) {
        const int32_t piece = frames - done < 2999 ? frames - done : 2999;
        songRenderStereo(h.song, out.data() + 2 * done, piece);
        done += piece;
    }
    return out;
}

// Returns -1 for complete silence, which can't match a real sample number, so a missing sound
// fails a comparison instead of passing as sample 0.
int32_t firstNonZero(const std::vector<int16_t>& samples) {
    for (size_t i = 0; i < samples.size(); i++)
        if (samples[i] != 0) return int32_t(i);
    return -1;
}

// The range is half open and cut at the end of the samples. A range wholly outside them gives 0,
// which reads as silence, so tests that expect silence must render enough.
int32_t peak(const std::vector<int16_t>& samples, size_t from, size_t to) {
    int32_t most = 0;
    for (size_t i = from; i < to && i < samples.size(); i++) most = std::max(most, abs(int32_t(samples[i])));
    return most;
}

// Takes up to 100,000 logged writes and trims the buffer to the number returned. The tests call it
// after rendering, since the log fills as the Z80 runs.
std::vector<SongRegisterWrite> takeAll(Handle& h) {
    std::vector<SongRegisterWrite> all(100000);
    all.resize(size_t(songTakeWrites(h.song, all.data(), int32_t(all.size()))));
    return all;
}

// Init: the mixer all off, a delay, then channel A's level to 15: a step
// from silence at a T-state the test knows.
TEST(AyPlayer, AWriteSoundsFromTheSampleItsTstateFallsOn) {
    // At about 26 T-states a loop, the delays run from under one sample to nearly half a second
    // (65,000 loops are about 1.69 M T-states), so a rounding slip that grows with time would show
    // as well as one at the start.
    for (uint16_t loops : {uint16_t(1), uint16_t(3000), uint16_t(40000), uint16_t(65000)}) {
        // With tone and noise off, an AY channel's output stays high and its level is heard
        // directly. The later level write is then a single clean step, with no waiting for a
        // tone's next edge.
        Bytes init = aybuild::ayWrite(7, 0x3F);
        aybuild::append(init, aybuild::delay(loops));
        aybuild::append(init, aybuild::ayWrite(8, 15));
        init.push_back(aybuild::RET);
        Handle h;
        load(h, oneSong(init));
        songTraceWrites(h.song, 1);
        // The moment of the second write's data OUT: init's start, the whole first write, the
        // delay, then the offset of the OUT inside the second write.
        const uint64_t tstate = aybuild::INIT_START_TSTATE + aybuild::AY_WRITE_TSTATES +
                                aybuild::delayTstates(loops) + aybuild::AY_WRITE_DATA_AT;
        const std::vector<int16_t> out = renderMono(h, int32_t(sampleAfter(SPECTRUM_CLOCK, tstate)) + 100);
        // A sample lasts about 80.43 T-states, and a write shows from the first sample that starts
        // after it. A write at T-state 100 falls inside sample 1, which starts at 80, and so is
        // heard from sample 2, which starts at 160.
        EXPECT_EQ(firstNonZero(out), int32_t(sampleAfter(SPECTRUM_CLOCK, tstate))) << loops << " loops";
        // The trace counts the Z80's T-states from the start of init.
        const std::vector<SongRegisterWrite> writes = takeAll(h);
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].cycle, aybuild::INIT_START_TSTATE + aybuild::AY_WRITE_DATA_AT);
        EXPECT_EQ(writes[0].reg, 7);
        EXPECT_EQ(writes[0].value, 0x3F);
        EXPECT_EQ(writes[1].cycle, tstate);
        EXPECT_EQ(writes[1].reg, 8);
        EXPECT_EQ(writes[1].value, 15);
    }
}

TEST(AyPlayer, TheHandleNamesTheKindTracksAndMachine) {
    aybuild::File file = oneSong(aybuild::toneInit(1, 100), {}, 150, 50);
    file.author = "Caf\xE9 Author";
    file.misc = "Game (c) 1987";
    file.songs[0].name = "First";
    aybuild::Song second = file.songs[0];
    second.name = "Second";
    // The copied fade of 50 frames stays, yet the duration must be 0: a fade without a length does
    // not make a duration.
    second.lengthFrames = 0;
    file.songs.push_back(second);
    // The file counts songs from 0 and the handle counts tracks from 1, so 1 here is track 2
    // below.
    file.firstSong = 1;
    Handle h;
    load(h, file);
    EXPECT_STREQ(songGetMetadata(h.song, "type"), "ZX AY");
    EXPECT_STREQ(songGetMetadata(h.song, "machine"), "ZX Spectrum 128");
    EXPECT_STREQ(songGetMetadata(h.song, "author"), "Caf\xE9 Author") << "the file's bytes, Latin-1";
    EXPECT_STREQ(songGetMetadata(h.song, "comment"), "Game (c) 1987");
    EXPECT_EQ(songGetTrackCount(h.song), 2);
    EXPECT_EQ(songGetTrack(h.song), 2) << "the file's default song";
    EXPECT_EQ(songGetTrackDurationMs(h.song, 1), 4000u) << "length + fade";
    EXPECT_EQ(songGetTrackDurationMs(h.song, 2), 0u) << "unknown";
    EXPECT_EQ(songCanSeek(h.song), 1);
}

TEST(AyPlayer, EachTrackRunsItsOwnSong) {
    aybuild::File file;
    // The periods are 40 apart so that the check can work out the expected one from the track
    // number: track 3 gives 50 + 40 x 2 = 130.
    for (uint8_t period : {uint8_t(50), uint8_t(90), uint8_t(130)}) {
        aybuild::Song song;
        song.init = uint16_t(0x8000 + period);  // a different Init per song
        song.blocks.push_back({song.init, aybuild::toneInit(1, period)});
        file.songs.push_back(song);
    }
    Handle h;
    load(h, file);
    songTraceWrites(h.song, 1);
    // Out of order, so that the selection goes both backward and forward. The trace was switched
    // on once before the loop and must survive each select; takeAll empties the log, so writes[0]
    // belongs to the track just chosen.
    for (int32_t track : {3, 1, 2}) {
        ASSERT_EQ(songSelectTrack(h.song, track), 1);
        renderMono(h, 1000);
        const std::vector<SongRegisterWrite> writes = takeAll(h);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes[0].reg, 0);
        EXPECT_EQ(writes[0].value, 50 + 40 * (track - 1)) << "track " << track;
    }
    // Tracks run from 1 to 3 here, so the numbers just outside both ends must be refused.
    EXPECT_EQ(songSelectTrack(h.song, 4), 0);
    EXPECT_EQ(songSelectTrack(h.song, 0), 0);
}

TEST(AyPlayer, TheSongEndsAfterItsLengthAndFadesOverTheFadeFrames) {
    const uint16_t length = 100, fade = 50;
    const aybuild::File file = oneSong(aybuild::toneInit(1, 60), {}, length, fade);
    Handle stopping, looping;
    load(stopping, file);
    load(looping, file);
    // The looping handle plays the same tune without end or fade and so supplies the unfaded
    // samples that the other handle is measured against.
    songSetLoopMode(looping.song, 1);
    const int32_t end = (length + fade) * SAMPLES_PER_FRAME, fadeStart = length * SAMPLES_PER_FRAME;
    int32_t result = 1;
    const std::vector<int16_t> faded = renderMono(stopping, end + 5000, &result);
    const std::vector<int16_t> plain = renderMono(looping, end + 5000);
    EXPECT_EQ(result, 0) << "ended";
    for (int32_t i = 0; i < end + 5000; i++) {
        // Full level before the fade, then a straight line down to 0. The fade runs from sample
        // 88,200 to 132,300: at 110,250 the factor is 22,050 / 44,100, half the plain sample. The
        // product is divided last and truncates toward zero, and the comparison is exact, so the
        // engine must round the same way.
        int32_t expected = 0;
        if (i < fadeStart) expected = plain[size_t(i)];
        else if (i < end) expected = int32_t(int64_t(plain[size_t(i)]) * (end - i) / (end - fadeStart));
        ASSERT_EQ(faded[size_t(i)], expected) << "sample " << i;
    }
    EXPECT_GT(peak(plain, size_t(end), size_t(end + 5000)), 1000) << "loop mode plays on";
    EXPECT_GT(peak(faded, size_t(fadeStart) - 2000, size_t(fadeStart)), 1000);
}

TEST(AyPlayer, AnUnknownLengthNeverEndsByItself) {
    Handle h;
    load(h, oneSong(aybuild::toneInit(1, 60)));
    int32_t result = 0;
    const std::vector<int16_t> out = renderMono(h, 30 * 44100, &result);
    EXPECT_EQ(result, 1);
    EXPECT_GT(peak(out, out.size() - 1000, out.size()), 1000);
}

// An interrupt routine changing the tone every frame, so that any slip of
// a seek shows.
aybuild::File changingTune() { return oneSong(aybuild::toneInit(3, 40), aybuild::countingInterrupt(0), 500); }

TEST(AyPlayer, SeekingForwardAndBackGivesTheUnbrokenRunsSamples) {
    const aybuild::File file = changingTune();
    for (bool stereo : {false, true}) {
        Handle unbroken, seeking;
        load(unbroken, file);
        load(seeking, file);
        const int32_t channels = stereo ? 2 : 1;
        auto render = [&](Handle& h, int32_t n) { return stereo ? renderStereo(h, n) : renderMono(h, n); };
        const std::vector<int16_t> whole = render(unbroken, 5 * 44100);
        if (stereo) renderStereo(seeking, 10);  // the stereo chips start with the track
        // 2,000 ms is sample frame 88,200, which is why the comparison starts at 2 x 44,100, times
        // the channel count for interleaved stereo.
        songSeek(seeking.song, 2000);
        EXPECT_EQ(songGetPosition(seeking.song), 2000u);
        const std::vector<int16_t> ahead = render(seeking, 44100);
        EXPECT_TRUE(std::equal(ahead.begin(), ahead.end(), whole.begin() + 2 * 44100 * channels)) << "forward";
        // The handle has played on to 3 s by now, so this goes backward. Matching samples need the
        // Z80, the chip and the filters to be in the state that an unbroken run has at 1 s.
        songSeek(seeking.song, 1000);
        EXPECT_EQ(songGetPosition(seeking.song), 1000u);
        const std::vector<int16_t> back = render(seeking, 44100);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), whole.begin() + 44100 * channels)) << "back";
    }
    // Past the duration: the start.
    Handle h;
    load(h, file);
    // The tune lasts 500 frames, or 10 s; this is one millisecond more.
    songSeek(h.song, 10 * 1000 + 1);
    EXPECT_EQ(songGetPosition(h.song), 0u);
}

TEST(AyPlayer, RenderingInOtherPiecesGivesTheSameSamples) {
    Handle a, b;
    load(a, changingTune());
    load(b, changingTune());
    const std::vector<int16_t> whole = renderMono(a, 100000);
    std::vector<int16_t> pieces(100000);
    int32_t done = 0;
    // The pieces grow as 1, 4, 13, 40 and so on up to 29,524, and the last is cut to the 55,719
    // samples left. That covers calls much shorter than a frame as well as calls spanning many.
    for (int32_t piece = 1; done < 100000; piece = piece * 3 + 1) {
        const int32_t n = std::min(piece, 100000 - done);
        songRender(b.song, pieces.data() + done, n);
        done += n;
    }
    EXPECT_EQ(whole, pieces);
}

TEST(AyPlayer, AHaltWithInterruptsOffEndsTheSong) {
    Bytes init = aybuild::ayWrite(7, 0x3E);
    aybuild::append(init, aybuild::ayWrite(0, 80));
    aybuild::append(init, aybuild::ayWrite(8, 15));
    aybuild::append(init, aybuild::delay(60000));
    aybuild::append(init, aybuild::stop());
    Handle h;
    load(h, oneSong(init));
    // Loop mode rules out an end by duration, so the 0 returned below can come from the stop
    // alone.
    songSetLoopMode(h.song, 1);
    int32_t result = 1;
    const std::vector<int16_t> out = renderMono(h, 44100, &result);
    EXPECT_EQ(result, 0);
    // rfind with position 0 tests for a prefix. The rest of the address is left open because it
    // depends on the length of the code before the HALT.
    EXPECT_EQ(std::string(songGetLastError(h.song)).rfind("the tune stopped: HALT with interrupts disabled at 80", 0), 0u)
        << "loop mode cannot go on past the stop, and says why: " << songGetLastError(h.song);
    // The stop comes after the delay: 60,000 loops are about 0.44 s.
    const size_t stopAt = size_t(sampleAfter(SPECTRUM_CLOCK, 5 + 26ull * 60000));
    EXPECT_GT(peak(out, stopAt - 2000, stopAt - 100), 1000);
    // The margin covers the three register writes that stopAt leaves out and the 512 samples that
    // the DC filter needs to forget the last level.
    EXPECT_EQ(peak(out, stopAt + 2000, out.size()), 0);
}

TEST(AyPlayer, ASilentInitThatNeverReturnsEndsWithItsFault) {
    Handle h;
    load(h, oneSong(aybuild::spin()));
    songSetLoopMode(h.song, 1);
    int32_t result = 1;
    // Eleven seconds take the last piece well past the 10 s limit, so its return value already
    // reflects the fault.
    renderMono(h, 11 * 44100, &result);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(songGetLastError(h.song), "Init ran 10 s without returning or making a sound (pc 8000h)");
}

TEST(AyPlayer, ATrackThatCannotStartEndsWithTheDecodersFault) {
    aybuild::File file = oneSong(aybuild::toneInit(1, 70));
    aybuild::Song empty;
    empty.name = "No blocks";
    file.songs.push_back(empty);
    Handle h;
    load(h, file);
    // Selecting a track that can't start still succeeds; the failure shows on rendering, as
    // silence, a return of 0 and the error text.
    ASSERT_EQ(songSelectTrack(h.song, 2), 1);
    int32_t result = 1;
    const std::vector<int16_t> out = renderMono(h, 4096, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(peak(out, 0, out.size()), 0);
    EXPECT_STREQ(songGetLastError(h.song), "AY song has no memory block");
    // The good track still plays.
    ASSERT_EQ(songSelectTrack(h.song, 1), 1);
    EXPECT_GT(peak(renderMono(h, 4096), 0, 4096), 1000);
}

TEST(AyPlayer, TheBeeperIsAveragedOverEachSamplesTstates) {
    const uint16_t loops = 20000;
    // Bit 4 is the speaker: up, held for about 6,465 samples, down, then an endless loop so that
    // nothing else moves the level.
    Bytes init = aybuild::ulaWrite(0x10);
    aybuild::append(init, aybuild::delay(loops));
    aybuild::append(init, aybuild::ulaWrite(0x00));
    aybuild::append(init, aybuild::spin());
    Handle h;
    load(h, oneSong(init));
    const uint64_t rise = aybuild::INIT_START_TSTATE + aybuild::ULA_WRITE_AT;
    const uint64_t fall = aybuild::INIT_START_TSTATE + aybuild::ULA_WRITE_TSTATES + aybuild::delayTstates(loops) +
                          aybuild::ULA_WRITE_AT;
    const std::vector<int16_t> out = renderMono(h, 44100);
    // The beeper's full swing is defined as a share, in thousandths, of an AY channel's top level,
    // so the expected height follows both tables when they are changed.
    const int32_t step = int32_t(int64_t(ayLevelTable[15]) * BEEPER_STEP_PER_MILLE_OF_AY_CHANNEL / 1000);
    // Sample n covers T-states [floor(n c / r), floor((n + 1) c / r)).
    auto start = [](uint64_t n) { return n * SPECTRUM_CLOCK / RATE; };
    const uint64_t riseSample = rise * RATE / SPECTRUM_CLOCK, fallSample = fall * RATE / SPECTRUM_CLOCK;
    for (uint64_t n = 0; n < riseSample; n++) ASSERT_EQ(out[n], 0) << n;
    // The share of the sample that lies after the rise. For a sample covering T-states 0 to 79, a
    // rise at 35 would give 45 / 80, about 0.56 of the step. Unlike an AY write, the beeper is
    // heard within the very sample it changes in.
    const double highPart = double(start(riseSample + 1) - rise) / double(start(riseSample + 1) - start(riseSample));
    // The output is AC coupled (the mean of the last 512 samples taken off),
    // so a level held n samples loses at most n / 512 of its step.
    const double filterLoss = step / 512.0 + 2;
    EXPECT_NEAR(out[riseSample], highPart * step, filterLoss) << "the first sample holds the part after the rise";
    EXPECT_NEAR(out[riseSample + 1], step, 2 * filterLoss);
    EXPECT_NEAR(out[riseSample + 100], step * (1 - 100 / 512.0), filterLoss);
    // At the fall the level drops by the step, in proportion within its sample.
    const double lowPart = double(start(fallSample + 1) - fall) / double(start(fallSample + 1) - start(fallSample));
    // By now the level has been held far longer than 512 samples, so the filter has pulled the
    // output back near 0 and the fall goes below it. Comparing with the sample just before
    // measures the drop without needing that resting value.
    EXPECT_NEAR(out[fallSample] - out[fallSample - 1], -lowPart * step, step / 512.0 + 3);
    EXPECT_NEAR(out[fallSample + 1] - out[fallSample - 1], -step, 2 * step / 512.0 + 3);
}

TEST(AyPlayer, TheCpcsPortsMoveTheSongToTheCpc) {
    // The PPI sequence: port A the register, port C latch, inactive, port A
    // the value, port C write, inactive (AY.md 3.2); register 7 then 8.
    auto psgWrite = [](uint8_t reg, uint8_t value) {
        // Loads B alone: the port's high byte picks port A (F4h) or port C (F6h), and C keeps
        // whatever it held. AFh is XOR A, which supplies the 0 for the inactive state between
        // steps.
        return Bytes{0x06, 0xF4, 0x3E, reg,  0xED, 0x79, 0x06, 0xF6, 0x3E, 0xC0, 0xED, 0x79, 0xAF, 0xED, 0x79,
                     0x06, 0xF4, 0x3E, value, 0xED, 0x79, 0x06, 0xF6, 0x3E, 0x80, 0xED, 0x79, 0xAF, 0xED, 0x79};
    };
    Bytes init = psgWrite(7, 0x3F);
    aybuild::append(init, aybuild::delay(50000));
    aybuild::append(init, psgWrite(8, 15));
    init.push_back(aybuild::RET);
    Handle h;
    load(h, oneSong(init));
    // Asked before any rendering, so the choice of machine has to be made by the time the load
    // returns.
    EXPECT_STREQ(songGetMetadata(h.song, "machine"), "Amstrad CPC");
    EXPECT_STREQ(songGetMetadata(h.song, "type"), "CPC AY");
    SongInfo info;
    songGetInfo(h.song, &info);
    EXPECT_STREQ(info.type, "CPC AY");
    songTraceWrites(h.song, 1);
    const std::vector<int16_t> out = renderMono(h, 44100);
    const std::vector<SongRegisterWrite> writes = takeAll(h);
    // The twelve port OUTs make two register writes; latching a register and going inactive must
    // not be logged.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].reg, 8);
    // Its time is the CPC's 4 MHz: about 1.3 M T-states of delay is 0.33 s there.
    EXPECT_EQ(firstNonZero(out), int32_t(sampleAfter(CPC_CLOCK, writes[1].cycle)));
    EXPECT_GT(writes[1].cycle, 26ull * 50000);
    EXPECT_LT(writes[1].cycle, 26ull * 50000 * 13 / 10) << "the Gate Array stretches instructions to whole microseconds";
}

TEST(AyPlayer, PanningPutsEachChannelWhereTheLayoutSays) {
    struct Case {
        const char* panning;
        uint8_t channels;  // which channels sound
        // Indexed by the sounding channel. Left and right add up to 2 for each channel, which is
        // why half the sum of the sides gives the mono mix.
        int32_t left[3], right[3];  // weights of the channel chips A, B, C (x2 = a side, x1 = centre)
    };
    const Case cases[] = {
        {"abc", 1, {2, 1, 0}, {0, 1, 2}}, {"abc", 2, {2, 1, 0}, {0, 1, 2}}, {"abc", 4, {2, 1, 0}, {0, 1, 2}},
        {"acb", 1, {2, 0, 1}, {0, 2, 1}}, {"acb", 2, {2, 0, 1}, {0, 2, 1}}, {"acb", 4, {2, 0, 1}, {0, 2, 1}},
    };
    for (const Case& c : cases) {
        Handle h, mono;
        ASSERT_EQ(songSetPanning(h.song, c.panning), 1);
        load(h, oneSong(aybuild::toneInit(c.channels, 70)));
        load(mono, oneSong(aybuild::toneInit(c.channels, 70)));
        // Turns the channel bit into an index: 1, 2 and 4 become 0, 1 and 2.
        const int channel = c.channels == 1 ? 0 : c.channels == 2 ? 1 : 2;
        const std::vector<int16_t> stereo = renderStereo(h, 20000);
        const std::vector<int16_t> single = renderMono(mono, 20000);
        // One channel sounds: each side is the mono sample times its weight.
        for (size_t i = 0; i < 20000; i++) {
            // Exact equality is possible because a lone channel is scaled by a whole number; with
            // several sounding, separate rounding in each chip calls for the tolerance used
            // further down.
            ASSERT_EQ(stereo[2 * i], c.left[channel] * single[i]) << c.panning << " channel " << channel << " @" << i;
            ASSERT_EQ(stereo[2 * i + 1], c.right[channel] * single[i]) << c.panning << " channel " << channel;
        }
    }
    // Mono: the mono mix on both sides; the three together: (left + right) / 2
    // is the mono mix but for the rounding of each chip's filters.
    Handle h, single;
    ASSERT_EQ(songSetPanning(h.song, "mono"), 1);
    load(h, oneSong(aybuild::toneInit(7, 70)));
    load(single, oneSong(aybuild::toneInit(7, 70)));
    const std::vector<int16_t> both = renderStereo(h, 20000);
    const std::vector<int16_t> mix = renderMono(single, 20000);
    for (size_t i = 0; i < 20000; i++) {
        ASSERT_EQ(both[2 * i], mix[i]);
        ASSERT_EQ(both[2 * i + 1], mix[i]);
    }
    // No panning is set here, so this part also relies on a new handle placing its channels apart
    // by default.
    Handle abc;
    load(abc, oneSong(aybuild::toneInit(7, 70)));
    const std::vector<int16_t> sides = renderStereo(abc, 20000);
    // Each chip's DC filter and low-pass round down, by under 4 a chip.
    for (size_t i = 0; i < 20000; i++) ASSERT_NEAR((sides[2 * i] + sides[2 * i + 1]) / 2.0, mix[i], 12) << i;
    EXPECT_NE(sides[2 * 5000], sides[2 * 5000 + 1]) << "the sides differ";
}

TEST(AyPlayer, ThePanningNameIsCheckedAndKeptAcrossLoads) {
    Handle h;
    // The names are matched exactly: capitals fail, and so does an order of the three letters that
    // is not one of the supported layouts.
    for (const char* bad : {"ABC", "", "bca", "stereo"}) EXPECT_EQ(songSetPanning(h.song, bad), 0) << bad;
    EXPECT_EQ(songSetPanning(h.song, nullptr), 0);
    EXPECT_EQ(songSetPanning(nullptr, "abc"), 0);
    ASSERT_EQ(songSetPanning(h.song, "acb"), 1);
    load(h, oneSong(aybuild::toneInit(2, 70)));
    // Loaded twice, so the panning has to outlive the replacement of one song by another, not just
    // the first load.
    load(h, oneSong(aybuild::toneInit(2, 70)));
    const std::vector<int16_t> stereo = renderStereo(h, 5000);
    int32_t left = 0, right = 0;
    for (size_t i = 0; i < 5000; i++) {
        left = std::max(left, abs(int32_t(stereo[2 * i])));
        right = std::max(right, abs(int32_t(stereo[2 * i + 1])));
    }
    EXPECT_EQ(left, 0) << "B sounds on the right alone with ACB";
    EXPECT_GT(right, 1000);
}

TEST(AyPlayer, OtherKindsKeepTheYmChip) {
    // An .ay song makes the chip an AY; the next register dump gets its YM back.
    const Bytes ay = aybuild::build(oneSong(aybuild::toneInit(1, 70)));
    Handle h;
    ASSERT_EQ(songLoadMemory(h.song, ay.data(), int32_t(ay.size())), 1);
    // Rendering makes the AY song actually run, so that any chip or filter state it leaves behind
    // could reach the next song.
    renderMono(h, 1000);
    const std::string demo = std::string(CHIPTOON_SOURCE_DIR) + "/songs/chiptoon-demo.ym";
    Handle fresh;
    ASSERT_EQ(songLoadFile(h.song, demo.c_str()), 1);
    ASSERT_EQ(songLoadFile(fresh.song, demo.c_str()), 1);
    // The reference handle never held an .ay song, so any leftover level table, panning or filter
    // history that alters the sound would show as a difference.
    EXPECT_EQ(renderMono(h, 50000), renderMono(fresh, 50000));
}

}  // namespace
