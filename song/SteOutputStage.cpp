// The STE's output stage: DMA levels averaged over each sample's cycles,
// the LMC1992's mixer, tone shelves and volumes, all in integer fixed
// point. The tables below are built by the compiler from the documented
// figures; nothing is computed in floating point while rendering.
#include "SteOutputStage.h"

#include <array>

#include "SndhTime.h"

namespace {

// The DMA's level against the YM: psgplay's weights, DMA x 0.352 against
// YM x 0.645, both full-scale 16-bit (STE.md §5, "the level ratio is not
// settled"; psgplay's keeps output comparable with that player). Here
// the YM sample goes through at 1, so a DMA byte weighs
// 256 x 0.352 / 0.645 sample steps: 352 / 645 in Q16.
const yms64 DMA_LEVEL_AGAINST_YM_Q16 = 35765;

// The LMC1992's steps and ranges (STE.md §4.2).
const int VOLUME_STEP_DB = 2;
const ymu8 MASTER_MAX = 40;  // 0 = -80 dB ... 40 = 0 dB
const ymu8 SIDE_MAX = 20;    // 0 = -40 dB ... 20 = 0 dB
const ymu8 TONE_MAX = 12;    // 0 = -12 dB, 6 = 0 dB, 12 = +12 dB
const ymu8 TONE_FLAT = 6;
const ymu8 MIXER_BITS = 0x03;
const ymu8 TONE_BITS = 0x0F;
const ymu8 MASTER_BITS = 0x3F;
const ymu8 SIDE_BITS = 0x1F;
// The shelves' turnovers, from the 8.2 nF capacitors on the board
// (STE.md §4.2, after Hatari).
constexpr double BASS_TURNOVER_HZ = 118.3;
constexpr double TREBLE_TURNOVER_HZ = 8439.0;

constexpr double PI = 3.14159265358979323846;
constexpr double OUTPUT_RATE = static_cast<double>(SYSTEM_OUTPUT_RATE);
const int ATTENUATION_STEPS = MASTER_MAX + SIDE_MAX + 1;  // 0 to -120 dB
const int Q16_BITS = 16;
const int Q24_BITS = 24;
const int SAMPLE_FRACTION_BITS = 8;  // signals in 1/256 of a sample step
const yms64 ONE_Q16 = yms64(1) << Q16_BITS;
const yms64 ONE_Q24 = yms64(1) << Q24_BITS;

// Compile-time only: the series converge to double precision for |x| < 1.
constexpr double seriesSin(double x) {
    double term = x;
    double sum = x;
    for (int k = 1; k < 30; ++k) {
        term *= -x * x / double((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}
constexpr double seriesCos(double x) {
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 30; ++k) {
        term *= -x * x / double((2 * k - 1) * (2 * k));
        sum += term;
    }
    return sum;
}
constexpr yms64 roundToInteger(double value) {
    return value >= 0 ? yms64(value + 0.5) : -yms64(-value + 0.5);
}

// The bilinear one-pole low-pass at f: y += c x ((x + x') / 2 - y) with
// c = 2K / (1 + K), K = tan(pi f / rate); in Q24.
constexpr yms64 lowPassCoefficientQ24(double turnoverHz) {
    const double angle = PI * turnoverHz / OUTPUT_RATE;
    const double k = seriesSin(angle) / seriesCos(angle);
    return roundToInteger(2.0 * k / (1.0 + k) * double(ONE_Q24));
}
constexpr yms64 BASS_COEFFICIENT_Q24 = lowPassCoefficientQ24(BASS_TURNOVER_HZ);
constexpr yms64 TREBLE_COEFFICIENT_Q24 = lowPassCoefficientQ24(TREBLE_TURNOVER_HZ);

// 10^(-2k/20) for k steps of 2 dB: the step's repeated product.
constexpr double attenuation(int steps) {
    const double step = 0.79432823472428150207;  // 10^(-2/20)
    double gain = 1.0;
    for (int i = 0; i < steps; ++i) gain *= step;
    return gain;
}
static_assert(VOLUME_STEP_DB == 2, "the attenuation step is 2 dB");

constexpr std::array<yms64, ATTENUATION_STEPS> attenuationTableQ24() {
    std::array<yms64, ATTENUATION_STEPS> table{};
    for (int k = 0; k < ATTENUATION_STEPS; ++k) table[size_t(k)] = roundToInteger(attenuation(k) * double(ONE_Q24));
    return table;
}
constexpr std::array<yms64, ATTENUATION_STEPS> ATTENUATION_Q24 = attenuationTableQ24();
static_assert(ATTENUATION_Q24[0] == ONE_Q24, "0 dB is exactly 1, so the default state passes the YM through");

// A shelf's G - 1 for levels 0 to 12 (2 dB steps around 6), in Q16.
constexpr std::array<yms32, TONE_MAX + 1> shelfGainLessOneTableQ16() {
    std::array<yms32, TONE_MAX + 1> table{};
    for (int level = 0; level <= TONE_MAX; ++level) {
        const double gain = level <= TONE_FLAT ? attenuation(TONE_FLAT - level) : 1.0 / attenuation(level - TONE_FLAT);
        table[size_t(level)] = yms32(roundToInteger((gain - 1.0) * double(ONE_Q16)));
    }
    return table;
}
constexpr std::array<yms32, TONE_MAX + 1> SHELF_GAIN_LESS_ONE_Q16 = shelfGainLessOneTableQ16();
static_assert(SHELF_GAIN_LESS_ONE_Q16[TONE_FLAT] == 0, "a flat shelf changes nothing");

// value / 2^bits, rounded half up (an arithmetic shift).
inline yms64 shiftRounded(yms64 value, int bits) { return (value + (yms64(1) << (bits - 1))) >> bits; }

// numerator / denominator rounded to nearest, halves away from zero.
inline yms64 divideRounded(yms64 numerator, yms64 denominator) {
    return numerator >= 0 ? (numerator + denominator / 2) / denominator
                          : -((-numerator + denominator / 2) / denominator);
}

// An output sample spans 181 or 182 CPU cycles (floor(8,021,247 n / 44,100)
// steps): constant divisors, which the compiler turns into multiplications.
const yms64 SHORT_SAMPLE_CYCLES = yms64(SNDH_CPU_CLOCK / SYSTEM_OUTPUT_RATE);
const yms64 LONG_SAMPLE_CYCLES = SHORT_SAMPLE_CYCLES + 1;

// divideRounded by a sample's cycles.
inline yms64 averageOver(yms64 numerator, yms64 cycles) {
    if (cycles == SHORT_SAMPLE_CYCLES) return divideRounded(numerator, SHORT_SAMPLE_CYCLES);
    if (cycles == LONG_SAMPLE_CYCLES) return divideRounded(numerator, LONG_SAMPLE_CYCLES);
    return divideRounded(numerator, cycles);
}

inline ymsample clip16(yms64 value) {
    const yms64 low = -32768;
    const yms64 high = 32767;
    return static_cast<ymsample>(value < low ? low : value > high ? high : value);
}

inline ymu8 atMost(ymu8 value, ymu8 limit) { return value > limit ? limit : value; }

}  // namespace

void LmcSettings::apply(LmcFunction function, ymu8 data) {
    switch (function) {
        case LmcFunction::Mixer: mixer = data & MIXER_BITS; break;
        case LmcFunction::Bass: bass = atMost(data & TONE_BITS, TONE_MAX); break;
        case LmcFunction::Treble: treble = atMost(data & TONE_BITS, TONE_MAX); break;
        case LmcFunction::Master: master = atMost(data & MASTER_BITS, MASTER_MAX); break;
        case LmcFunction::Right: right = atMost(data & SIDE_BITS, SIDE_MAX); break;
        case LmcFunction::Left: left = atMost(data & SIDE_BITS, SIDE_MAX); break;
    }
}

bool LmcSettings::isTosDefault() const {
    return mixer == TOS_MIXER && bass == TOS_TONE && treble == TOS_TONE && master == TOS_MASTER &&
           left == TOS_SIDE && right == TOS_SIDE;
}

void ToneShelf::setLevel(ymu8 level) { gainLessOneQ16 = SHELF_GAIN_LESS_ONE_Q16[atMost(level, TONE_MAX)]; }

yms64 ToneShelf::step(yms64 input, yms64 coefficientQ24, bool isTreble) {
    const int toQ16 = Q16_BITS - SAMPLE_FRACTION_BITS;
    const yms64 averageQ16 = (input + previous) * (yms64(1) << (toQ16 - 1));
    lowPass += shiftRounded(coefficientQ24 * (averageQ16 - lowPass), Q24_BITS);
    previous = input;
    const yms64 band = isTreble ? input * (yms64(1) << toQ16) - lowPass : lowPass;
    return input + shiftRounded(gainLessOneQ16 * band, Q16_BITS + toQ16);
}

void SteOutputStage::reset() {
    lmc = LmcSettings();
    levelLeft = 0;
    levelRight = 0;
    pristine = true;
    dmaSeen = false;
    commandsSeen = false;
    for (int side = 0; side < 2; ++side) {
        bass[side] = ToneShelf();
        treble[side] = ToneShelf();
    }
    levels.clear();
    commands.clear();
    levelsDone = 0;
    commandsDone = 0;
    updateGains();
}

void SteOutputStage::updateGains() {
    const yms32 sides[2] = {lmc.left, lmc.right};
    for (int side = 0; side < 2; ++side) {
        const yms32 steps = (MASTER_MAX - lmc.master) + (SIDE_MAX - sides[side]);
        gainQ24[side] = ATTENUATION_Q24[size_t(steps)];
        bass[side].setLevel(lmc.bass);
        treble[side].setLevel(lmc.treble);
    }
    flatTone = lmc.bass == TONE_FLAT && lmc.treble == TONE_FLAT;
}

void SteOutputStage::dropDone() {
    levels.erase(levels.begin(), levels.begin() + static_cast<ptrdiff_t>(levelsDone));
    commands.erase(commands.begin(), commands.begin() + static_cast<ptrdiff_t>(commandsDone));
    levelsDone = 0;
    commandsDone = 0;
}

void SteOutputStage::take(const SteSoundLog& log) {
    dropDone();
    levels.insert(levels.end(), log.levels.begin(), log.levels.end());
    commands.insert(commands.end(), log.commands.begin(), log.commands.end());
}

void SteOutputStage::take(SteSoundLog&& log) {
    dropDone();
    if (levels.empty()) levels.swap(log.levels);
    else levels.insert(levels.end(), log.levels.begin(), log.levels.end());
    if (commands.empty()) commands.swap(log.commands);
    else commands.insert(commands.end(), log.commands.begin(), log.commands.end());
    log.clear();
}

bool SteOutputStage::passesThrough(ymu64 first, yms32 count) const {
    if (!pristine) return false;
    const ymu64 end = sampleStartCycle(first + static_cast<ymu64>(count));
    const bool levelDue = levelsDone < levels.size() && levels[levelsDone].cycle < end;
    const bool commandDue = commandsDone < commands.size() && commands[commandsDone].cycle < end;
    return !levelDue && !commandDue;
}

void SteOutputStage::applyCommand(const LmcCommand& command) {
    commandsSeen = true;
    lmc.apply(command.function, command.data);
    if (!lmc.isTosDefault()) pristine = false;
    updateGains();
}

void SteOutputStage::noteLevel(const DmaLevelChange& change) {
    levelLeft = change.left;
    levelRight = change.right;
    if (change.left != 0 || change.right != 0) {
        dmaSeen = true;
        pristine = false;
    }
}

// The held levels' average over [start, end) in 1/256 sample steps: a
// level byte is 256 steps at full scale, times the ratio, so the average
// is the integral x ratio(Q16) / cycles. Each level weighs by the cycles
// it was held; a record before start counts from start. Takes every record
// before end.
// ALIKE: the records' sides are alike (all before firstUnalikeCycle), so is the average.
template <bool ALIKE>
inline void SteOutputStage::averageLevels(ymu64 start, ymu64 end, yms64 dma[2]) {
    yms64 sum[2] = {0, 0};
    ymu64 at = start;
    while (levelsDone < levels.size() && levels[levelsDone].cycle < end) {
        const DmaLevelChange& change = levels[levelsDone++];
        const ymu64 from = change.cycle > at ? change.cycle : at;
        sum[0] += yms64(levelLeft) * yms64(from - at);
        if (!ALIKE) sum[1] += yms64(levelRight) * yms64(from - at);
        at = from;
        noteLevel(change);
    }
    sum[0] += yms64(levelLeft) * yms64(end - at);
    if (!ALIKE) sum[1] += yms64(levelRight) * yms64(end - at);
    const yms64 cycles = yms64(end - start);
    dma[0] = averageOver(sum[0] * DMA_LEVEL_AGAINST_YM_Q16, cycles);
    dma[1] = ALIKE ? dma[0] : averageOver(sum[1] * DMA_LEVEL_AGAINST_YM_Q16, cycles);
}

void SteOutputStage::mixSample(ymsample ym, ymu64 start, ymu64 end, ymsample& left, ymsample& right) {
    while (commandsDone < commands.size() && commands[commandsDone].cycle < start) {
        applyCommand(commands[commandsDone++]);
    }
    // With no level record before end the level is held throughout and
    // the division is exact: the level x ratio.
    yms64 dma[2];
    if (levelsDone < levels.size() && levels[levelsDone].cycle < end) {
        averageLevels<false>(start, end, dma);
    } else {
        dma[0] = yms64(levelLeft) * DMA_LEVEL_AGAINST_YM_Q16;
        dma[1] = yms64(levelRight) * DMA_LEVEL_AGAINST_YM_Q16;
    }

    ymsample* outputs[2] = {&left, &right};
    const yms64 ymPart = lmc.mixesYm() ? yms64(ym) * (yms64(1) << SAMPLE_FRACTION_BITS) : 0;
    for (int side = 0; side < 2; ++side) {
        yms64 mixed = ymPart + dma[side];
        mixed = bass[side].step(mixed, BASS_COEFFICIENT_Q24, false);
        mixed = treble[side].step(mixed, TREBLE_COEFFICIENT_Q24, true);
        *outputs[side] = clip16(shiftRounded(mixed * gainQ24[side], Q24_BITS + SAMPLE_FRACTION_BITS));
    }
}

namespace {

template <int CHANNELS>
inline void putSample(ymsample* out, yms32 i, ymsample left, ymsample right) {
    if (CHANNELS == 2) {
        out[2 * i] = left;
        out[2 * i + 1] = right;
    } else {
        out[i] = static_cast<ymsample>((yms32(left) + yms32(right)) / 2);
    }
}

}  // namespace

// The cycle of the first record still to come whose sides differ.
ymu64 SteOutputStage::firstUnalikeCycle() const {
    for (size_t j = levelsDone; j < levels.size(); ++j)
        if (levels[j].left != levels[j].right) return levels[j].cycle;
    return UINT64_MAX;
}

bool SteOutputStage::sidesAlike() const {
    return levelLeft == levelRight && gainQ24[0] == gainQ24[1] && bass[0].lowPass == bass[1].lowPass &&
           bass[0].previous == bass[1].previous && bass[0].gainLessOneQ16 == bass[1].gainLessOneQ16 &&
           treble[0].lowPass == treble[1].lowPass && treble[0].previous == treble[1].previous &&
           treble[0].gainLessOneQ16 == treble[1].gainLessOneQ16;
}

template <int CHANNELS, bool ALIKE>
yms32 SteOutputStage::renderRun(const ymsample* ym, yms32 i, yms32 count, SampleCycles& clock, ymsample* out) {
    // mixSample's arithmetic with the shelves' state in locals. Alike, both sides hold the same state, gains and levels, so the right
    // side is the left one; the run stops before a level whose sides differ.
    constexpr int SIDES = ALIKE ? 1 : 2;
    const ymu64 commandCycle = commandsDone < commands.size() ? commands[commandsDone].cycle : UINT64_MAX;
    ymu64 levelCycle = levelsDone < levels.size() ? levels[levelsDone].cycle : UINT64_MAX;
    yms64 held[2] = {yms64(levelLeft) * DMA_LEVEL_AGAINST_YM_Q16, yms64(levelRight) * DMA_LEVEL_AGAINST_YM_Q16};
    yms64 bassLow[2] = {bass[0].lowPass, bass[1].lowPass};
    yms64 trebleLow[2] = {treble[0].lowPass, treble[1].lowPass};
    yms64 bassPrevious[2] = {bass[0].previous, bass[1].previous};
    yms64 treblePrevious[2] = {treble[0].previous, treble[1].previous};
    const int toQ16 = Q16_BITS - SAMPLE_FRACTION_BITS;
    const yms64 ymWeight = lmc.mixesYm() ? yms64(1) << SAMPLE_FRACTION_BITS : 0;
    const yms64 gain[2] = {gainQ24[0], gainQ24[1]};
    const yms64 bassGain[2] = {bass[0].gainLessOneQ16, bass[1].gainLessOneQ16};
    const yms64 trebleGain[2] = {treble[0].gainLessOneQ16, treble[1].gainLessOneQ16};
    const int bandBits = Q16_BITS + toQ16;
    // Every record before this one has its sides alike (records are consumed in order).
    const ymu64 unalikeCycle = ALIKE ? firstUnalikeCycle() : UINT64_MAX;
    for (; i < count; ++i) {
        const ymu64 start = clock.cycle;
        if (commandCycle < start) break;
        SampleCycles following = clock;
        following.next();
        const ymu64 end = following.cycle;
        yms64 dma[2] = {held[0], held[1]};
        if (levelCycle < end) {
            if (ALIKE && unalikeCycle < end) break;
            averageLevels<ALIKE>(start, end, dma);
            held[0] = yms64(levelLeft) * DMA_LEVEL_AGAINST_YM_Q16;
            held[1] = yms64(levelRight) * DMA_LEVEL_AGAINST_YM_Q16;
            levelCycle = levelsDone < levels.size() ? levels[levelsDone].cycle : UINT64_MAX;
        }
        clock = following;
        const yms64 ymPart = yms64(ym[i]) * ymWeight;
        ymsample sides[2];
        for (int side = 0; side < SIDES; ++side) {
            const yms64 mixed = ymPart + dma[side];
            const yms64 bassAverage = (mixed + bassPrevious[side]) * (yms64(1) << (toQ16 - 1));
            bassLow[side] += shiftRounded(BASS_COEFFICIENT_Q24 * (bassAverage - bassLow[side]), Q24_BITS);
            bassPrevious[side] = mixed;
            const yms64 afterBass = mixed + shiftRounded(bassGain[side] * bassLow[side], bandBits);
            const yms64 trebleAverage = (afterBass + treblePrevious[side]) * (yms64(1) << (toQ16 - 1));
            trebleLow[side] += shiftRounded(TREBLE_COEFFICIENT_Q24 * (trebleAverage - trebleLow[side]), Q24_BITS);
            treblePrevious[side] = afterBass;
            const yms64 afterTreble =
                afterBass +
                shiftRounded(trebleGain[side] * (afterBass * (yms64(1) << toQ16) - trebleLow[side]), bandBits);
            sides[side] = clip16(shiftRounded(afterTreble * gain[side], Q24_BITS + SAMPLE_FRACTION_BITS));
        }
        if (ALIKE) sides[1] = sides[0];
        putSample<CHANNELS>(out, i, sides[0], sides[1]);
    }
    for (int side = 0; side < 2; ++side) {
        const int from = ALIKE ? 0 : side;
        bass[side].lowPass = bassLow[from];
        treble[side].lowPass = trebleLow[from];
        bass[side].previous = bassPrevious[from];
        treble[side].previous = treblePrevious[from];
    }
    return i;
}

namespace {

// Flat shelves: each passes its input, so the mix is only stepped through
// both low-passes (their state carries on exactly when a shelf turns) and
// the output is the mix times the side's gain. Over `n` mixes of one side,
// the outputs written back over them; `previous` is both shelves' last input.
// UNIT: the gain is 1 (0 dB, TOS's volumes), so the product is the mix's shift.
template <bool UNIT>
inline yms64 flatOutput(yms64 mixed, yms64 gain) {
    const int outBits = Q24_BITS + SAMPLE_FRACTION_BITS;
    return UNIT ? clip16(shiftRounded(mixed, SAMPLE_FRACTION_BITS)) : clip16(shiftRounded(mixed * gain, outBits));
}

template <bool UNIT>
inline void stepFlatSide(yms64* mixes, yms32 n, yms64& bassLow, yms64& trebleLow, yms64& bassPrevious,
                         yms64& treblePrevious, yms64 gain) {
    if (n == 0) return;
    const int toQ16 = Q16_BITS - SAMPLE_FRACTION_BITS;
    const yms64 toAverage = yms64(1) << (toQ16 - 1);
    yms64 bassState = bassLow;
    yms64 trebleState = trebleLow;
    // The first sample may follow a turned shelf, whose inputs differed.
    yms64 mixed = mixes[0];
    bassState += shiftRounded(BASS_COEFFICIENT_Q24 * ((mixed + bassPrevious) * toAverage - bassState), Q24_BITS);
    trebleState += shiftRounded(TREBLE_COEFFICIENT_Q24 * ((mixed + treblePrevious) * toAverage - trebleState), Q24_BITS);
    mixes[0] = flatOutput<UNIT>(mixed, gain);
    yms64 previous = mixed;
    for (yms32 k = 1; k < n; ++k) {
        mixed = mixes[k];
        const yms64 average = (mixed + previous) * toAverage;
        bassState += shiftRounded(BASS_COEFFICIENT_Q24 * (average - bassState), Q24_BITS);
        trebleState += shiftRounded(TREBLE_COEFFICIENT_Q24 * (average - trebleState), Q24_BITS);
        previous = mixed;
        mixes[k] = flatOutput<UNIT>(mixed, gain);
    }
    bassLow = bassState;
    trebleLow = trebleState;
    bassPrevious = treblePrevious = previous;
}

}  // namespace

template <int CHANNELS, bool ALIKE>
yms32 SteOutputStage::renderFlatRun(const ymsample* ym, yms32 i, yms32 count, SampleCycles& runClock, ymsample* out) {
    // renderRun's arithmetic for flat shelves, in chunks: first each
    // sample's mix (the level's average only where a record falls inside
    // the sample, else the held level), then each side's shelves and gain
    // over the chunk, then the output.
    constexpr int SIDES = ALIKE ? 1 : 2;
    const ymu64 commandCycle = commandsDone < commands.size() ? commands[commandsDone].cycle : UINT64_MAX;
    ymu64 levelCycle = levelsDone < levels.size() ? levels[levelsDone].cycle : UINT64_MAX;
    yms64 held[2] = {yms64(levelLeft) * DMA_LEVEL_AGAINST_YM_Q16, yms64(levelRight) * DMA_LEVEL_AGAINST_YM_Q16};
    const yms64 ymWeight = lmc.mixesYm() ? yms64(1) << SAMPLE_FRACTION_BITS : 0;
    yms64 mixes[2][FLAT_CHUNK];
    SampleCycles clock = runClock;
    const ymu64 unalikeCycle = ALIKE ? firstUnalikeCycle() : UINT64_MAX;
    bool stopped = false;
    while (i < count && !stopped) {
        const yms32 chunkStart = i;
        const yms32 chunkEnd = count - i < FLAT_CHUNK ? count : i + FLAT_CHUNK;
        yms32 n = 0;
        for (; i < chunkEnd; ++i, ++n) {
            const ymu64 start = clock.cycle;
            if (commandCycle < start) {
                stopped = true;
                break;
            }
            SampleCycles following = clock;
            following.next();
            const ymu64 end = following.cycle;
            const yms64 ymPart = yms64(ym[i]) * ymWeight;
            if (levelCycle < end) {
                if (ALIKE && unalikeCycle < end) {
                    stopped = true;
                    break;
                }
                yms64 dma[2];
                averageLevels<ALIKE>(start, end, dma);
                held[0] = yms64(levelLeft) * DMA_LEVEL_AGAINST_YM_Q16;
                held[1] = yms64(levelRight) * DMA_LEVEL_AGAINST_YM_Q16;
                levelCycle = levelsDone < levels.size() ? levels[levelsDone].cycle : UINT64_MAX;
                mixes[0][n] = ymPart + dma[0];
                if (!ALIKE) mixes[1][n] = ymPart + dma[1];
            } else {
                mixes[0][n] = ymPart + held[0];
                if (!ALIKE) mixes[1][n] = ymPart + held[1];
            }
            clock = following;
        }
        for (int side = 0; side < SIDES; ++side) {
            if (gainQ24[side] == ONE_Q24)
                stepFlatSide<true>(mixes[side], n, bass[side].lowPass, treble[side].lowPass, bass[side].previous,
                                   treble[side].previous, gainQ24[side]);
            else
                stepFlatSide<false>(mixes[side], n, bass[side].lowPass, treble[side].lowPass, bass[side].previous,
                                    treble[side].previous, gainQ24[side]);
        }
        const int right = ALIKE ? 0 : 1;
        for (yms32 k = 0; k < n; ++k)
            putSample<CHANNELS>(out, chunkStart + k, ymsample(mixes[0][k]), ymsample(mixes[right][k]));
    }
    runClock = clock;
    if (ALIKE) {
        bass[1].lowPass = bass[0].lowPass;
        treble[1].lowPass = treble[0].lowPass;
        bass[1].previous = bass[0].previous;
        treble[1].previous = treble[0].previous;
    }
    return i;
}

template <int CHANNELS>
void SteOutputStage::renderSamples(const ymsample* ym, ymu64 first, yms32 count, ymsample* out) {
    SampleCycles clock(first);
    yms32 i = 0;
    while (i < count) {
        if (fastPaths) {
            const bool alike = sidesAlike();
            if (flatTone) {
                i = alike ? renderFlatRun<CHANNELS, true>(ym, i, count, clock, out)
                          : renderFlatRun<CHANNELS, false>(ym, i, count, clock, out);
            } else {
                i = alike ? renderRun<CHANNELS, true>(ym, i, count, clock, out)
                          : renderRun<CHANNELS, false>(ym, i, count, clock, out);
            }
            if (i == count) break;
        }
        // A command is due at this sample, or (sides alike) a level whose sides differ.
        const ymu64 start = clock.cycle;
        clock.next();
        ymsample left = 0;
        ymsample right = 0;
        mixSample(ym[i], start, clock.cycle, left, right);
        putSample<CHANNELS>(out, i, left, right);
        ++i;
    }
}

void SteOutputStage::render(const ymsample* ym, ymu64 first, yms32 count, ymsample* stereo) {
    renderSamples<2>(ym, first, count, stereo);
}

void SteOutputStage::renderMono(const ymsample* ym, ymu64 first, yms32 count, ymsample* mono) {
    renderSamples<1>(ym, first, count, mono);
}

void SteOutputStage::skipTo(ymu64 sample) {
    const ymu64 cycle = sampleStartCycle(sample);
    while (commandsDone < commands.size() && commands[commandsDone].cycle < cycle) {
        applyCommand(commands[commandsDone++]);
    }
    while (levelsDone < levels.size() && levels[levelsDone].cycle < cycle) noteLevel(levels[levelsDone++]);
}
