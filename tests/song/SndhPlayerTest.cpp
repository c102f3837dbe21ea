// The SNDH engine on synthetic tunes assembled at test time: the replay
// timers, a tune's own Timer A interrupt, durations, tracks, an ICE-packed
// file, seeking, each fault, the register-write trace cycle by cycle, and
// the samples against the chip's one-sample reference.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "IcePacking.h"
#include "SndhPlayer.h"
#include "SndhTunes.h"
#include "SongPlayerAccess.h"
#include "TestSongs.h"
#include "mfpTimerClock.h"

using sndhbuilding::Bytes;
using sndhbuilding::SndhBuilder;
using sndhtunes::takeAll;
using sndhtunes::writesOf;

namespace {

const ymu64 CPU_CLOCK = 8021247;
const ymu64 OUTPUT_RATE = 44100;
const ymu64 VBL_PERIOD = 160256;
// The mixer register as TOS leaves it: both ports output, every tone and noise on.
const ymu8 TOS_MIXER = 0xC0;

// INIT writes the track number (d0) to register 8; PLAY counts its calls
// and writes the count twice to register 0.
const char PLAIN_TUNE[] = R"(
init:   move.b  #8,0xffff8800.w
        move.b  %d0,0xffff8802.w
        rts
exit:   rts
play:   lea     counter(%pc),%a0
        addq.b  #1,(%a0)
        move.b  #0,0xffff8800.w
        move.b  (%a0),0xffff8802.w
        move.b  (%a0),0xffff8802.w
        rts
counter: dc.w 0
)";

// Cycles from the start of INIT to its write of d0, on the ST's bus (RAM
// cycles on the 4-clock grid, the YM's 4 once per instruction): the 68000
// fills its prefetch queue (12: the second fetch waits 2), takes the entry
// table's bra.w (12: its fetches wait 2), the select (move.b #imm,abs.w: 20)
// and the data move's address word (4) and YM wait (4).
const ymu64 INIT_WRITE_CYCLE = 12 + 12 + 20 + 4 + 4;
// PLAY's two data writes, move.b (a0),abs.w of 20 cycles each (16 and the YM's 4).
const ymu64 PLAY_WRITE_SPACING = 20;

void loadOrFail(SongPlayer& song, const Bytes& file) {
    ASSERT_TRUE(song.loadMemory(file.data(), yms32(file.size()))) << song.getLastError();
}

// Renders seconds of the song in blocks of 1000 samples; the samples rendered.
std::vector<ymsample> renderSeconds(SongPlayer& song, double seconds) {
    std::vector<ymsample> all;
    const size_t total = size_t(seconds * double(OUTPUT_RATE));
    std::vector<ymsample> block(1000);
    while (all.size() < total) {
        const size_t count = std::min(block.size(), total - all.size());
        song.render(block.data(), yms32(count));
        all.insert(all.end(), block.begin(), block.begin() + long(count));
    }
    return all;
}

// How the calls of a periodic source sit against an exact period: each
// call's offset from k x period. A source at its exact period keeps the
// offsets within a few cycles, however many calls; a call that arrives
// while another interrupt's handler runs (the VBL's, the OS's tick) is
// late by that handler's time, never early.
struct Offsets {
    double spread;      // largest offset - smallest
    double onTimeShare; // share of calls within `tolerance` cycles of the smallest
};
// tolerance: what an interrupt waits for the instruction it arrives in
// (none while the CPU idles in STOP).
Offsets offsetsOf(const std::vector<SongRegisterWrite>& calls, double period, double tolerance) {
    std::vector<double> offsets;
    for (size_t k = 0; k < calls.size(); k++)
        offsets.push_back(double(calls[k].cycle - calls[0].cycle) - double(k) * period);
    const double low = *std::min_element(offsets.begin(), offsets.end());
    const double high = *std::max_element(offsets.begin(), offsets.end());
    size_t onTime = 0;
    for (double o : offsets) onTime += o - low <= tolerance;
    return {high - low, double(onTime) / double(offsets.size())};
}

// The longest a handler of the OS delays another interrupt here, in cycles.
const double LONGEST_OS_HANDLER = 150;

TEST(SndhClock, SampleStartsAndWriteLandingsAreExact) {
    // Against the plain products, near 0, across a second and far into a
    // long song (2^40 cycles: 38 hours).
    const ymu64 starts[] = {0, 1, 44099, 44100, 44101, 1234567, 88200ull * 1000, 220000000000ull};
    for (ymu64 first : starts) {
        for (ymu64 n = first; n < first + 300; n++) {
            const unsigned __int128 product = (unsigned __int128)n * CPU_CLOCK;
            ASSERT_EQ(ymu64(product / OUTPUT_RATE), sampleStartCycle(n)) << n;
        }
    }
    const ymu64 cycles[] = {0, 1, 180, 181, 182, 8021246, 8021247, 8021248, 1ull << 40};
    for (ymu64 first : cycles) {
        for (ymu64 c = first; c < first + 400; c++) {
            const ymu64 n = sampleAfterCycle(c);
            // The first sample whose start lies after the write.
            ASSERT_GT(sampleStartCycle(n), c) << c;
            ASSERT_TRUE(n == 0 || sampleStartCycle(n - 1) <= c) << c;
        }
    }
}

struct TimerCase {
    const char* name;
    SndhBuilder header;
    double periodCycles;  // between PLAY calls
    double entryJitter;   // how late the ST's bus makes an entry from STOP
};

