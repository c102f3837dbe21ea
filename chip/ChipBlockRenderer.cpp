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
#include "ChunkBuffers.h"
#include "ChunkConditioning.h"
#include "DrumRuns.h"
#include "EnvelopePasses.h"
#include "NoisePasses.h"
#include "TimedWriteChunk.h"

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
        yms32 openLevel = chip.levels->channel[static_cast<ymu32>(voice.sidVolume) & VOLUME_MASK];
        ymu16* gate = buffers.sidGate + from;
        PhaseHalves sid(static_cast<ymu32>(voice.sidPosition), static_cast<ymu32>(voice.sidStep),
                        static_cast<ymu32>(chip.levels->channel[0]), static_cast<ymu32>(openLevel));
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
        const yms32 chunkLength = shortest(count - done, CHUNK_SAMPLES);
        if (pending == writeCount || writes[pending].sampleOffset >= done + chunkLength) {
            // No write falls within the chunk (nor, in effect, any after it).
            renderSegmentByRuns(*this, buffers, 0, chunkLength);
            conditionChunkOf(*this, buffers, buffer + done, chunkLength);
            done += chunkLength;
            continue;
        }
        const ChunkWrites chunk(writes + pending, writeCount - pending, done, chunkLength);
        const yms32 n = chunk.length;
        const yms32 last = pending + chunk.count;
        if (!specialVoiceSounds(*this)) {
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
