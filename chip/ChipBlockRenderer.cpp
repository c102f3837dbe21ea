// renderSamples: sample for sample what nextSample gives, computed per
// chunk. A chunk is cut into segments at the timed register writes; within
// a segment no register is written and no voice starts or stops, so each
// generator fills runs of constant output on its own (ChipRuns.h and the
// passes of NoisePasses, EnvelopePasses, DrumRuns), and the channels are
// mixed in a vector pass (ChannelMix). A segment too short to pay for the
// runs' set-up steps sample by sample instead. The output conditioning then
// runs once over the chunk's mixer sums (ChunkConditioning).
#include "ChannelMix.h"
#include "ChipEmulator.h"
#include "ChipRuns.h"
#include "ChunkConditioning.h"
#include "DrumRuns.h"
#include "EnvelopePasses.h"
#include "NoisePasses.h"

using namespace chipruns;

namespace {

// Segments shorter than this step sample by sample: each generator's runs
// cost a division or two to set up, more than a few samples of stepping.
const yms32 SHORTEST_SEGMENT_BY_RUNS = 16;

enum ChannelSource { FIXED_SOURCE, ENVELOPE_SOURCE, SID_SOURCE, DRUM_SOURCE };

ChannelSource channelSource(const ChipEmulator& chip, int c) {
    if (chip.specialVoices[c].sidOn) return SID_SOURCE;
    if (chip.specialVoices[c].drumOn) return DRUM_SOURCE;
    return chip.followsEnvelope[c] ? ENVELOPE_SOURCE : FIXED_SOURCE;
}

struct ChunkBuffers {
    ymu16 noise[BUFFER_SAMPLES];
    ymu16 envelope[BUFFER_SAMPLES];  // step 2's envelopeLevel
    ymu16 channel[CHANNELS][BUFFER_SAMPLES];  // gate & level
    ymu16 sidGate[BUFFER_SAMPLES];
    ymu16 levels[BUFFER_SAMPLES];  // a channel's level while timed writes change it
    ymu16 mixerSum[BUFFER_SAMPLES];
};
// A segment ends at most at the chunk's end; a fill past it stays inside.
static_assert(BUFFER_SAMPLES >= CHUNK_SAMPLES + FILL_OVERRUN, "every buffer holds a fill's overrun past the chunk");

// One channel's gate & level for samples [from, from + n), and the chip
// state its channel step leaves after them. A fixed level is folded into
// the tone's two values; a changing one is and-ed in run by run.
void fillChannelOf(ChipEmulator& chip, int c, ChannelSource source, ChunkBuffers& buffers, yms32 from, yms32 n) {
    SpecialVoice& voice = chip.specialVoices[c];
    ymu16* out = buffers.channel[c] + from;
    const ymu32 fixed = static_cast<ymu32>(chip.fixedLevel[c]);
    switch (source) {
    case FIXED_SOURCE: {
        PhaseHalves tone(chip.tonePosition[c], chip.toneStep[c], chip.toneMask[c] & fixed, fixed);
        fillRuns(out, n, tone);
        break;
    }
    case ENVELOPE_SOURCE: {
        PhaseHalves tone(chip.tonePosition[c], chip.toneStep[c], chip.toneMask[c], ALL_ONES);
        fillRunsAnd(out, n, tone, buffers.envelope + from);
        break;
    }
    case SID_SOURCE: {
        yms32 openLevel = levelTable[static_cast<ymu32>(voice.sidVolume) & VOLUME_MASK];
        ymu16* gate = buffers.sidGate + from;
        PhaseHalves sid(static_cast<ymu32>(voice.sidPosition), static_cast<ymu32>(voice.sidStep),
                        static_cast<ymu32>(levelTable[0]), static_cast<ymu32>(openLevel));
        fillRuns(gate, n, sid);
        PhaseHalves tone(chip.tonePosition[c], chip.toneStep[c], chip.toneMask[c], ALL_ONES);
        fillRunsAnd(out, n, tone, gate);
        ymu16 last = gate[n - 1];
        chip.registers[FIRST_AMPLITUDE_REGISTER + c] = last == openLevel ? static_cast<ymu8>(voice.sidVolume) : 0;
        chip.fixedLevel[c] = last;
        chip.followsEnvelope[c] = false;
        break;
    }
    case DRUM_SOURCE:
        chip.fixedLevel[c] = fillDrum(voice, out, n);
        chip.followsEnvelope[c] = false;
        chip.toneMask[c] = GATE_OPEN;
        chip.noiseMask[c] = GATE_OPEN;
        break;
    }
}

// Mixer sums [from, from + n) by runs.
void renderSegmentByRuns(ChipEmulator& chip, ChunkBuffers& buffers, yms32 from, yms32 n) {
    ChannelSource sources[CHANNELS];
    NoiseGates gates;
    bool envelopeHeard = false;
    for (int c = 0; c < CHANNELS; ++c) {
        sources[c] = channelSource(chip, c);
        gates.channel[c] = sources[c] != DRUM_SOURCE && chip.noiseMask[c] != GATE_OPEN;
        if (sources[c] == ENVELOPE_SOURCE) envelopeHeard = true;
    }
    const bool noiseHeard = gates.channel[0] || gates.channel[1] || gates.channel[2];

    renderNoise(chip, noiseHeard ? Heard::YES : Heard::NO, buffers.noise + from, n);
    renderEnvelope(chip, envelopeHeard ? Heard::YES : Heard::NO, buffers.envelope + from, n);

    for (int c = 0; c < CHANNELS; ++c) {
        fillChannelOf(chip, c, sources[c], buffers, from, n);
        SpecialVoice& voice = chip.specialVoices[c];
        chip.tonePosition[c] += chip.toneStep[c] * static_cast<ymu32>(n);
        voice.sidPosition = wrappingAdd(voice.sidPosition, static_cast<yms32>(static_cast<ymu32>(voice.sidStep) * static_cast<ymu32>(n)));
    }
    mixChannels(chip.passes, gates, buffers.mixerSum + from, buffers.channel[0] + from, buffers.channel[1] + from,
                buffers.channel[2] + from, buffers.noise + from, n);
}

// Mixer sums [from, from + n) as nextSample steps.
void renderSegmentBySamples(ChipEmulator& chip, ChunkBuffers& buffers, yms32 from, yms32 n) {
    ymu16* sums = buffers.mixerSum + from;
    for (yms32 i = 0; i < n; ++i) sums[i] = static_cast<ymu16>(stepMixerSum(chip));
}

// The conditioning in pieces that end where the DC ring wraps.
void conditionChunkOf(ChipEmulator& chip, const ChunkBuffers& buffers, ymsample* out, yms32 n) {
    for (yms32 done = 0; done < n;) {
        yms32 piece = shortest(n - done, DcOffsetFilter::HISTORY_SIZE - chip.dcFilter.writeIndex);
        conditionChunk(chip.passes, chip.dcFilter, chip.lowPassHistory, buffers.mixerSum + done, out + done, piece);
        done += piece;
    }
}

// --- a chunk with timed writes, generator by generator ---
//
// A write changes the state of one generator only (and the register's
// shadow byte): a tone period its tone, register 6 the noise, 7 the
// channels' tone and noise masks, 8 to 10 a channel's level, 11 to 13 the
// envelope. So while no special voice sounds, each generator runs over the
// whole chunk on its own, cut only at its own writes, and the writes of the
// others cost it nothing.

// The passes a write cuts. A mixer write cuts every channel's tone pass
// (theirs merge the mixer's list with their own) and is applied to the
// register itself after them; a write to a number above 13 cuts none.
enum WritePass { TONE_A_PASS, TONE_B_PASS, TONE_C_PASS, NOISE_PASS, MIXER_PASS, LEVEL_A_PASS, LEVEL_B_PASS,
                 LEVEL_C_PASS, ENVELOPE_PASS, IGNORED_PASS, WRITE_PASSES };

inline WritePass tonePass(int c) { return static_cast<WritePass>(TONE_A_PASS + c); }
inline WritePass levelPass(int c) { return static_cast<WritePass>(LEVEL_A_PASS + c); }

constexpr WritePass passOfRegister[16] = {
    TONE_A_PASS,  TONE_A_PASS,  TONE_B_PASS,  TONE_B_PASS,   TONE_C_PASS,   TONE_C_PASS,   NOISE_PASS,   MIXER_PASS,
    LEVEL_A_PASS, LEVEL_B_PASS, LEVEL_C_PASS, ENVELOPE_PASS, ENVELOPE_PASS, ENVELOPE_PASS, IGNORED_PASS, IGNORED_PASS,
};

enum : yms32 { MOST_WRITES_PER_CHUNK = 512 };  // a chunk with more is cut short

// The writes of one chunk, listed by pass in order, their offsets taken
// from the chunk's start and made non-decreasing (a write below the one
// before it takes effect with that one).
struct ChunkWrites {
    const RegisterWrite* writes;
    yms32 count;   // the writes that fall within the chunk
    yms32 length;  // the chunk's samples, fewer when more writes would fall within
    yms32 offset[MOST_WRITES_PER_CHUNK];
    yms32 passCount[WRITE_PASSES];
    ymu32 valuesOr[WRITE_PASSES], valuesAnd[WRITE_PASSES];  // of the pass's writes
    ymu16 index[WRITE_PASSES][MOST_WRITES_PER_CHUNK];

