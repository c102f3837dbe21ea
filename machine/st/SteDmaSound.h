// The STE's DMA sound (STE.md §2): its registers at $FF8901-$FF8921, the
// frames it plays from RAM, the converter's output as DmaLevelChange
// records, and the frame-end line it drives into the MFP (§3).
//
// Time. The sample clock divides the STE's sound oscillator (8,010,613 Hz),
// not the CPU's 8,021,247 Hz: oscillator ticks are numbered from 0 at CPU
// cycle 0 and converted both ways exactly in integers, so a sample falls
// on the first CPU cycle at or after its tick, without drift. A sample
// comes every 160, 320, 640 or 1,280 ticks; the first of a start at the
// first tick at or after the start, and a mode written between two
// samples takes effect from the next one.
//
// Fetch model: one word at a time, fetched from RAM at the cycle of the
// sample that first needs it (stereo: every sample; mono: the sample of the
// even byte, the odd byte waiting in the latch for the next). Nothing is
// copied ahead, so a CPU write reaches every sample fetched after it (the
// bus catches the device up to the write's cycle first, see StBus). The
// counter reads the address of the next word to fetch: even, and at most
// one byte ahead of what is heard (the real FIFO leads by up to 8 bytes).
// A frame ends at the sample that takes its last byte: the line drops
// there, and with repeat the next frame is latched and the line rises again
// at the same cycle; without repeat control bit 0 clears, the converter
// holds that sample until the next tick and then puts out 0. A repeat's
// drop-and-rise reaches the MFP only when it can see such a pulse
// (Mfp68901::seesTimerInputPulse, seesGpipPulse): otherwise it would leave
// the MFP as it was, and the repeat costs no call.
//
// The device is lazy: runUntil(cycle) plays every sample up to and
// including cycle, and nextEventCycle() names the next frame end, where
// the machine stops when the MFP may react (StBus::nextSteEventCycle).
#ifndef CHIPTOON_STEDMASOUND_H
#define CHIPTOON_STEDMASOUND_H

#include <vector>

#include "StClock.h"
#include "StMemory.h"
#include "SteSoundLog.h"
#include "ymTypes.h"

struct Mfp68901;

// The STE's sound oscillator, which the DMA's sample clock divides (STE.md §2.3).
constexpr ymu32 STE_SOUND_CLOCK = 8010613;

// The first sound-oscillator tick at or after a CPU cycle.
constexpr ymu64 soundTickAtOrAfter(ymu64 cycle) {
    return cycle / ST_CPU_CLOCK * STE_SOUND_CLOCK +
           (cycle % ST_CPU_CLOCK * STE_SOUND_CLOCK + ST_CPU_CLOCK - 1) / ST_CPU_CLOCK;
}

// The first CPU cycle at or after a sound-oscillator tick.
constexpr ymu64 cycleOfSoundTick(ymu64 tick) {
    return tick / STE_SOUND_CLOCK * ST_CPU_CLOCK +
           (tick % STE_SOUND_CLOCK * ST_CPU_CLOCK + STE_SOUND_CLOCK - 1) / STE_SOUND_CLOCK;
}

