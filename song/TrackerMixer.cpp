// Tracker mixer.
#include "TrackerMixer.h"

#include <string.h>

#include "SampleStepping.h"
#include "ymConstants.h"

namespace {

const yms32 TRACKER_TICK = 882;  // output samples per tracker frame
const yms32 ENTRY_BYTES = 4;
const ymu8 KEEP_SAMPLE = 0xFF;   // entry byte 0: go on with the current sample
const yms32 VOLUME_MASK = 0x3F;
const yms32 LOOP_FLAG = 0x40;
const yms32 SAMPLE_ZERO = 128;   // sample bytes are unsigned around 128
const yms32 VOLUME_DIVISOR = 64;
const yms32 FULL_SCALE = 256;
const yms32 PERCENT = 100;
const yms32 MASTER_VOLUME = 100;
const yms32 POSITION_BITS = 16;
const ymu64 POSITION_ONE = ymu64(1) << POSITION_BITS;
// A 16.16 position addresses at most 65535 whole bytes below 2^32.
const ymu32 MAX_PLAYABLE_BYTES = 0xFFFF;
const yms32 FRACTION_TOP_SHIFT = 64 - POSITION_BITS;

// floor(rise x fraction / 65536) modulo 2^16, for a signed rise and the 16
// fraction bits held at the top of a 64-bit word. The rise is taken as an
// unsigned 64-bit word (rise + 2^64 when negative); the high half of the
// 128-bit product is then floor(rise x fraction / 65536), plus the top-held
// fraction when the rise is negative. That extra term has 48 zero bits at
// the bottom, so the low 16 bits, all that the 16-bit output sum keeps, are
// exact. One unsigned multiply; no shift and no sign fix-up.
inline ymu64 fractionOfRise(ymu64 rise, ymu64 topFraction) {
#if defined(__SIZEOF_INT128__)
    return static_cast<ymu64>((static_cast<unsigned __int128>(rise) * topFraction) >> 64);
#else
    // Without 128-bit products: the signed product, same low 16 bits.
    return static_cast<ymu64>((static_cast<yms64>(rise) * static_cast<yms64>(topFraction >> FRACTION_TOP_SHIFT)) >>
                              POSITION_BITS);
#endif
}

// How a voice's samples meet the buffer. The first voice mixed over a
// stretch writes them, so the buffer needs no clearing pass before it;
// every later voice adds to what is there, wrapping at 16 bits.
enum class Into { Write, Add };

template <Into into>
inline void put(ymsample& out, ymu64 value) {
    if (into == Into::Write) {
        out = static_cast<ymsample>(static_cast<ymu16>(value));
    } else {
        out = static_cast<ymsample>(static_cast<ymu16>(ymu16(out) + ymu16(value)));
    }
}

// Puts one voice's interpolated samples into out; the caller keeps every
// position of the run below the last byte, so byte i + 1 is always inside
// the sample. This one looks both bytes up for every output sample, which
// suits steps of a byte or more.
//
// The position is carried as a byte index and the fraction at the top of a
// 64-bit word, so one add and one add-with-carry advance it and the
// fraction is ready for the multiply.
template <Into into>
void mixInterpolatedDirect(ymsample* out, yms32 count, const ymu8* data, const yms16* row,
                           ymu64 position, ymu32 step) {
    ymu64 index = position >> POSITION_BITS;
    ymu64 fraction = position << FRACTION_TOP_SHIFT;
    const ymu64 indexStep = step >> POSITION_BITS;
    const ymu64 fractionStep = ymu64(step) << FRACTION_TOP_SHIFT;
#pragma GCC unroll 16
    for (yms32 k = 0; k < count; ++k) {
        const ymu64 first = static_cast<ymu64>(yms64(row[data[index]]));
        const ymu64 second = static_cast<ymu64>(yms64(row[data[index + 1]]));
        put<into>(out[k], first + fractionOfRise(second - first, fraction));
        const ymu64 nextFraction = fraction + fractionStep;
        index += indexStep + (nextFraction < fraction);
        fraction = nextFraction;
    }
}

// Output samples per pass of mixInterpolatedShared; with steps of at most
// one byte a pass reads at most this many byte pairs.
const yms32 SHARED_PASS = 512;

// The level of each of n bytes. Kept scalar: GCC's vector form of this
// gather (byte-wise inserts and widening shuffles) takes more instructions.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
void fillLevels(ymu64* level, const yms16* row, const ymu8* bytes, ymu64 n) {
#pragma GCC unroll 8
    for (ymu64 j = 0; j < n; ++j) level[j] = static_cast<ymu64>(yms64(row[bytes[j]]));
}

// As mixInterpolatedDirect, for steps of at most one byte (the usual case:
// samples recorded below the output rate). Then neighbouring output samples
// read the same byte pair, so each pass first turns the pairs it will read
// into levels and rises, in tables on the stack; an output sample then
// costs one multiply and two reads of those tables.
template <Into into>
void mixInterpolatedShared(ymsample* out, yms32 count, const ymu8* data, const yms16* row,
                           ymu64 position, ymu32 step) {
    ymu64 level[SHARED_PASS + 1];
    ymu64 rise[SHARED_PASS];
    const ymu64 indexStep = step >> POSITION_BITS;
    const ymu64 fractionStep = ymu64(step) << FRACTION_TOP_SHIFT;
    while (count > 0) {
        const yms32 n = count < SHARED_PASS ? count : SHARED_PASS;
        const ymu64 firstIndex = position >> POSITION_BITS;
        const ymu64 lastIndex = (position + ymu64(step) * ymu32(n - 1)) >> POSITION_BITS;
        const ymu64 pairs = lastIndex - firstIndex + 1;
        fillLevels(level, row, data + firstIndex, pairs + 1);
#pragma GCC unroll 4
        for (ymu64 j = 0; j < pairs; ++j) rise[j] = level[j + 1] - level[j];

        ymu64 index = 0;
        ymu64 fraction = position << FRACTION_TOP_SHIFT;
#pragma GCC unroll 16
        for (yms32 k = 0; k < n; ++k) {
            put<into>(out[k], level[index] + fractionOfRise(rise[index], fraction));
            const ymu64 nextFraction = fraction + fractionStep;
            index += indexStep + (nextFraction < fraction);
            fraction = nextFraction;
        }
        position += ymu64(step) * ymu32(n);
        out += n;
        count -= n;
    }
}

#if CHIPTOON_AVX2_PASSES
const yms32 GROUP = 2 * AVX2_LANES;  // output samples per packed 16-bit vector

// mixInterpolatedShared, sixteen output samples per step: each pass turns
// its byte pairs into a table of 32-bit levels, then interpolateLanes
// replaces the per-sample table reads and multiply (level x 65536 +
// rise x fraction lies within 32 bits: levels are at most 32256 apart from
// zero). The samples left over
// (fewer than sixteen) go through mixInterpolatedShared.
template <Into into>
CHIPTOON_TARGET_AVX2 void mixInterpolatedSharedAvx2(ymsample* out, yms32 count, const ymu8* data, const yms16* row,
                                                    ymu64 position, ymu32 step) {
    // The permutes read up to LANES levels past the pass's last pair.
    alignas(32) yms32 level[SHARED_PASS + AVX2_LANES];
    const __m256i offsets = laneOffsets(step);
    const __m256i laneStep = _mm256_set1_epi32(yms32(step * AVX2_LANES));
    while (count >= GROUP) {
        const yms32 n = (count < SHARED_PASS ? count : SHARED_PASS) & ~(GROUP - 1);
        const ymu64 firstIndex = position >> POSITION_BITS;
        const ymu64 lastIndex = (position + ymu64(step) * ymu32(n - 1)) >> POSITION_BITS;
        const ymu64 pairs = lastIndex - firstIndex + 1;
        const ymu8* bytes = data + firstIndex;
        for (ymu64 j = 0; j <= pairs; ++j) level[j] = row[bytes[j]];
        for (ymu64 j = pairs + 1; j < pairs + AVX2_LANES; ++j) level[j] = 0;

        __m256i at = _mm256_add_epi32(_mm256_set1_epi32(yms32(position & 0xFFFF)), offsets);
        for (yms32 k = 0; k < n; k += GROUP) {
            const __m256i low = interpolateLanes<POSITION_BITS, POSITION_BITS>(level, at);
            at = _mm256_add_epi32(at, laneStep);
            const __m256i high = interpolateLanes<POSITION_BITS, POSITION_BITS>(level, at);
            at = _mm256_add_epi32(at, laneStep);
            __m256i samples = packSamples(low, high);
            __m256i* to = reinterpret_cast<__m256i*>(out + k);
            if (into == Into::Add) samples = _mm256_add_epi16(samples, _mm256_loadu_si256(to));
            _mm256_storeu_si256(to, samples);
        }
        position += ymu64(step) * ymu32(n);
        out += n;
        count -= n;
    }
    mixInterpolatedShared<into>(out, count, data, row, position, step);
}
#endif

// The pass for steps of at most one byte that this processor runs best.
template <Into into>
void mixShared(bool avx2, ymsample* out, yms32 count, const ymu8* data, const yms16* row, ymu64 position,
               ymu32 step) {
#if CHIPTOON_AVX2_PASSES
    if (avx2) {
        mixInterpolatedSharedAvx2<into>(out, count, data, row, position, step);
        return;
    }
#else
    (void)avx2;
#endif
    mixInterpolatedShared<into>(out, count, data, row, position, step);
}

// mixVoice, writing or adding; returns how many samples it put, fewer than
// count when the voice stopped.
template <Into into>
yms32 mixVoiceInto(const TrackerMixer& mixer, TrackerVoice& voice, ymsample* buffer, yms32 count) {
    const ymu32 step = mixer.step(voice.frequency);
    const yms16* row = mixer.volumeTable[voice.volume & VOLUME_MASK];
    ymu32 playable = voice.sampleSize < MAX_PLAYABLE_BYTES ? voice.sampleSize : MAX_PLAYABLE_BYTES;
    if (playable == 0 || !voice.sampleData) {
        voice.active = false;
        return 0;
    }
    ymu32 repeat = voice.repeatLength < playable ? voice.repeatLength : playable;
    const ymu64 end = ymu64(playable) << POSITION_BITS;
    const ymu64 back = ymu64(repeat) << POSITION_BITS;
    const ymu64 lastByte = end - POSITION_ONE;  // from here on there is no next byte
    const ymu64 lastValue = static_cast<ymu64>(yms64(row[voice.sampleData[playable - 1]]));
    ymu64 position = voice.position;
    yms32 done = 0;

    while (done < count) {
        yms32 interpolated = stepsBelow(position, lastByte, step, count - done);
        if (step <= POSITION_ONE) {
            mixShared<into>(mixer.avx2Passes, buffer + done, interpolated, voice.sampleData, row, position, step);
        } else {
            mixInterpolatedDirect<into>(buffer + done, interpolated, voice.sampleData, row, position, step);
        }
        position += ymu64(step) * ymu32(interpolated);
        done += interpolated;

        // The last byte mostly lasts a few samples: no run set-up for it.
        for (; done < count && position < end; ++done, position += step) put<into>(buffer[done], lastValue);

        if (position < end) continue;  // only when the stretch is done
        if (!voice.loop || back == 0) {
            voice.active = false;
            return done;
        }
        // Jump back by the repeat length as often as the overshoot needs.
        ymu64 overshoot = position - end;
        position = end - back + (overshoot < back ? overshoot : overshoot % back);
    }
    voice.position = static_cast<ymu32>(position);
    return done;
}

void clearSamples(ymsample* buffer, yms32 count) {
    if (count > 0) memset(buffer, 0, size_t(count) * sizeof(ymsample));
}

}  // namespace