// The ST's interrupt entry after STOP (ATARI-ST.md §11): an MFP entry's
// first push waits up to 3 cycles for the RAM grid; the VBL's acknowledge
// also waits for the E clock, which moves the entry by 0, 4 or 8 cycles.
const double MFP_ENTRY_JITTER = 3, VBL_ENTRY_JITTER = 8;

// A rate made by an MFP timer: prescaler x data x every-k timer clocks.
double mfpPeriod(ymu32 prescaler, ymu32 data, ymu32 every) {
    return double(prescaler) * data * every * double(CPU_CLOCK) / double(MFP_CLOCK);
}

TEST(SndhReplay, EachTimerCallsPlayAtItsRateAndEachWriteAtItsCycle) {
    const TimerCase cases[] = {
        {"TC50", SndhBuilder().number("TC", 50).end(), mfpPeriod(64, 192, 4), MFP_ENTRY_JITTER},
        {"TC200", SndhBuilder().number("TC", 200).end(), mfpPeriod(64, 192, 1), MFP_ENTRY_JITTER},
        {"TC60", SndhBuilder().number("TC", 60).end(), mfpPeriod(64, 160, 4), MFP_ENTRY_JITTER},
        {"!V50", SndhBuilder().number("!V", 50).end(), double(VBL_PERIOD), VBL_ENTRY_JITTER},
        {"TA50", SndhBuilder().number("TA", 50).end(), mfpPeriod(64, 192, 4), MFP_ENTRY_JITTER},
        {"TB100", SndhBuilder().number("TB", 100).end(), mfpPeriod(64, 192, 2), MFP_ENTRY_JITTER},
        {"TD200", SndhBuilder().number("TD", 200).end(), mfpPeriod(64, 192, 1), MFP_ENTRY_JITTER},
        {"no timer tag: Timer C at 50 Hz", SndhBuilder().text("TITL", "x").end(), mfpPeriod(64, 192, 4),
         MFP_ENTRY_JITTER},
    };
    for (const TimerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file;
        BUILD_TUNE_OR_SKIP(c.header, PLAIN_TUNE, file);
        SongPlayer song;
        loadOrFail(song, file);
        song.traceWrites(true);
        renderSeconds(song, 2.0);
        const std::vector<SongRegisterWrite> writes = takeAll(song);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(INIT_WRITE_CYCLE, writes[0].cycle);
        EXPECT_EQ(8, writes[0].reg);
        EXPECT_EQ(1, writes[0].value) << "INIT gets the default track in d0";

        const std::vector<SongRegisterWrite> play = writesOf(writes, 0);
        ASSERT_GE(play.size(), 2 * size_t(2 * CPU_CLOCK / c.periodCycles) - 2);
        std::vector<SongRegisterWrite> calls;
        for (size_t i = 0; i + 1 < play.size(); i += 2) {
            // Each call writes its number, twice, 20 cycles apart.
            EXPECT_EQ(PLAY_WRITE_SPACING, play[i + 1].cycle - play[i].cycle) << i;
            EXPECT_EQ(ymu8(i / 2 + 1), play[i].value) << i;
            EXPECT_EQ(play[i].value, play[i + 1].value) << i;
            calls.push_back(play[i]);
        }
        // The exact period (the timer clock and the CPU's are unrelated, so
        // single intervals round): nearly every call on time, none drifting.
        // Between the calls the CPU idles: a tick is taken at its cycle.
        const Offsets offsets = offsetsOf(calls, c.periodCycles, 2.0 + c.entryJitter);
        EXPECT_LE(offsets.spread, LONGEST_OS_HANDLER);
        EXPECT_GE(offsets.onTimeShare, 0.9);
        // The calls go on for the whole render: a period too long or short
        // shows here even when the first intervals look right.
        EXPECT_NEAR(double(calls.size()), (2.0 * CPU_CLOCK - double(calls[0].cycle)) / c.periodCycles, 1.0);
    }
}

// INIT installs a Timer A interrupt at 9600 Hz (prescaler 4, data 64)
// whose handler writes register 8; PLAY (50 Hz) writes register 1 at its
// start and its end, with a wait of about 20,000 cycles between.
const char DIGIDRUM_TUNE[] = R"(
init:   lea     timera(%pc),%a0
        move.l  %a0,0x134.w
        clr.b   0xfffffa19.w
        move.b  #64,0xfffffa1f.w
        move.b  #1,0xfffffa19.w
        bset    #5,0xfffffa07.w
        bset    #5,0xfffffa13.w
        rts
exit:   rts
play:   move.b  #1,0xffff8800.w
        move.b  #1,0xffff8802.w
        move.w  #2000,%d1
wait:   dbra    %d1,wait
        move.b  #1,0xffff8800.w
        move.b  #2,0xffff8802.w
        rts
timera: move.b  #8,0xffff8800.w
        move.b  #15,0xffff8802.w
        bclr    #5,0xfffffa0f.w
        rte
)";

