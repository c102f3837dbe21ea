// Tracker mixer.
//
// A voice is mixed over a stretch by one of these passes, each giving what
// mixVoice's per-sample step gives (level + floor(rise x fraction / 65536)
// added modulo 2^16, the last byte held, the jump back by the repeat
// length): mixInterpolatedDirect for steps above one byte,
// mixInterpolatedShared for steps of at most one byte, and in its place
// mixUnrolledAvx2 where the mixer's pass set allows AVX2. Each interpolates
// as SampleStepping.h's interpolate does.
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
const yms32 VOLUME_DIVISOR_BITS = 6;
const yms32 VOLUME_DIVISOR = 1 << VOLUME_DIVISOR_BITS;
const yms32 FULL_SCALE = 256;
const yms32 PERCENT = 100;
const yms32 MASTER_VOLUME = 100;
const yms32 POSITION_BITS = 16;
const ymu64 POSITION_ONE = ymu64(1) << POSITION_BITS;
// A 16.16 position addresses at most 65535 whole bytes below 2^32.
const ymu32 MAX_PLAYABLE_BYTES = 0xFFFF;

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
template <Into into>
void mixInterpolatedDirect(ymsample* out, yms32 count, const ymu8* data, const yms16* row,
                           ymu64 position, ymu32 step) {
    SampleWalk<POSITION_BITS> at(position, step);
#pragma GCC unroll 16
    for (yms32 k = 0; k < count; ++k) {
        const ymu64 first = static_cast<ymu64>(yms64(row[data[at.index]]));
        const ymu64 second = static_cast<ymu64>(yms64(row[data[at.index + 1]]));
        put<into>(out[k], interpolate(first, second, at.fraction));
        at.advance();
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
    while (count > 0) {
        const yms32 n = count < SHARED_PASS ? count : SHARED_PASS;
        const ymu64 firstIndex = position >> POSITION_BITS;
        const ymu64 lastIndex = (position + ymu64(step) * ymu32(n - 1)) >> POSITION_BITS;
        const ymu64 pairs = lastIndex - firstIndex + 1;
        fillLevels(level, row, data + firstIndex, pairs + 1);
#pragma GCC unroll 4
        for (ymu64 j = 0; j < pairs; ++j) rise[j] = level[j + 1] - level[j];

        // The walk's index counts from the pass's first byte.
        SampleWalk<POSITION_BITS> at(position & (POSITION_ONE - 1), step);
#pragma GCC unroll 16
        for (yms32 k = 0; k < n; ++k) {
            put<into>(out[k], interpolateByRise(level[at.index], rise[at.index], at.fraction));
            at.advance();
        }
        position += ymu64(step) * ymu32(n);
        out += n;
        count -= n;
    }
}

#if CHIPTOON_X86_PASSES
const yms32 GROUP = 2 * AVX2_LANES;  // output samples per packed 16-bit vector
const yms32 UNROLLED_PASS = 512;     // output samples per pass of level tables

// The part of a voice's sample that it plays: `bytes` addressable bytes,
// then, when it loops, the last `tail` of them again and again (tail 0: the
// voice stops at the end).
struct PlayedSample {
    const ymu8* data;
    const yms16* row;
    yms32 levelFactor;  // volume x scale: the row's entry for byte b is (b - 128) x this / 64
    ymu64 bytes;
    ymu64 tail;
};

// The volume table's entries for n bytes, eight at a time: (byte - 128) x
// volume x scale / 64, truncated toward zero (products stay within 32
// bits), which is how the table is built. The last few come from the table.
CHIPTOON_TARGET_AVX2 void fillLevelsAvx2(yms32* level, const ymu8* bytes, ymu64 n, const PlayedSample& s) {
    const __m256i zeroLevel = _mm256_set1_epi32(SAMPLE_ZERO);
    const __m256i factor = _mm256_set1_epi32(s.levelFactor);
    ymu64 k = 0;
    for (; k + AVX2_LANES <= n; k += AVX2_LANES) {
        const __m256i byte = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + k)));
        const __m256i product = _mm256_mullo_epi32(_mm256_sub_epi32(byte, zeroLevel), factor);
        // Toward zero: a negative product gets 63 added before the shift.
        const __m256i roundUp = _mm256_srli_epi32(_mm256_srai_epi32(product, 31), 32 - VOLUME_DIVISOR_BITS);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(level + k),
                            _mm256_srai_epi32(_mm256_add_epi32(product, roundUp), VOLUME_DIVISOR_BITS));
    }
    for (; k < n; ++k) level[k] = s.row[bytes[k]];
}