TrackerMixer::TrackerMixer(const DecodedSong& decoded)
    : song(&decoded), currentFrame(0), samplesLeft(0), avx2Passes(processorHasAvx2()) {
    memset(voices, 0, sizeof(voices));
    yms64 scale = 0;
    if (decoded.voiceCount > 0) scale = yms64(FULL_SCALE) * MASTER_VOLUME / (yms64(PERCENT) * decoded.voiceCount);
    for (yms32 volume = 0; volume < VOLUME_LEVELS; ++volume) {
        for (yms32 value = 0; value < SAMPLE_VALUES; ++value) {
            volumeTable[volume][value] =
                static_cast<yms16>(yms64(value - SAMPLE_ZERO) * volume * scale / VOLUME_DIVISOR);
        }
    }
}

ymu32 TrackerMixer::step(yms32 frequency) const {
    double value = double(ymu64(1) << song->frequencyShift) * (double(frequency) * double(POSITION_ONE)) /
                   double(SYSTEM_OUTPUT_RATE);
    // The value is below 2^63 for every frequency and shift; keeping its
    // low 32 bits is the unsigned 32-bit reading of it.
    return static_cast<ymu32>(static_cast<ymu64>(value));
}

void TrackerMixer::readFrame(bool loopMode, bool& ended) {
    // Seeking sets the frame from the time; never read outside the frames.
    const yms32 frameCount = song->facts.frameCount;
    if (currentFrame < 0 || currentFrame >= frameCount) currentFrame = 0;
    const ymu8* entry = song->frames + size_t(currentFrame) * size_t(song->frameSize);
    for (yms32 v = 0; v < song->voiceCount; ++v, entry += ENTRY_BYTES) {
        TrackerVoice& voice = voices[v];
        voice.frequency = entry[2] * 256 + entry[3];
        if (voice.frequency == 0) {
            voice.active = false;
            continue;
        }
        voice.volume = entry[1] & VOLUME_MASK;
        voice.loop = (entry[1] & LOOP_FLAG) != 0;
        if (entry[0] == KEEP_SAMPLE) continue;
        // An instrument the song does not have, or one without bytes,
        // silences the voice just as a frequency of 0 does.
        if (entry[0] >= song->sampleCount || song->samples[entry[0]].size == 0 || !song->samples[entry[0]].data) {
            voice.active = false;
            continue;
        }
        const DrumOrInstrument& instrument = song->samples[entry[0]];
        voice.active = true;
        voice.sampleData = instrument.data;
        voice.sampleSize = instrument.size;
        voice.repeatLength = instrument.repeatLength;
        voice.position = 0;
    }
    currentFrame += 1;
    if (currentFrame >= frameCount) {
        currentFrame = 0;
        if (!loopMode) ended = true;
    }
}

void TrackerMixer::mixVoice(TrackerVoice& voice, ymsample* buffer, yms32 count) {
    mixVoiceInto<Into::Add>(*this, voice, buffer, count);
}

void TrackerMixer::render(ymsample* buffer, yms32 count, bool loopMode, bool& ended) {
    if (count <= 0) return;
    while (count > 0) {
        if (ended) {
            clearSamples(buffer, count);
            return;
        }
        if (samplesLeft <= 0) {
            readFrame(loopMode, ended);
            if (ended) continue;
            samplesLeft = TRACKER_TICK;
        }
        const yms32 run = samplesLeft < count ? samplesLeft : count;
        samplesLeft -= run;
        bool filled = false;  // the run holds the voices mixed so far
        for (yms32 v = 0; v < song->voiceCount; ++v) {
            if (!voices[v].active) continue;
            if (filled) {
                mixVoice(voices[v], buffer, run);
                continue;
            }
            const yms32 written = mixVoiceInto<Into::Write>(*this, voices[v], buffer, run);
            clearSamples(buffer + written, run - written);
            filled = true;
        }
        if (!filled) clearSamples(buffer, run);
        buffer += run;
        count -= run;
    }
}