TEST(SndhReplay, TheTunesOwnTimerAInterruptRunsWhilePlayRuns) {
    Bytes file;
    BUILD_TUNE_OR_SKIP(SndhBuilder().number("TC", 50).text("FLAG~", "ay").end(), DIGIDRUM_TUNE, file);
    SongPlayer song;
    loadOrFail(song, file);
    song.traceWrites(true);
    renderSeconds(song, 1.0);
    const std::vector<SongRegisterWrite> writes = takeAll(song);
    const std::vector<SongRegisterWrite> drum = writesOf(writes, 8);
    const double drumPeriod = mfpPeriod(4, 64, 1);
    ASSERT_GT(drum.size(), 9000u);
    // The handler's writes at the exact period over the whole second, PLAY
    // never holding them back (it runs at IPL 2).
    // PLAY's longest instruction here is 16 cycles (move.b #imm,abs.w).
    const Offsets offsets = offsetsOf(drum, drumPeriod, 18.0);
    EXPECT_LE(offsets.spread, LONGEST_OS_HANDLER);
    EXPECT_GE(offsets.onTimeShare, 0.9);

    // Inside every PLAY call (start marker 1, end marker 2) the drum goes on.
    const std::vector<SongRegisterWrite> marks = writesOf(writes, 1);
    ASSERT_GE(marks.size(), 2 * 45u);
    for (size_t i = 0; i + 1 < marks.size(); i += 2) {
        ASSERT_EQ(1, marks[i].value);
        ASSERT_EQ(2, marks[i + 1].value);
        size_t inside = 0;
        for (const SongRegisterWrite& w : drum) inside += w.cycle > marks[i].cycle && w.cycle < marks[i + 1].cycle;
        const double expected = double(marks[i + 1].cycle - marks[i].cycle) / drumPeriod;
        EXPECT_NEAR(expected, double(inside), 1.0) << "PLAY call " << i / 2;
    }
}

struct DurationCase {
    const char* name;
    SndhBuilder header;
    bool loop;
    ymu32 durationMs;
    ymu64 endSample;  // 0: never ends
};

TEST(SndhReplay, DurationsFromTimeAndFramesEndTheSongOrLoop) {
    const DurationCase cases[] = {
        {"FRMS 100 at 50 Hz", SndhBuilder().number("TC", 50).frames({100}).end(), false, 2000, 2 * OUTPUT_RATE},
        {"FRMS 150 at 200 Hz", SndhBuilder().number("TC", 200).frames({150}).end(), false, 750, 33075},
        {"TIME 3 s", SndhBuilder().number("TC", 50).time({3}).end(), false, 3000, 3 * OUTPUT_RATE},
        {"FRMS 100, loop mode on", SndhBuilder().number("TC", 50).frames({100}).end(), true, 2000, 0},
        {"FRMS 0: unknown", SndhBuilder().number("TC", 50).frames({0}).end(), false, 0, 0},
        {"neither tag", SndhBuilder().number("TC", 50).end(), false, 0, 0},
    };
    for (const DurationCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file;
        BUILD_TUNE_OR_SKIP(c.header, PLAIN_TUNE, file);
        SongPlayer song;
        loadOrFail(song, file);
        song.setLoopMode(c.loop);
        EXPECT_EQ(c.durationMs, song.durationMs());
        EXPECT_EQ(c.durationMs, song.trackDurationMs(1));
        SongInfo info;
        song.getInfo(&info);
        EXPECT_EQ(yms32(c.durationMs), info.durationMs);

        // Sample by sample around the end: the song ends with its last
        // sample, and what follows is silence.
        const ymu64 until = c.endSample ? c.endSample : 4 * OUTPUT_RATE;
        std::vector<ymsample> buffer(size_t(until - 1));
        ASSERT_EQ(1, song.render(buffer.data(), yms32(buffer.size())));
        EXPECT_FALSE(song.ended);
        ymsample one = 0;
        song.render(&one, 1);
        song.traceWrites(true);
        ymsample after[500];
        song.render(after, 500);
        if (c.endSample) {
            EXPECT_TRUE(song.ended) << "ends with its last sample";
            for (ymsample s : after) ASSERT_EQ(0, s);
            EXPECT_EQ(0, song.render(after, 1));
            EXPECT_EQ(c.durationMs, song.positionMs());
            EXPECT_TRUE(takeAll(song).empty());
        } else {
            EXPECT_FALSE(song.ended);
            renderSeconds(song, 1.0);
            EXPECT_FALSE(writesOf(takeAll(song), 0).empty()) << "PLAY goes on";
        }
    }
}

TEST(SndhReplay, TracksStartFromInitOnAFreshMachine) {
    Bytes file;
    BUILD_TUNE_OR_SKIP(
        SndhBuilder().tracks(3).raw("!#02").byte(0).number("TC", 50).frames({100, 200, 0}).text("FLAG~", "y").end(),
        PLAIN_TUNE, file);
    SongPlayer song;
    loadOrFail(song, file);
    EXPECT_EQ(3, song.trackCount());
    EXPECT_EQ(2, song.track()) << "the default track";
    EXPECT_EQ(4000u, song.durationMs());
    const ymu32 durations[] = {0, 2000, 4000, 0, 0};
    for (yms32 track = 0; track <= 4; track++) EXPECT_EQ(durations[track], song.trackDurationMs(track)) << track;

    for (yms32 track : {2, 3, 1, 3}) {
        SCOPED_TRACE(track);
        if (track != 2) {
            ASSERT_TRUE(song.selectTrack(track));
        }
        EXPECT_EQ(track, song.track());
        song.traceWrites(true);
        renderSeconds(song, 0.5);
        const std::vector<SongRegisterWrite> writes = takeAll(song);
        ASSERT_GE(writes.size(), 3u);
        EXPECT_EQ(INIT_WRITE_CYCLE, writes[0].cycle);
        EXPECT_EQ(track, writes[0].value);
        // The PLAY counter starts again: the program was loaded afresh.
        const std::vector<SongRegisterWrite> play = writesOf(writes, 0);
        ASSERT_FALSE(play.empty());
        EXPECT_EQ(1, play[0].value);
    }
    EXPECT_FALSE(song.selectTrack(4));
    EXPECT_FALSE(song.selectTrack(0));
    EXPECT_EQ(3, song.track());
}

