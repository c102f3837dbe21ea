#include "DrumRuns.h"

#include "ChipRuns.h"

namespace chipruns {

namespace {

const ymu32 DRUM_BYTE_MASK = (1u << DRUM_FRACTION_BITS) - 1;
const ymu32 DRUM_ONE_BYTE = 1u << DRUM_FRACTION_BITS;
// Byte indexes below this cannot wrap within a chunk's advances.
const ymu32 DRUM_SIZE_BY_RUNS = 1u << 17;

// Division by a divisor fixed for a chunk, by a multiplication: with
// m = floor(2^32 / d), x * m / 2^32 lies within one below x / d for every
// 32-bit x, and one comparison corrects the quotient. A drum's bytes take
// it, whose run starts are computed each on its own.
struct ChunkDivisor {
    ymu32 divisor;
    ymu64 multiplier;
    explicit ChunkDivisor(ymu32 d) : divisor(d), multiplier(d ? (ymu64{1} << 32) / d : 0) {}
    ymu32 quotientOf(ymu32 x) const {
        ymu32 q = static_cast<ymu32>((x * multiplier) >> 32);
        return q + (x - q * divisor >= divisor ? 1u : 0u);
    }
};

// A drum of at most one byte per sample, by runs from one byte to the next
// (the channel step of a playing drum, and advanceDrum): the advance that
// reaches byte k after the chunk's first comes ceil((k x 2^15 - f) / step)
// samples in, f the fraction of the first position, so each run follows
// from k alone and the runs do not wait on one another. The drum ends with
// the advance that reaches byte drumSize, below 2^17, so before the byte
// index could wrap. Returns the level of the last sample.
ymu16 fillDrumBytes(SpecialVoice& drum, ymu16* out, yms32 n) {
    const ymu32 step = drum.drumStep, start = drum.drumPosition;
    const ChunkDivisor by(step);
    const ymu32 toSecondByte = (1u << DRUM_FRACTION_BITS) - (start & DRUM_BYTE_MASK) + step - 1;
    ymu32 byte = start >> DRUM_FRACTION_BITS, from = 0;
    ymu16 level;
    for (ymu32 k = 0;; ++k) {
        level = static_cast<ymu16>(drumLevels.level[drum.drumData[byte]]);
        ymu32 reached = by.quotientOf(toSecondByte + (k << DRUM_FRACTION_BITS));
        ymu32 to = reached < static_cast<ymu32>(n) ? reached : static_cast<ymu32>(n);
        fillRun(out + from, static_cast<yms32>(to - from), level);
        if (reached > static_cast<ymu32>(n)) break;
        if (++byte >= drum.drumSize) {
            drum.drumOn = 0;
            drum.drumPosition = start + step * reached;
            if (reached < static_cast<ymu32>(n)) fillRun(out + reached, n - static_cast<yms32>(reached), level);
            return level;
        }
        if (reached == static_cast<ymu32>(n)) break;
        from = reached;
    }
    drum.drumPosition = start + step * static_cast<ymu32>(n);
    return level;
}

}  // namespace

// The end test can only fail where the byte index changes.
ymu16 fillDrum(SpecialVoice& drum, ymu16* out, yms32 n) {
    if (drum.drumStep != 0 && drum.drumStep <= DRUM_ONE_BYTE && drum.drumSize < DRUM_SIZE_BY_RUNS)
        return fillDrumBytes(drum, out, n);
    ymu16 level = 0;
    yms32 i = 0;
    while (i < n && drum.drumOn) {
        level = static_cast<ymu16>(drumByteLevel(drum));
        yms32 length = shortest(samplesWithin(drum.drumPosition, drum.drumStep, DRUM_BYTE_MASK), n - i);
        fillRun(out + i, length, level);
        drum.drumPosition += drum.drumStep * static_cast<ymu32>(length);
        if ((drum.drumPosition >> DRUM_FRACTION_BITS) >= drum.drumSize) drum.drumOn = 0;
        i += length;
    }
    if (i < n) fillRun(out + i, n - i, level);
    return level;
}

}  // namespace chipruns
