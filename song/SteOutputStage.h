// The STE's sound output: the YM's mono samples and the DMA converter's
// left and right levels joined by the LMC1992 (mixer, tone, volumes) into
// left and right 16-bit samples at the output rate (STE.md §4, §5).
//
// Time is the SNDH engine's: output sample n covers the CPU cycles
// [sampleStartCycle(n), sampleStartCycle(n + 1)) from INIT's start. The
// DMA level is held between its changes; each output sample takes its
// exact average over the sample's cycles (integrating a held level is a
// box low-pass, which takes the 50,066 Hz steps down to 44,100 Hz). An
// LMC command at cycle c acts from the first sample starting after c, as
// a YM write does.
//
// Until a DMA level other than silence arrives and while the LMC1992
// stays as TOS leaves it, the stage passes the YM through untouched: left
// = right = the YM sample, bit for bit (passesThrough says when a block
// may skip the stage). The full path gives the same samples in that state.
#ifndef CHIPTOON_STEOUTPUTSTAGE_H
#define CHIPTOON_STEOUTPUTSTAGE_H

#include <stddef.h>

#include <vector>

#include "SndhTime.h"
#include "SteSoundLog.h"
#include "ymTypes.h"

// The LMC1992's settings, as its data fields give them after clamping.
struct LmcSettings {
    // STE.md §4.3: what TOS leaves, and what every track starts from.
    enum : ymu8 {
        TOS_MIXER = 1,
        TOS_TONE = 6,     // bass and treble: 0 dB
        TOS_MASTER = 40,  // 0 dB
        TOS_SIDE = 20,    // left and right: 0 dB
    };
    ymu8 mixer = TOS_MIXER;
    ymu8 bass = TOS_TONE;
    ymu8 treble = TOS_TONE;
    ymu8 master = TOS_MASTER;
    ymu8 left = TOS_SIDE;
    ymu8 right = TOS_SIDE;

    // Takes one command, its data masked to the function's bits and
    // clamped to its range (STE.md §4.2: master 41-63 act as 40, ...).
    void apply(LmcFunction function, ymu8 data);
    bool isTosDefault() const;
    // Only mixer 1 adds the YM (STE.md §5; 0, 2 and 3 are DMA only).
    bool mixesYm() const { return mixer == 1; }
};

// A first-order shelf in fixed point: y = x + (G - 1) x band(x), band the
// bilinear one-pole low-pass at the turnover (bass) or the input minus it
// (treble). Signals in 1/256 of a sample step.
struct ToneShelf {
    yms64 lowPass = 0;   // the one-pole low-pass, in 1/65536 of a sample step
    yms64 previous = 0;  // the last input
    yms32 gainLessOneQ16 = 0;

    // Shelf gain: 0 (-12 dB) to 12 (+12 dB), 6 flat.
    void setLevel(ymu8 level);
    // One sample; `coefficientQ24` is the low-pass's 2K / (1 + K).
    yms64 step(yms64 input, yms64 coefficientQ24, bool treble);
};

struct SteOutputStage {
    // The largest block the engine hands over; sizes the buffers below.
    enum { MAX_BLOCK = 4096 };

    LmcSettings lmc;
    yms8 levelLeft = 0;   // the DMA output held now
    yms8 levelRight = 0;
    bool pristine = true;  // no DMA sound yet, LMC as TOS left it
    bool dmaSeen = false;  // the tune played a DMA level other than silence
    bool commandsSeen = false;  // the tune sent the LMC1992 a command
    ToneShelf bass[2];     // left, right
    ToneShelf treble[2];
    yms64 gainQ24[2] = {};  // the LMC volume of each side, 1.0 = 1 << 24
    // Both shelves flat (as TOS leaves them), where a sample is the mix
    // times the side's gain and the shelves are only stepped: at TOS's
    // state exactly clip(YM + DMA average).
    bool flatTone = true;
    // Samples rendered in runs between commands, the filters' state in
    // locals; false sends every sample through mixSample (the tests compare both).
    bool fastPaths = true;
    // Taken from the machine, not yet reached by the samples (cycle order).
    std::vector<DmaLevelChange> levels;
    std::vector<LmcCommand> commands;
    size_t levelsDone = 0;
    size_t commandsDone = 0;

    SteOutputStage() { reset(); }
    // A track's start: TOS's LMC state, silence from the DMA, no history.
    void reset();
    // Adds the machine's latest records (cycles not before those held).
    void take(const SteSoundLog& log);
    // The same, taking the log's records over (it is left empty, or holding
    // spent buffers): no copy while nothing is held.
    void take(SteSoundLog&& log);
    // True when the block of samples [first, first + count) may skip the
    // stage: left = right = YM there.
    bool passesThrough(ymu64 first, yms32 count) const;
    // count YM samples, the first being output sample `first`, into count
    // interleaved left/right frames (2 x count samples) in `stereo`.
    void render(const ymsample* ym, ymu64 first, yms32 count, ymsample* stereo);
    // The same into mono samples, (left + right) / 2 each (STE.md §5);
    // `mono` may be `ym` itself.
    void renderMono(const ymsample* ym, ymu64 first, yms32 count, ymsample* mono);
    // A seek: every record before output sample `sample` takes effect at
    // once, without samples (the filters keep their state).
    void skipTo(ymu64 sample);
    // Both sides' shelves, gains and held levels equal: a run then works
    // out one side for both.
    bool sidesAlike() const;
    // What of the STE's sound the tune used since the track started.
    bool usedSteSound() const { return dmaSeen || commandsSeen; }

  private:
    // One output sample covering cycles [start, end): left and right, clipped to 16 bits.
    void mixSample(ymsample ym, ymu64 start, ymu64 end, ymsample& left, ymsample& right);
    // Samples [i, count) into `out` (CHANNELS 2: left/right frames, 1: mono).
    template <int CHANNELS>
    void renderSamples(const ymsample* ym, ymu64 first, yms32 count, ymsample* out);
    // Samples from i on, up to the first sample a command is due at (or
    // count), whose index it returns; `clock` is at sample i; a shelf is
    // turned (flat shelves take renderFlatRun). ALIKE: both sides alike
    // (sidesAlike), the right one copied from the left; the run also stops
    // before a level record whose sides differ.
    template <int CHANNELS, bool ALIKE>
    yms32 renderRun(const ymsample* ym, yms32 i, yms32 count, SampleCycles& clock, ymsample* out);
    // renderRun for flat shelves (flatTone), each passing its input: the
    // mixes of up to FLAT_CHUNK samples first, then the shelves and gains
    // of each side.
    enum { FLAT_CHUNK = 256 };
    template <int CHANNELS, bool ALIKE>
    yms32 renderFlatRun(const ymsample* ym, yms32 i, yms32 count, SampleCycles& clock, ymsample* out);
    // The cycle of the first record still to come whose sides differ, or UINT64_MAX.
    ymu64 firstUnalikeCycle() const;
    void applyCommand(const LmcCommand& command);
    void noteLevel(const DmaLevelChange& change);
    // The held levels' average over [start, end), taking the records before end.
    template <bool ALIKE>
    void averageLevels(ymu64 start, ymu64 end, yms64 dma[2]);
    void updateGains();
    // Drops the records the samples have passed.
    void dropDone();
};

#endif