TEST(SndhReplay, AnIcePackedFilePlaysAsItsUnpackedBytes) {
    Bytes file;
    BUILD_TUNE_OR_SKIP(SndhBuilder().text("TITL", "packed").number("TC", 50).end(), DIGIDRUM_TUNE, file);
    const Bytes packed = icepacking::icePack(file);
    ASSERT_EQ(0, memcmp(packed.data(), "ICE!", 4));
    SongPlayer plain, ice;
    loadOrFail(plain, file);
    loadOrFail(ice, packed);
    EXPECT_STREQ("SNDH", ice.metadata("type"));
    EXPECT_STREQ("packed", ice.metadata("title"));
    EXPECT_EQ(renderSeconds(plain, 1.0), renderSeconds(ice, 1.0));
}

// The samples are the chip's one-sample reference with each write placed
// before the first sample whose start cycle, floor(n x 8,021,247 / 44,100),
// lies after the write's cycle.
TEST(SndhReplay, SamplesAreTheReferenceChipWithEachWriteAtItsSample) {
    Bytes file;
    BUILD_TUNE_OR_SKIP(SndhBuilder().number("TC", 200).end(), DIGIDRUM_TUNE, file);
    SongPlayer song;
    loadOrFail(song, file);
    song.traceWrites(true);
    // Blocks of odd sizes, so that writes fall at every place in a block.
    std::vector<ymsample> rendered;
    const yms32 sizes[] = {1, 7, 1000, 4096, 333, 9000, 2};
    for (int round = 0; round < 6; round++)
        for (yms32 size : sizes) {
            std::vector<ymsample> block(size_t(size), 0);
            song.render(block.data(), size);
            rendered.insert(rendered.end(), block.begin(), block.end());
        }
    const std::vector<SongRegisterWrite> writes = takeAll(song);
    ASSERT_GT(writes.size(), 1000u);

    ChipEmulator reference(2000000, 1, yms32(OUTPUT_RATE));
    reference.setClock(2005312);
    reference.reset();
    // The machine boots with the mixer as TOS leaves it; the chip too.
    reference.writeRegister(7, TOS_MIXER);
    size_t next = 0;
    for (size_t n = 0; n < rendered.size(); n++) {
        const ymu64 start = ymu64(n) * CPU_CLOCK / OUTPUT_RATE;
        while (next < writes.size() && writes[next].cycle < start) {
            reference.writeRegister(writes[next].reg, writes[next].value);
            next++;
        }
        ASSERT_EQ(reference.nextSample(), rendered[n]) << "sample " << n;
    }
}

TEST(SndhReplay, SeekingReRunsFromInitAndContinuesAsTheUnbrokenRun) {
    Bytes file;
    BUILD_TUNE_OR_SKIP(SndhBuilder().number("TC", 50).frames({500}).end(), DIGIDRUM_TUNE, file);
    SongPlayer unbroken;
    loadOrFail(unbroken, file);
    unbroken.traceWrites(true);
    renderSeconds(unbroken, 4.0);
    const std::vector<SongRegisterWrite> whole = takeAll(unbroken);

    SongPlayer song;
    loadOrFail(song, file);
    renderSeconds(song, 1.0);
    for (ymu32 ms : {3000u, 1500u, 2250u}) {
        SCOPED_TRACE(ms);
        ASSERT_EQ(ms, song.seekMs(ms));
        EXPECT_EQ(ms, song.positionMs());
        song.traceWrites(true);
        renderSeconds(song, 0.5);
        const std::vector<SongRegisterWrite> after = takeAll(song);
        // The writes after the seek are the unbroken run's from its sample on.
        const ymu64 seekSample = ymu64(ms) * OUTPUT_RATE / 1000;
        const ymu64 endSample = seekSample + OUTPUT_RATE / 2;
        std::vector<SongRegisterWrite> expected;
        for (const SongRegisterWrite& w : whole) {
            const ymu64 landing = sampleAfterCycle(w.cycle);
            if (landing > seekSample && landing <= endSample) expected.push_back(w);
        }
        ASSERT_EQ(expected.size(), after.size());
        for (size_t i = 0; i < after.size(); i++) {
            ASSERT_EQ(expected[i].cycle, after[i].cycle) << i;
            ASSERT_EQ(expected[i].reg, after[i].reg) << i;
            ASSERT_EQ(expected[i].value, after[i].value) << i;
        }
    }
    // The chip holds the registers the program wrote before the position.
    song.seekMs(3000);
    SongPlayer played;
    loadOrFail(played, file);
    renderSeconds(played, 3.0);
    for (ymu32 reg = 0; reg < 14; reg++) EXPECT_EQ(played.chip.readRegister(reg), song.chip.readRegister(reg)) << reg;
    // At or past the known duration (10 s) a seek goes to the start.
    EXPECT_EQ(0u, song.seekMs(10000));
    EXPECT_EQ(0u, song.positionMs());
}

struct FaultCase {
    const char* name;
    const char* init;
    const char* message;  // the whole message, the address included
};