// Levels of the bytes that unrolled byte indices first .. first + pairs
// read (the sample, then its tail again), and beside each the level it
// blends with: the next one, except that the sample's last byte blends
// with nothing, so with itself. The tables get AVX2_LANES - 1 zeros past
// their ends for the window reads of interpolateLanes.
CHIPTOON_TARGET_AVX2 void fillUnrolledLevels(yms32* level, yms32* next, ymu64 first, ymu64 pairs,
                                             const PlayedSample& s) {
    const ymu64 firstIndex = first < s.bytes ? first : s.bytes - s.tail + (first - s.bytes) % s.tail;
    // A voice that stops reads nothing past its last byte.
    const ymu64 wrapTo = s.tail ? s.bytes - s.tail : s.bytes - 1;
    ymu64 index = firstIndex;
    for (ymu64 j = 0; j <= pairs; index = wrapTo) {
        const ymu64 run = pairs + 1 - j < s.bytes - index ? pairs + 1 - j : s.bytes - index;
        fillLevelsAvx2(level + j, s.data + index, run, s);
        j += run;
    }
    for (ymu64 j = 0; j < pairs; ++j) next[j] = level[j + 1];
    const ymu64 heldEvery = s.tail ? s.tail : pairs;
    for (ymu64 j = s.bytes - 1 - firstIndex; j < pairs; j += heldEvery) next[j] = level[j];
    for (yms32 k = 1; k < AVX2_LANES; ++k) level[pairs + k] = 0;
    for (yms32 k = 0; k < AVX2_LANES; ++k) next[pairs + k] = 0;
}

// One pass of mixUnrolledAvx2: n samples from `start`, the position's
// fraction (its byte is level[0]).
template <Into into>
CHIPTOON_TARGET_AVX2 void mixLevelsAvx2(ymsample* out, yms32 n, const yms32* level, const yms32* next, ymu32 start,
                                        ymu32 step) {
    const __m256i laneStep = _mm256_set1_epi32(yms32(step * AVX2_LANES));
    __m256i at = _mm256_add_epi32(_mm256_set1_epi32(yms32(start)), laneOffsets(step));
    yms32 k = 0;
    for (; k + GROUP <= n; k += GROUP) {
        const __m256i low = interpolateLanes<POSITION_BITS, POSITION_BITS>(level, next, at);
        at = _mm256_add_epi32(at, laneStep);
        const __m256i high = interpolateLanes<POSITION_BITS, POSITION_BITS>(level, next, at);
        at = _mm256_add_epi32(at, laneStep);
        __m256i samples = packSamples(low, high);
        __m256i* to = reinterpret_cast<__m256i*>(out + k);
        if (into == Into::Add) samples = _mm256_add_epi16(samples, _mm256_loadu_si256(to));
        _mm256_storeu_si256(to, samples);
    }
    // The last few samples of a stretch, one at a time, the same sum.
    for (; k < n; ++k) {
        const SampleWalk<POSITION_BITS> at(start + ymu64(step) * ymu32(k), 0);
        put<into>(out[k], interpolate(static_cast<ymu64>(yms64(level[at.index])), static_cast<ymu64>(yms64(next[at.index])),
                                      at.fraction));
    }
}