    // From writes[0, available), in order, whose offsets lie beyond
    // chunkStart, those before chunkStart + chunkLength, at most
    // MOST_WRITES_PER_CHUNK of them.
    ChunkWrites(const RegisterWrite* chunkWrites, yms32 available, yms32 chunkStart, yms32 chunkLength)
        : writes(chunkWrites), length(chunkLength), passCount{} {
        for (int pass = 0; pass < WRITE_PASSES; ++pass) {
            valuesOr[pass] = 0;
            valuesAnd[pass] = 0xFF;
        }
        yms32 w = 0, latest = 0;
        for (; w < available; ++w) {
            const yms32 at = writes[w].sampleOffset - chunkStart > latest ? writes[w].sampleOffset - chunkStart : latest;
            if (at >= length) break;
            if (w == MOST_WRITES_PER_CHUNK) {
                length = at;
                break;
            }
            latest = offset[w] = at;
            const WritePass pass = writes[w].reg < 16 ? passOfRegister[writes[w].reg] : IGNORED_PASS;
            index[pass][passCount[pass]++] = static_cast<ymu16>(w);
            valuesOr[pass] |= writes[w].value;
            valuesAnd[pass] &= writes[w].value;
        }
        count = w;
    }
};

// A pass over [0, n) cut at the writes of its list and of another's,
// merged in order: run(from, length) for each non-empty piece,
// apply(write) between pieces. (The overload below takes one list.)
template <typename Run, typename Apply>
void cutAtWrites(const ChunkWrites& chunk, WritePass pass, WritePass alsoPass, yms32 n, Run run, Apply apply) {
    const ymu16* own = chunk.index[pass];
    const ymu16* also = chunk.index[alsoPass];
    const yms32 ownCount = chunk.passCount[pass], alsoCount = chunk.passCount[alsoPass];
    yms32 from = 0;
    for (yms32 a = 0, b = 0; a < ownCount || b < alsoCount;) {
        const yms32 w = b >= alsoCount || (a < ownCount && own[a] < also[b]) ? own[a++] : also[b++];
        const yms32 to = chunk.offset[w];
        if (to > from) {
            run(from, to - from);
            from = to;
        }
        apply(chunk.writes[w]);
    }
    if (n > from) run(from, n - from);
}

template <typename Run, typename Apply>
void cutAtWrites(const ChunkWrites& chunk, WritePass pass, yms32 n, Run run, Apply apply) {
    yms32 from = 0;
    for (yms32 k = 0; k < chunk.passCount[pass]; ++k) {
        const yms32 w = chunk.index[pass][k];
        const yms32 to = chunk.offset[w];
        if (to > from) {
            run(from, to - from);
            from = to;
        }
        apply(chunk.writes[w]);
    }
    if (n > from) run(from, n - from);
}

inline ymu32 toneMaskOf(ymu32 mixer, int c) { return (mixer >> c) & 1u ? GATE_OPEN : 0u; }
inline ymu32 noiseMaskOf(ymu32 mixer, int c) { return (mixer >> (NOISE_DISABLE_SHIFT + c)) & 1u ? GATE_OPEN : 0u; }

// out[k] &= noise[k] for k in [0, n), not one slot more: the samples after
// are filled already.
void gateByNoise(ymu16* __restrict out, const ymu16* __restrict noise, yms32 n) {
    for (yms32 k = 0; k < n; ++k) out[k] = static_cast<ymu16>(out[k] & noise[k]);
}

// Channel c's gate & level over the chunk. Its tone runs on across mixer
// writes, which only change the two values it holds; a period write
// restarts its runs. A level that stays fixed is folded into the tone's
// values; one that changes fills runs of its own first (of fixed levels,
// or copies of the envelope's), which the tone's runs are and-ed with.
void fillChannelWithWrites(ChipEmulator& chip, int c, ChunkBuffers& buffers, const ChunkWrites& chunk, yms32 n) {
    const bool levelWritten = chunk.passCount[levelPass(c)] > 0;
    // The levels to and the tone's runs with, when the level is not fixed.
    const bool levelChanges = levelWritten || chip.followsEnvelope[c];
    const ymu16* levels = buffers.envelope;
    if (levelWritten) {
        ymu16* written = buffers.levels;
        cutAtWrites(
            chunk, levelPass(c), n,
            [&](yms32 from, yms32 length) {
                if (chip.followsEnvelope[c])
                    copyRun(written + from, length, buffers.envelope + from);
                else
                    fillRun(written + from, length, static_cast<ymu16>(chip.fixedLevel[c]));
            },
            [&](const RegisterWrite& write) { chip.writeAmplitude(c, write.value); });
        levels = written;
    }

    ymu16* out = buffers.channel[c];
    const ymu32 fixed = static_cast<ymu32>(chip.fixedLevel[c]);  // when no levels are and-ed in
    ymu32 toneMask = chip.toneMask[c];
    PhaseHalves tone(chip.tonePosition[c], chip.toneStep[c], 0, 0);
    auto setValues = [&]() {
        if (levelChanges)
            tone.setValues(toneMask, ALL_ONES);
        else
            tone.setValues(toneMask & fixed, fixed);
    };
    setValues();
    cutAtWrites(
        chunk, tonePass(c), MIXER_PASS, n,
        [&](yms32 from, yms32 length) {
            if (levelChanges)
                fillRunsAnd(out + from, length, tone, levels + from);
            else
                fillRuns(out + from, length, tone);
        },
        [&](const RegisterWrite& write) {
            if (write.reg == MIXER_REGISTER) {
                toneMask = toneMaskOf(write.value, c);  // the register itself is written after every channel
            } else {
                chip.tonePosition[c] = tone.position;
                chip.writeRegister(write.reg, write.value);
                tone = PhaseHalves(chip.tonePosition[c], chip.toneStep[c], 0, 0);
            }
            setValues();
        });
    chip.tonePosition[c] = tone.position;
}

void renderChunkWithWrites(ChipEmulator& chip, ChunkBuffers& buffers, const ChunkWrites& chunk, yms32 n) {
    // Who listens to the noise and the envelope at any time in the chunk.
    bool noiseHeard = false, envelopeHeard = false;
    for (int c = 0; c < CHANNELS; ++c) {
        noiseHeard = noiseHeard || chip.noiseMask[c] != GATE_OPEN;
        envelopeHeard = envelopeHeard || chip.followsEnvelope[c];
    }
    const ymu32 ALL_NOISE_DISABLED = 7u << NOISE_DISABLE_SHIFT;
    if (chunk.passCount[MIXER_PASS] > 0 && (chunk.valuesAnd[MIXER_PASS] & ALL_NOISE_DISABLED) != ALL_NOISE_DISABLED)
        noiseHeard = true;
    for (int c = 0; c < CHANNELS; ++c)
        if (chunk.valuesOr[levelPass(c)] & ENVELOPE_SELECT) envelopeHeard = true;
    const bool mixerWritten = chunk.passCount[MIXER_PASS] > 0;

    cutAtWrites(
        chunk, NOISE_PASS, n,
        [&](yms32 from, yms32 length) { renderNoise(chip, noiseHeard ? Heard::YES : Heard::NO, buffers.noise + from, length); },
        [&](const RegisterWrite& write) { chip.writeRegister(write.reg, write.value); });
    cutAtWrites(
        chunk, ENVELOPE_PASS, n,
        [&](yms32 from, yms32 length) {
            renderEnvelope(chip, envelopeHeard ? Heard::YES : Heard::NO, buffers.envelope + from, length);
        },
        [&](const RegisterWrite& write) { chip.writeRegister(write.reg, write.value); });
    for (int c = 0; c < CHANNELS; ++c) {
        fillChannelWithWrites(chip, c, buffers, chunk, n);
        // A stopped SID voice's gate runs on, to sound in step when restarted.
        SpecialVoice& voice = chip.specialVoices[c];
        voice.sidPosition = wrappingAdd(voice.sidPosition, static_cast<yms32>(static_cast<ymu32>(voice.sidStep) * static_cast<ymu32>(n)));
    }

    NoiseGates gates;
    for (int c = 0; c < CHANNELS; ++c) gates.channel[c] = chip.noiseMask[c] != GATE_OPEN;
    if (mixerWritten) {
        // The noise gates change within the chunk: each channel takes its
        // noise where its gate is on, and the mix adds them as they are.
        for (int c = 0; c < CHANNELS; ++c) {
            ymu32 noiseMask = chip.noiseMask[c];
            cutAtWrites(
                chunk, MIXER_PASS, n,
                [&](yms32 from, yms32 length) {
                    if (noiseMask != GATE_OPEN) gateByNoise(buffers.channel[c] + from, buffers.noise + from, length);
                },
                [&](const RegisterWrite& write) { noiseMask = noiseMaskOf(write.value, c); });
            gates.channel[c] = false;
        }
        for (yms32 k = 0; k < chunk.passCount[MIXER_PASS]; ++k)
            chip.writeRegister(MIXER_REGISTER, chunk.writes[chunk.index[MIXER_PASS][k]].value);
    }
    mixChannels(chip.passes, gates, buffers.mixerSum, buffers.channel[0], buffers.channel[1], buffers.channel[2],
                buffers.noise, n);
}

bool specialVoiceSounds(const ChipEmulator& chip) {
    for (const SpecialVoice& voice : chip.specialVoices)
        if (voice.sidOn || voice.drumOn) return true;
    return false;
}

}  // namespace