TEST(SndhReplay, EachFaultEndsTheSongWithItsNameAndAddress) {
    // INIT's code starts at the load address + the code's offset + 12 (past the entry table).
    const FaultCase cases[] = {
        {"illegal instruction", "init:   nop\n        illegal\n", "illegal instruction at $"},
        {"bus error", "init:   move.w  0x400000,%d0\n        rts\n", "bus error: the access to $400000"},
        {"address error", "init:   lea     0x40001,%a0\n        move.w  (%a0),%d0\n        rts\n",
         "address error: a word access to the odd address $040001"},
        {"halt: a fault while taking one", "init:   move.l  #0x40001,%sp\n        illegal\n",
         "the 68000 halted: a fault while taking a fault"},
        {"INIT never returns", "init:   bra.s   init\n", "INIT had not returned after 10 emulated seconds"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file;
        BUILD_TUNE_OR_SKIP(SndhBuilder().number("TC", 50).end(), std::string(c.init) + "exit:   rts\nplay:   rts\n",
                           file);
        SongPlayer song;
        loadOrFail(song, file);
        std::vector<ymsample> buffer(44100);
        bool ended = false;
        for (int second = 0; second < 12 && !ended; second++) ended = song.render(buffer.data(), 44100) == 0 || song.ended;
        ASSERT_TRUE(song.ended);
        const std::string message = song.getLastError();
        EXPECT_NE(std::string::npos, message.find(c.message)) << message;
        EXPECT_NE(std::string::npos, message.find("$0")) << "names an address: " << message;
        EXPECT_EQ(0, song.render(buffer.data(), 100));
        for (int i = 0; i < 100; i++) ASSERT_EQ(0, buffer[size_t(i)]);
        // Choosing the track again starts it again, and it faults again.
        ASSERT_TRUE(song.selectTrack(1));
        EXPECT_FALSE(song.ended);
    }
}

// Track 1's PLAY jumps to an odd address at its 100th call (2 s in);
// track 2's never faults.
const char FAULTS_LATER_TUNE[] = R"(
init:   lea     track(%pc),%a0
        move.w  %d0,(%a0)
        rts
exit:   rts
play:   lea     track(%pc),%a0
        cmp.w   #1,(%a0)
        bne.s   done
        lea     calls(%pc),%a0
        subq.w  #1,(%a0)
        bne.s   done
        jmp     0x1.w
done:   rts
track:  dc.w 0
calls:  dc.w 100
)";
const char LATER_FAULT[] = "address error: a word access to the odd address $000001";

TEST(SndhReplay, AFaultInASeekOrAtATrackStartIsNamedAtOnce) {
    Bytes file;
    BUILD_TUNE_OR_SKIP(SndhBuilder().tracks(2).number("TC", 50).end(), FAULTS_LATER_TUNE, file);
    SongPlayer song;
    loadOrFail(song, file);
    song.setLoopMode(true);
    std::vector<ymsample> buffer(1000);

    // A seek past the fault names it before any render, and the song ends.
    song.seekMs(5000);
    EXPECT_NE(std::string::npos, std::string(song.getLastError()).find(LATER_FAULT)) << song.getLastError();
    song.render(buffer.data(), 1000);
    EXPECT_EQ(0, song.render(buffer.data(), 1000));

    // Another track is a new start: the old fault is not its own.
    ASSERT_TRUE(song.selectTrack(2));
    EXPECT_STREQ("", song.getLastError());
    song.seekMs(5000);
    EXPECT_STREQ("", song.getLastError());
    EXPECT_EQ(1, song.render(buffer.data(), 1000));

    // A seek short of the fault leaves no message; the render that
    // reaches it names it in the call that meets it.
    ASSERT_TRUE(song.selectTrack(1));
    song.seekMs(1500);
    EXPECT_STREQ("", song.getLastError());
    bool named = false;
    for (int block = 0; block < 44 && !named; block++) {
        EXPECT_EQ(1, song.render(buffer.data(), 1000)) << "the end shows at the next call";
        named = song.getLastError()[0] != '\0';
    }
    EXPECT_TRUE(named);
    EXPECT_EQ(0, song.render(buffer.data(), 1000));
}

TEST(SndhReplay, AnOddEntryThatTheMachineRefusesNamesItAtTheFirstRender) {
    SndhBuilder header;
    header.tracks(1).number("TC", 50).end();
    header.code = {0x4E, 0x71, 0x4E, 0x75, 0x4E, 0x75, 0x4E, 0x75};  // nop, rts, rts, rts
    header.initInCode = 0;
    header.exitInCode = 4;
    header.playInCode = 3;  // odd
    const Bytes file = header.build();
    SongPlayer song;
    // The header decodes; only the machine refuses to start it.
    loadOrFail(song, file);
    std::vector<ymsample> buffer(1000);
    song.render(buffer.data(), 1000);
    EXPECT_NE(std::string::npos, std::string(song.getLastError()).find("PLAY at offset")) << song.getLastError();
    EXPECT_EQ(0, song.render(buffer.data(), 1000));
}