struct SteDmaSound {
    // Byte offsets from $FF8900 (STE.md §2.1): every register is the odd
    // byte of its word. The block answers to $FF893F without a bus error.
    enum : ymu32 {
        IO_BASE = 0xFF8900,
        IO_SIZE = 0x40,
        CONTROL = 0x01,
        START_HIGH = 0x03, START_MIDDLE = 0x05, START_LOW = 0x07,
        COUNTER_HIGH = 0x09, COUNTER_MIDDLE = 0x0B, COUNTER_LOW = 0x0D,
        END_HIGH = 0x0F, END_MIDDLE = 0x11, END_LOW = 0x13,
        MODE = 0x21,
        MICROWIRE_FIRST = 0x22, MICROWIRE_END = 0x26,  // the microwire's two words (Microwire.h)
    };
    enum : ymu8 {
        CONTROL_PLAY = 0x01,
        CONTROL_REPEAT = 0x02,
        CONTROL_BITS = 0x03,
        MODE_MONO = 0x80,
        MODE_RATE = 0x03,
        MODE_BITS = MODE_MONO | MODE_RATE,  // bits 6-2 unused on the STE
    };
    // Frame addresses have 22 bits, even (STE.md §2.1: the high byte keeps 6 bits, bit 0 is 0).
    enum : ymu32 { ADDRESS_BITS = 0x3FFFFE };
    // The counter runs through a 24-bit space: a repeated frame whose start
    // equals its end plays 2^24 bytes (STE.md §2.4, edge cases).
    enum : ymu32 { COUNTER_SPACE = 0x1000000 };
    // Sound-oscillator ticks per sample for rates 0-3 (STE.md §2.3:
    // 6,258 / 12,517 / 25,033 / 50,066 Hz).
    static constexpr ymu32 TICKS_PER_SAMPLE[4] = {1280, 640, 320, 160};
    // The frame-end line reaches the MFP as TAI and, through the colour
    // monitor's XOR, as GPIP 7 (STE.md §3).
    enum { GPIP_SOUND_ACTIVE_PIN = 7 };

    ymu8 control;         // bits 1-0 as read back
    ymu8 mode;            // bits 7, 1-0
    ymu32 startRegister;  // as written, masked: 22 bits, even
    ymu32 endRegister;

    bool playing;          // a frame is under way (control bit 0)
    ymu32 fetchAddress;    // the next word of the current frame to fetch, in the 24-bit space
    ymu32 bytesLeft;       // bytes of the current frame not yet fetched
    ymu16 latchedWord;     // the last word fetched
    bool oddByteWaiting;   // mono: its odd byte is still to be heard

    bool clockRunning;     // samples are due (playing, or a last sample to end)
    ymu64 nextSampleTick;  // the sound-oscillator tick of the next sample
    ymu64 nextSampleCycle; // its CPU cycle
    ymu64 tickRemainder;   // nextSampleTick x CPU clock mod sound clock: steps the cycle without a division
    yms8 left, right;      // the converter's output now
    bool lineHigh;         // the frame-end line: high while a frame plays
    ymu64 frames;          // frames finished, for --info and tests

    SteDmaSound();

    // Stopped, registers 0, output 0, line low; the MFP is not told.
    void reset();

    // Plays every sample due up to and including cycle: fetches its bytes
    // from memory, appends the output to levels when it changes, and drives
    // the MFP at each frame end. True when the line moved.
    bool runUntil(ymu64 cycle, const StMemory& memory, Mfp68901& mfp, std::vector<DmaLevelChange>& levels);
    // RAM the DMA may still fetch was written (the CPU's write in its
    // window, the machine's own OS writes), after the device was brought
    // up to the write's cycle: a repeat held so far may change.
    void ramWritten() { repeatLatched = heldRepeat = false; }

    // The CPU cycle of the next frame end, or UINT64_MAX when none will come
    // at the present mode. Bring the device up to the present first.
    ymu64 nextEventCycle() const;
    // The CPU cycle of the next frame end that tells the MFP anything, or
    // UINT64_MAX when none will: stopped, or a repeat whose pulse the MFP in
    // its present configuration cannot see. Until then what the MFP does
    // does not depend on the DMA, which may be brought up to date later.
    ymu64 nextMfpEdgeCycle(const Mfp68901& mfp) const;