void ChipEmulator::renderSamples(ymsample* buffer, yms32 count) { renderSamples(buffer, count, nullptr, 0); }

void ChipEmulator::renderSamples(ymsample* buffer, yms32 count, const RegisterWrite* writes, yms32 writeCount) {
    yms32 pending = 0;  // the first write not yet applied
    auto applyWritesDueAt = [&](yms32 sample) {
        for (; pending < writeCount && writes[pending].sampleOffset <= sample; ++pending)
            writeRegister(writes[pending].reg, writes[pending].value);
    };
    ChunkBuffers buffers;
    for (yms32 done = 0; done < count;) {
        applyWritesDueAt(done);
        const ChunkWrites chunk(writes + pending, writeCount - pending, done, shortest(count - done, CHUNK_SAMPLES));
        const yms32 n = chunk.length;
        const yms32 last = pending + chunk.count;
        if (chunk.count == 0) {
            renderSegmentByRuns(*this, buffers, 0, n);
        } else if (!specialVoiceSounds(*this)) {
            renderChunkWithWrites(*this, buffers, chunk, n);
            pending = last;
        } else {
            // Special voices take over a channel's level and masks sample by
            // sample: the whole chip goes from one write to the next.
            for (yms32 from = 0; from < n;) {
                applyWritesDueAt(done + from);
                yms32 to = pending < last ? writes[pending].sampleOffset - done : n;
                if (to - from < SHORTEST_SEGMENT_BY_RUNS)
                    renderSegmentBySamples(*this, buffers, from, to - from);
                else
                    renderSegmentByRuns(*this, buffers, from, to - from);
                from = to;
            }
        }
        conditionChunkOf(*this, buffers, buffer + done, n);
        done += n;
    }
    applyWritesDueAt(0x7FFFFFFF);
}