// The chip the engine renders starts as the machine booted: the mixer that
// a tune reads back is the one that sounds. A tune that ORs its bits into
// the mixer it read writes $C0 | bits; one that never touches the mixer
// plays with every tone and noise on, as it would on an ST.
TEST(SndhReplay, TheChipStartsWithTheMixerThatTheTuneReads) {
    Bytes readsMixer;
    BUILD_TUNE_OR_SKIP(SndhBuilder().number("TC", 50).end(), R"(
init:   move.b  #7,0xffff8800.w
        move.b  0xffff8800.w,%d1
        or.b    #0x09,%d1
        move.b  %d1,0xffff8802.w
        rts
exit:   rts
play:   rts
)",
                       readsMixer);
    Bytes leavesMixer;
    BUILD_TUNE_OR_SKIP(SndhBuilder().number("TC", 50).end(), R"(
init:   move.b  #8,0xffff8800.w
        move.b  #15,0xffff8802.w
        rts
exit:   rts
play:   rts
)",
                       leavesMixer);
    std::vector<ymsample> buffer(1000);

    SongPlayer song;
    loadOrFail(song, readsMixer);
    song.traceWrites(true);
    song.render(buffer.data(), 1000);
    const std::vector<SongRegisterWrite> writes = takeAll(song);
    ASSERT_EQ(1u, writes.size()) << "the boot's values are not traced";
    EXPECT_EQ(7, writes[0].reg);
    EXPECT_EQ(TOS_MIXER | 0x09, writes[0].value);
    EXPECT_EQ(TOS_MIXER | 0x09, song.chip.readRegister(7));

    // The mixer TOS left, from the first sample; the same after a rewind.
    loadOrFail(song, leavesMixer);
    for (int start = 0; start < 2; start++) {
        SCOPED_TRACE(start);
        song.traceWrites(true);
        EXPECT_EQ(1, song.render(buffer.data(), 1000));
        EXPECT_EQ(TOS_MIXER, song.chip.readRegister(7));
        const std::vector<SongRegisterWrite> volume = takeAll(song);
        ASSERT_EQ(1u, volume.size());
        ChipEmulator reference(2000000, 1, yms32(OUTPUT_RATE));
        reference.setClock(2005312);
        reference.reset();
        reference.writeRegister(7, TOS_MIXER);
        std::vector<ymsample> expected(buffer.size());
        for (size_t n = 0; n < expected.size(); n++) {
            if (n == size_t(sampleAfterCycle(volume[0].cycle))) reference.writeRegister(volume[0].reg, volume[0].value);
            expected[n] = reference.nextSample();
        }
        EXPECT_EQ(expected, buffer);
        song.stop();
        song.play();
    }
}

// A song object keeps its ST from one SNDH load to the next: what one
// program left in the machine (RAM, vectors, the MFP, the YM) never
// reaches the next song, which plays as it does on a new song object.
TEST(SndhReplay, ASongLoadedAfterAnotherPlaysAsOnANewSongObject) {
    Bytes messy;
    BUILD_TUNE_OR_SKIP(SndhBuilder().number("TC", 50).end(), R"(
init:   lea     0x300000,%a0
        move.w  #0x7FFF,%d1
fill:   move.l  #0x4E714E71,(%a0)+
        dbra    %d1,fill
        move.l  #0x300000,0x134.w
        move.b  #0x20,0xfffffa07.w
        move.b  #7,0xffff8800.w
        move.b  #0x3F,0xffff8802.w
        move.b  #8,0xffff8800.w
        rts
exit:   rts
play:   move.b  #9,0xffff8800.w
        move.b  #15,0xffff8802.w
        rts
)",
                       messy);
    Bytes plain;
    BUILD_TUNE_OR_SKIP(SndhBuilder().number("TC", 50).end(), PLAIN_TUNE, plain);

    SongPlayer fresh;
    loadOrFail(fresh, plain);
    fresh.traceWrites(true);
    const std::vector<ymsample> expected = renderSeconds(fresh, 0.5);
    const std::vector<SongRegisterWrite> expectedWrites = takeAll(fresh);

    SongPlayer reused;
    loadOrFail(reused, messy);
    renderSeconds(reused, 0.5);
    ASSERT_STREQ("", reused.getLastError());
    loadOrFail(reused, plain);
    reused.traceWrites(true);
    EXPECT_EQ(expected, renderSeconds(reused, 0.5));
    const std::vector<SongRegisterWrite> writes = takeAll(reused);
    ASSERT_EQ(expectedWrites.size(), writes.size());
    for (size_t i = 0; i < writes.size(); i++) {
        EXPECT_EQ(expectedWrites[i].cycle, writes[i].cycle) << i;
        EXPECT_EQ(expectedWrites[i].reg, writes[i].reg) << i;
        EXPECT_EQ(expectedWrites[i].value, writes[i].value) << i;
    }
}

TEST(SndhReplay, MetadataNamesTheHeadersTexts) {
    Bytes file;
    BUILD_TUNE_OR_SKIP(SndhBuilder()
                           .text("TITL", "Tune")
                           .text("COMM", "Composer")
                           .text("RIPP", "Ripper")
                           .text("CONV", "Converter")
                           .text("YEAR", "1990")
                           .tracks(2)
                           .number("TC", 200)
                           .stringTable("FLAG", {"ay", "bey"})
                           .end(),
                       PLAIN_TUNE, file);
    SongPlayer song;
    loadOrFail(song, file);
    const char* const expected[][2] = {
        {"title", "Tune"},        {"author", "Composer"}, {"ripper", "Ripper"}, {"converter", "Converter"},
        {"year", "1990"},         {"type", "SNDH"},       {"timer", "C"},       {"rate", "200"},
        {"flags", "ay"},          {"unemulated", ""},     {"comment", ""},
    };
    for (const auto& entry : expected) EXPECT_STREQ(entry[1], song.metadata(entry[0])) << entry[0];
    ASSERT_TRUE(song.selectTrack(2));
    EXPECT_STREQ("bey", song.metadata("flags"));
    EXPECT_STREQ("", song.metadata("unemulated")) << "an STE plays what track 2 is flagged for";
    song.setMachine(MachineChoice::St);
    ASSERT_TRUE(song.selectTrack(2));
    EXPECT_STREQ("STE DMA sound (not on an ST)", song.metadata("unemulated")) << "track 2 is flagged for the STE";
}