// mixVoiceInto for steps of at most one byte, sixteen output samples per
// vector step. The position runs on past the sample end instead of jumping
// back by the repeat length; the bytes read there are the tail's again, so
// every sample is the same, and a whole stretch is one run without a test
// per sample. Each pass turns its bytes into level tables, and
// interpolateLanes replaces the per-sample reads and multiply (level x
// 65536 + rise x fraction lies within 32 bits, as levels lie within
// +-32256). The position is folded back into the sample at the end.
template <Into into>
CHIPTOON_TARGET_AVX2 yms32 mixUnrolledAvx2(TrackerVoice& voice, const PlayedSample& s, ymsample* out, yms32 count,
                                           ymu32 step) {
    alignas(32) yms32 level[UNROLLED_PASS + AVX2_LANES];
    alignas(32) yms32 next[UNROLLED_PASS + AVX2_LANES];
    const ymu64 end = s.bytes << POSITION_BITS;
    ymu64 position = voice.position;
    const yms32 played = s.tail ? count : stepsBelow(position, end, step, count);
    for (yms32 done = 0; done < played;) {
        const yms32 n = played - done < UNROLLED_PASS ? played - done : UNROLLED_PASS;
        const ymu64 first = position >> POSITION_BITS;
        const ymu64 pairs = ((position + ymu64(step) * ymu32(n - 1)) >> POSITION_BITS) - first + 1;
        fillUnrolledLevels(level, next, first, pairs, s);
        mixLevelsAvx2<into>(out + done, n, level, next, static_cast<ymu32>(position & (POSITION_ONE - 1)), step);
        position += ymu64(step) * ymu32(n);
        done += n;
    }
    if (position >= end) {
        if (s.tail == 0) {
            voice.active = false;
            return played;
        }
        const ymu64 back = s.tail << POSITION_BITS;
        position = end - back + (position - end) % back;
    }
    voice.position = static_cast<ymu32>(position);
    return played;
}
#endif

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
#if CHIPTOON_X86_PASSES
    if (mixer.passes.allows(InstructionSet::AVX2) && step <= POSITION_ONE && position < end) {
        const PlayedSample played = {voice.sampleData, row, (voice.volume & VOLUME_MASK) * mixer.levelScale, playable,
                                     voice.loop ? repeat : 0};
        return mixUnrolledAvx2<into>(voice, played, buffer, count, step);
    }
#endif
    yms32 done = 0;

    while (done < count) {
        yms32 interpolated = stepsBelow(position, lastByte, step, count - done);
        if (step <= POSITION_ONE) {
            mixInterpolatedShared<into>(buffer + done, interpolated, voice.sampleData, row, position, step);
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
    : song(&decoded),
      tracker(&std::get<TrackerData>(decoded.payload)),
      currentFrame(0),
      samplesLeft(0),
      passes(PassSet::ofProcessor()) {
    memset(voices, 0, sizeof(voices));
    levelScale = 0;
    if (tracker->voiceCount > 0) {
        levelScale = static_cast<yms32>(yms64(FULL_SCALE) * MASTER_VOLUME / (yms64(PERCENT) * tracker->voiceCount));
    }
    for (yms32 volume = 0; volume < VOLUME_LEVELS; ++volume) {
        for (yms32 value = 0; value < SAMPLE_VALUES; ++value) {
            volumeTable[volume][value] =
                static_cast<yms16>(yms64(value - SAMPLE_ZERO) * volume * levelScale / VOLUME_DIVISOR);
        }
    }
}

ymu32 TrackerMixer::step(yms32 frequency) const {
    double value = double(ymu64(1) << tracker->frequencyShift) * (double(frequency) * double(POSITION_ONE)) /
                   double(SYSTEM_OUTPUT_RATE);
    // The value is below 2^63 for every frequency and shift; keeping its
    // low 32 bits is the unsigned 32-bit reading of it.
    return static_cast<ymu32>(static_cast<ymu64>(value));
}

SongProgress TrackerMixer::readFrame(AtSongEnd atEnd) {
    // Seeking sets the frame from the time; never read outside the frames.
    const yms32 frameCount = song->facts.frameCount;
    if (currentFrame < 0 || currentFrame >= frameCount) currentFrame = 0;
    const ymu8* entry = tracker->frames + size_t(currentFrame) * size_t(tracker->frameSize);
    for (yms32 v = 0; v < tracker->voiceCount; ++v, entry += ENTRY_BYTES) {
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
        if (atEnd == AtSongEnd::Stop) return SongProgress::Ended;
    }
    return SongProgress::Playing;
}

void TrackerMixer::mixVoice(TrackerVoice& voice, ymsample* buffer, yms32 count) {
    mixVoiceInto<Into::Add>(*this, voice, buffer, count);
}

SongProgress TrackerMixer::render(ymsample* buffer, yms32 count, AtSongEnd atEnd) {
    while (count > 0) {
        if (samplesLeft <= 0) {
            if (readFrame(atEnd) == SongProgress::Ended) {
                clearSamples(buffer, count);
                return SongProgress::Ended;
            }
            samplesLeft = TRACKER_TICK;
        }
        const yms32 run = samplesLeft < count ? samplesLeft : count;
        samplesLeft -= run;
        bool filled = false;  // the run holds the voices mixed so far
        for (yms32 v = 0; v < tracker->voiceCount; ++v) {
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
    return SongProgress::Playing;
}
