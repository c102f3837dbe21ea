// A write changes the state of one generator only (and the register's
// shadow byte): a tone period its tone, register 6 the noise, 7 the
// channels' tone and noise masks, 8 to 10 a channel's level, 11 to 13 the
// envelope. So while no special voice sounds, each generator runs over the
// whole chunk on its own, cut only at its own writes, and the writes of the
// others cost it nothing.
#include "TimedWriteChunk.h"

#include "ChannelMix.h"
#include "EnvelopePasses.h"
#include "NoisePasses.h"

namespace chipruns {

namespace {

// The pass of each register number a write may carry (0 to 255).
struct PassOfRegister {
    ymu8 pass[256];
};

constexpr PassOfRegister makePassOfRegister() {
    PassOfRegister table{};
    const WritePass low[ChipEmulator::REGISTER_COUNT] = {
        TONE_A_PASS,  TONE_A_PASS,  TONE_B_PASS,  TONE_B_PASS,   TONE_C_PASS,   TONE_C_PASS,   NOISE_PASS,
        MIXER_PASS,   LEVEL_A_PASS, LEVEL_B_PASS, LEVEL_C_PASS, ENVELOPE_PASS, ENVELOPE_PASS, ENVELOPE_PASS,
    };
    for (int reg = 0; reg < 256; ++reg)
        table.pass[reg] = static_cast<ymu8>(reg < ChipEmulator::REGISTER_COUNT ? low[reg] : IGNORED_PASS);
    return table;
}

constexpr PassOfRegister passOfRegister = makePassOfRegister();

}  // namespace

ChunkWrites::ChunkWrites(const RegisterWrite* chunkWrites, yms32 available, yms32 chunkStart, yms32 chunkLength)
    : writes(chunkWrites), length(chunkLength) {
    yms32 counts[WRITE_PASSES] = {};
    ymu32 ors[WRITE_PASSES] = {}, ands[WRITE_PASSES];
    for (ymu32& values : ands) values = 0xFF;
    const yms32 most = available < MOST_WRITES_PER_CHUNK ? available : MOST_WRITES_PER_CHUNK;
    yms32 w = 0, latest = 0;
    for (; w < most; ++w) {
        const yms32 relative = writes[w].sampleOffset - chunkStart;
        latest = relative > latest ? relative : latest;
        if (latest >= length) break;
        offset[w] = latest;
        const int pass = passOfRegister.pass[writes[w].reg];
        index[pass][counts[pass]++] = static_cast<ymu16>(w);
        ors[pass] |= writes[w].value;
        ands[pass] &= writes[w].value;
    }
    if (w == MOST_WRITES_PER_CHUNK && w < available) {
        // More writes fall within: the chunk ends where the next one does.
        const yms32 relative = writes[w].sampleOffset - chunkStart;
        const yms32 next = relative > latest ? relative : latest;
        if (next < length) length = next;
    }
    count = w;
    for (int pass = 0; pass < WRITE_PASSES; ++pass) {
        passCount[pass] = counts[pass];
        valuesOr[pass] = ors[pass];
        valuesAnd[pass] = ands[pass];
    }
}

namespace {

// One cut: the piece from `from` up to write w's offset, then the write.
template <typename Run, typename Apply>
inline void cutAtWrite(const ChunkWrites& chunk, yms32 w, yms32& from, Run& run, Apply& apply) {
    const yms32 to = chunk.offset[w];
    if (to > from) {
        run(from, to - from);
        from = to;
    }
    apply(chunk.writes[w]);
}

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
        cutAtWrite(chunk, w, from, run, apply);
    }
    if (n > from) run(from, n - from);
}

template <typename Run, typename Apply>
void cutAtWrites(const ChunkWrites& chunk, WritePass pass, yms32 n, Run run, Apply apply) {
    yms32 from = 0;
    for (yms32 k = 0; k < chunk.passCount[pass]; ++k) cutAtWrite(chunk, chunk.index[pass][k], from, run, apply);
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

}  // namespace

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

}  // namespace chipruns