    // Register access at an offset 0..IO_SIZE-1 from $FF8900, the device
    // already brought up to cycle. Even offsets and $FF8914-$FF891F read 0;
    // the counter reads where the fetch is (the start register while
    // stopped). Writes to read-only or empty bytes are ignored. A word
    // access works on its odd byte (0 above on a read). The microwire's
    // bytes are not this device's: they read 0 here.
    ymu8 readByte(ymu32 offset) const;
    ymu16 readWord(ymu32 offset) const { return readByte(offset | 1); }
    // True when the line moved (a start, or a stop while playing).
    bool writeByte(ymu32 offset, ymu8 value, ymu64 cycle, Mfp68901& mfp, std::vector<DmaLevelChange>& levels);
    bool writeWord(ymu32 offset, ymu16 value, ymu64 cycle, Mfp68901& mfp, std::vector<DmaLevelChange>& levels) {
        return writeByte(offset | 1, ymu8(value), cycle, mfp, levels);
    }

    // The RAM bytes [low, high) that samples still to come may read: the
    // rest of the current frame and the frame the start and end registers
    // name (the next one a repeat will latch). Empty (low = high) while
    // stopped; all of RAM when a frame wraps around the address space.
    // Inline: the bus asks after every catch-up.
    void watchedRange(ymu32& low, ymu32& high) const {
        low = high = 0;
        if (!playing) return;
        const ymu64 currentEnd = ymu64(fetchAddress) + bytesLeft;
        const ymu32 nextLength = (endRegister - startRegister) & (COUNTER_SPACE - 1);
        const ymu64 nextEnd = ymu64(startRegister) + (nextLength ? nextLength : ymu32(COUNTER_SPACE));
        if (currentEnd > StMemory::RAM_SIZE || nextEnd > StMemory::RAM_SIZE) {
            high = StMemory::RAM_SIZE;  // a frame that wraps may read any byte
            return;
        }
        low = fetchAddress < startRegister ? fetchAddress : startRegister;
        high = ymu32(currentEnd > nextEnd ? currentEnd : nextEnd);
    }

    ymu32 counter() const { return (playing ? fetchAddress : startRegister) & ADDRESS_BITS; }

private:
    void startFrame(ymu32 start, ymu32 end);
    void setLine(bool high, ymu64 cycle, Mfp68901& mfp);
    void playSample(const StMemory& memory, Mfp68901& mfp, std::vector<DmaLevelChange>& levels);
    void endFrame(ymu64 cycle, Mfp68901& mfp);
    // A repeat's frame end the MFP cannot see: the next frame latched, the MFP not told.
    void restartUnseen();
    // The words of playing frames, up to cycle (runUntil's usual case),
    // mono or stereo as the mode says.
    template <bool MONO>
    void playWords(ymu64 cycle, const StMemory& memory, Mfp68901& mfp, bool pulseBlind,
                   std::vector<DmaLevelChange>& levels);
    // A catch-up shorter than this plays a held repeat's samples rather
    // than counting its whole frames (the same state either way): about 25
    // samples at the top rate.
    enum : ymu64 { HELD_SKIP_MIN_CYCLES = 4096 };
    void output(yms8 newLeft, yms8 newRight, ymu64 cycle, std::vector<DmaLevelChange>& levels);
    void stop(ymu64 cycle, Mfp68901& mfp, std::vector<DmaLevelChange>& levels);
    void scheduleNext();  // the sample after the one at nextSampleTick
    void scheduleAt(ymu64 tick);
    // The samples of a held repeat the MFP cannot see, up to a cycle less
    // than HELD_SKIP_MIN_CYCLES past the next: the clock and the frame's
    // position move, each frame end latches the same frame again.
    void playHeldFew(ymu64 cycle);
    // Whole frames of a held repeat played at once, up to cycle.
    void skipHeldFrames(ymu64 cycle);
    bool lineMoved;
    // The current frame was latched by a repeat the MFP does not see, and
    // since then no level changed and no register or byte of its window
    // was written.
    bool repeatLatched;
    // A whole such frame played without changing the level: with RAM, the
    // registers and the mode as they are, every frame after it plays the
    // same samples, so the level holds and whole frames can be counted
    // rather than played. heldFrameBytes is that frame's length.
    bool heldRepeat;
    ymu32 heldFrameBytes;
};

#endif