TEST(SndhReplay, TheDmaSoundIsPlayedOnAnSteAndToldMissingOnAnSt) {
    // The DMA sound's control register and a frame start.
    Bytes file;
    BUILD_TUNE_OR_SKIP(SndhBuilder().number("TC", 50).end(),
                       "init:   move.b  #0,0xffff8903.w\n        move.b  #1,0xffff8901.w\n        rts\n"
                       "exit:   rts\nplay:   rts\n",
                       file);
    const struct {
        MachineChoice machine;
        const char* unemulated;
    } cases[] = {
        {MachineChoice::Ste, ""},
        {MachineChoice::St, "STE DMA sound (not on an ST)"},
    };
    for (const auto& c : cases) {
        SongPlayer song;
        song.setMachine(c.machine);
        loadOrFail(song, file);
        EXPECT_STREQ("", song.metadata("unemulated"));
        renderSeconds(song, 0.1);
        EXPECT_FALSE(song.ended) << song.getLastError();
        EXPECT_STREQ(c.unemulated, song.metadata("unemulated"));
    }
}

TEST(RegisterDumpTrace, EveryRegisterOfEveryFrameAtItsFramesCycle) {
    // Three "YM5!" frames at 50 Hz; the second keeps the envelope shape (0xFF).
    testsongs::LongDump dump;
    dump.ym6 = false;
    dump.frameRate = 50;
    dump.frames = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0},
                   {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 0xFF, 0, 0},
                   {41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 4, 0, 0}};
    const Bytes bytes = testsongs::makeLongDump(dump);
    SongPlayer song;
    loadOrFail(song, bytes);
    song.traceWrites(true);
    std::vector<ymsample> buffer(3 * 882);
    song.render(buffer.data(), yms32(buffer.size()));
    const std::vector<SongRegisterWrite> writes = takeAll(song);
    ASSERT_EQ(14u + 13u + 14u, writes.size());
    size_t at = 0;
    for (size_t frame = 0; frame < 3; frame++) {
        const ymu64 cycle = frame * CPU_CLOCK / 50;
        for (ymu8 reg = 0; reg < 14; reg++) {
            if (frame == 1 && reg == 13) continue;
            ASSERT_EQ(cycle, writes[at].cycle) << frame << " " << int(reg);
            ASSERT_EQ(reg, writes[at].reg);
            ASSERT_EQ(dump.frames[frame][reg], writes[at].value);
            at++;
        }
    }
    // A stop is a new start: the record is cleared and the frames count from 0.
    song.render(buffer.data(), 100);
    song.stop();
    song.play();
    EXPECT_TRUE(takeAll(song).empty());
    song.render(buffer.data(), 882);
    const std::vector<SongRegisterWrite> again = takeAll(song);
    ASSERT_EQ(14u, again.size());
    EXPECT_EQ(0u, again[0].cycle);
    // Off: nothing more is recorded.
    song.traceWrites(false);
    song.render(buffer.data(), 2000);
    EXPECT_TRUE(takeAll(song).empty());
}

}  // namespace

namespace {

// INIT finds the _MCH cookie and writes its upper word's low byte to
// register 8: 1 on an STE ($00010000), 0 on a plain ST.
const char MACHINE_COOKIE_TUNE[] = R"(
init:   move.l  0x5a0.w,%a0
find:   move.l  (%a0)+,%d1
        move.l  (%a0)+,%d2
        cmp.l   #0x5f4d4348,%d1
        bne.s   find
        swap    %d2
        move.b  #8,0xffff8800.w
        move.b  %d2,0xffff8802.w
        rts
exit:   rts
play:   rts
)";

SndhPlayer& sndhOf(SongPlayer& song) { return std::get<SndhPlayer>(song.engine); }

// Puts STE sound records in the machine's log, as its DMA sound and
// microwire would, before the first render takes them.
void logSteSound(SongPlayer& song, const std::vector<DmaLevelChange>& levels, const std::vector<LmcCommand>& commands) {
    SteSoundLog& log = sndhOf(song).machine->bus.steSound;
    log.levels.insert(log.levels.end(), levels.begin(), levels.end());
    log.commands.insert(log.commands.end(), commands.begin(), commands.end());
}

}  // namespace

TEST(SndhMachine, TheCookieJarAndTheMetadataFollowTheChoiceKeptAcrossLoads) {
    Bytes file;
    BUILD_TUNE_OR_SKIP(SndhBuilder().number("TC", 50).end(), MACHINE_COOKIE_TUNE, file);
    const struct {
        const char* name;
        int32_t accepted;
        const char* machine;  // what runs afterwards
        int cookieByte;
    } cases[] = {
        {nullptr, 1, "STE", 1},  // the default, auto
        {"auto", 1, "STE", 1},     {"ste", 1, "STE", 1}, {"st", 1, "ST", 0},
        {"STE", 0, "STE", 1},      {"falcon", 0, "STE", 1}, {"", 0, "STE", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(default)");
        SongHandle handle = songCreate();
        if (c.name) {
            EXPECT_EQ(c.accepted, songSetMachine(handle, c.name));
        }
        ASSERT_EQ(1, songLoadMemory(handle, file.data(), int32_t(file.size())));
        std::vector<int16_t> buffer(4096);
        songRender(handle, buffer.data(), 4096);
        EXPECT_STREQ(c.machine, songGetMetadata(handle, "machine"));
        EXPECT_EQ(c.cookieByte, songReadRegister(handle, 8));
        // A second load keeps the choice.
        ASSERT_EQ(1, songLoadMemory(handle, file.data(), int32_t(file.size())));
        songRender(handle, buffer.data(), 4096);
        EXPECT_STREQ(c.machine, songGetMetadata(handle, "machine"));
        EXPECT_EQ(c.cookieByte, songReadRegister(handle, 8));
        songDestroy(handle);
    }
    // A change acts at the next start of the track, not before.
    SongHandle handle = songCreate();
    ASSERT_EQ(1, songLoadMemory(handle, file.data(), int32_t(file.size())));
    EXPECT_EQ(1, songSetMachine(handle, "st"));
    EXPECT_STREQ("STE", songGetMetadata(handle, "machine"));
    songStop(handle);
    songPlay(handle);
    std::vector<int16_t> buffer(4096);
    songRender(handle, buffer.data(), 4096);
    EXPECT_STREQ("ST", songGetMetadata(handle, "machine"));
    EXPECT_EQ(0, songReadRegister(handle, 8));
    EXPECT_EQ(0, songSetMachine(nullptr, "st"));
    EXPECT_EQ(0, songSetMachine(handle, nullptr));
    songDestroy(handle);
}

TEST(SndhStereo, WithoutSteSoundBothSidesAreTheMonoSamples) {
    Bytes file;
    BUILD_TUNE_OR_SKIP(SndhBuilder().number("TC", 50).end(), PLAIN_TUNE, file);
    for (const char* machine : {"ste", "st"}) {
        SCOPED_TRACE(machine);
        SongPlayer mono;
        SongPlayer stereo;
        mono.setMachine(std::string(machine) == "st" ? MachineChoice::St : MachineChoice::Ste);
        stereo.setMachine(std::string(machine) == "st" ? MachineChoice::St : MachineChoice::Ste);
        loadOrFail(mono, file);
        loadOrFail(stereo, file);
        std::vector<ymsample> monoBlock(3000);
        std::vector<ymsample> stereoBlock(6000);
        bool sounded = false;
        for (int block = 0; block < 20; ++block) {
            mono.render(monoBlock.data(), 3000);
            stereo.renderStereo(stereoBlock.data(), 3000);
            for (size_t i = 0; i < 3000; ++i) {
                ASSERT_EQ(stereoBlock[2 * i], monoBlock[i]) << "block " << block << " sample " << i;
                ASSERT_EQ(stereoBlock[2 * i + 1], monoBlock[i]) << "block " << block << " sample " << i;
                sounded = sounded || monoBlock[i] != monoBlock[0];
            }
        }
        EXPECT_TRUE(sounded) << "the tune's writes make a sound to compare";
        EXPECT_STREQ("", stereo.metadata("stesound"));
    }
}

TEST(SndhStereo, SteSoundGivesTwoSidesAndMonoIsTheirMixDown) {
    Bytes file;
    BUILD_TUNE_OR_SKIP(SndhBuilder().number("TC", 50).end(), PLAIN_TUNE, file);
    // DMA +100 / -100 from the start, the left side at -20 dB from 0.5 s.
    const std::vector<DmaLevelChange> levels = {{0, 100, -100}};
    const std::vector<LmcCommand> commands = {{SNDH_CPU_CLOCK / 2, LmcFunction::Left, 10}};
    const struct {
        const char* what;
        std::vector<DmaLevelChange> levels;
        std::vector<LmcCommand> commands;
        const char* steSound;
    } cases[] = {
        {"DMA and a command", levels, commands, "DMA and microwire"},
        {"DMA only", levels, {}, "DMA"},
        // The YM's own sound (its start, through the DC filter) at -20 dB on the left.
        {"commands only", {}, {{0, LmcFunction::Left, 10}}, "microwire"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SongPlayer mono;
        SongPlayer stereo;
        loadOrFail(mono, file);
        loadOrFail(stereo, file);
        logSteSound(mono, c.levels, c.commands);
        logSteSound(stereo, c.levels, c.commands);
        std::vector<ymsample> monoBlock(4096);
        std::vector<ymsample> stereoBlock(8192);
        bool sidesDiffer = false;
        for (int block = 0; block < 11; ++block) {
            mono.render(monoBlock.data(), 4096);
            stereo.renderStereo(stereoBlock.data(), 4096);
            for (size_t i = 0; i < 4096; ++i) {
                const int left = stereoBlock[2 * i];
                const int right = stereoBlock[2 * i + 1];
                ASSERT_EQ(monoBlock[i], (left + right) / 2) << "block " << block << " sample " << i;
                sidesDiffer = sidesDiffer || left != right;
            }
        }
        EXPECT_EQ(sidesDiffer, !c.levels.empty() || !c.commands.empty());
        EXPECT_STREQ(c.steSound, stereo.metadata("stesound"));
        EXPECT_STREQ(c.steSound, mono.metadata("stesound"));
        // A new start of the track forgets what the last one used.
        stereo.stop();
        EXPECT_STREQ("", stereo.metadata("stesound"));
    }
}
