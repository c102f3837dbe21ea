// The .ay engine: a Spectrum 128 (or a CPC) per track start, run block by
// block ahead of the samples, its AY writes placed at their samples and
// its beeper averaged over each sample's T-states.
#include "AyPlayer.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "AyTime.h"
#include "ymConstants.h"

namespace {

const ymu64 OUTPUT_RATE = static_cast<ymu64>(SYSTEM_OUTPUT_RATE);
const ymu64 NOT_STOPPED = UINT64_MAX;
const ymu32 PER_MILLE = 1000;
// The AY's first level register: 8 + channel (AY.md 4).
const ymu8 FIRST_LEVEL_REGISTER = 8;
const yms32 SAMPLE_MAX = 32767, SAMPLE_MIN = -32768;
// How many sample starts a write's placement walks before it divides
// (chosen: a walk step costs a few additions, a division tens of cycles).
const yms32 WRITE_WALK_SAMPLES = 16;

static_assert(AyPlayer::SAMPLES_PER_FRAME * AY_FRAME_RATE_HZ == SYSTEM_OUTPUT_RATE,
              "a frame of 1/50 s is a whole number of output samples");

ymsample clampSample(yms32 value) {
    if (value > SAMPLE_MAX) return static_cast<ymsample>(SAMPLE_MAX);
    if (value < SAMPLE_MIN) return static_cast<ymsample>(SAMPLE_MIN);
    return static_cast<ymsample>(value);
}

// The beeper's full step in the chip's output units: 0.65 of one AY
// channel at full level (ZxBeeper.h).
yms32 beeperStep() {
    return static_cast<yms32>(static_cast<yms64>(chipLevelsOf(ChipType::AY38910).channel[15]) *
                              BEEPER_STEP_PER_MILLE_OF_AY_CHANNEL / PER_MILLE);
}

// pending without its first `applied` records, then the new ones; when
// all were applied the new log takes its place without a copy (its
// storage goes back to the machine on the next take).
template <typename Record>
void appendLog(std::vector<Record>& pending, size_t& applied, std::vector<Record>& fresh) {
    if (applied >= pending.size()) {
        pending.clear();
        pending.swap(fresh);
    } else {
        pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(applied));
        pending.insert(pending.end(), fresh.begin(), fresh.end());
    }
    applied = 0;
}

template <typename Machine>
Machine* buildMachine(Machine* memory, bool& built) {
    if (memory && !built) {
        new (memory) Machine();
        built = true;
    }
    return memory;
}

}  // namespace

AyPlayer::AyPlayer(ChipEmulator& chipToDrive, const DecodedSong& decoded, const StateAcrossLoads& carried)
    : chip(&chipToDrive),
      song(&decoded),
      settings(&carried),
      ay(&std::get<AyData>(decoded.payload)),
      spectrum(static_cast<ZxSpectrum128*>(malloc(sizeof(ZxSpectrum128)))),
      cpc(static_cast<AmstradCpc*>(malloc(sizeof(AmstradCpc)))),
      spectrumBuilt(false),
      cpcBuilt(false),
      machine(AyMachineType::Spectrum128),
      cpuClock(ZxSpectrum128::CPU_CLOCK),
      currentTrack(ay->firstSong + 1),
      samplePosition(0),
      pendingStart(0),
      beeperStart(0),
      beeperLevel(0),
      beeperHeard(false),
      stopSample(NOT_STOPPED),
      ended(false),
      channelsLive(false),
      channelChip{chipToDrive, chipToDrive, chipToDrive},
      trace(nullptr),
      faultText{} {
    chip->setClock(SPECTRUM_128_AY_CLOCK);
    startTrack(currentTrack);
}

AyPlayer::~AyPlayer() {
    if (spectrumBuilt) spectrum->~ZxSpectrum128();
    if (cpcBuilt) cpc->~AmstradCpc();
    free(spectrum);
    free(cpc);
}

bool AyPlayer::startMachine(AyMachineType type, const AyProgram& program) {
    std::string error;
    bool started = false;
    machine = type;
    if (type == AyMachineType::AmstradCpc) {
        cpuClock = AmstradCpc::CPU_CLOCK;
        if (buildMachine(cpc, cpcBuilt)) started = cpc->start(program, error);
    } else {
        cpuClock = ZxSpectrum128::CPU_CLOCK;
        if (buildMachine(spectrum, spectrumBuilt)) started = spectrum->start(program, error);
    }
    if (!started) snprintf(faultText, sizeof faultText, "%s", error.empty() ? "MALLOC Error" : error.c_str());
    return started;
}

void AyPlayer::startTrack(yms32 track) {
    if (track < 1 || track > trackCount()) track = ay->firstSong + 1;
    currentTrack = track;
    samplePosition = 0;
    pending.clear();
    pendingStart = 0;
    beeperPending.clear();
    beeperStart = 0;
    beeperLevel = 0;
    beeperHeard = false;
    beeperDc.reset();
    stopSample = NOT_STOPPED;
    ended = false;
    faultText[0] = '\0';

    const AySong& entry = ay->songs[track - 1];
    bool started = false;
    if (!entry.canStart()) {
        snprintf(faultText, sizeof faultText, "%s", entry.fault);
    } else {
        blocks.clear();
        for (yms32 n = 0; n < entry.blockCount; ++n) {
            const AyBlock block = ay->block(track - 1, n);
            if (block.loads())
                blocks.push_back({block.address, ay->file + block.offset, static_cast<ymu32>(block.length)});
        }
        AyProgram program;
        program.machine = AyMachineType::Spectrum128;
        program.blocks = blocks.data();
        program.blockCount = static_cast<ymu32>(blocks.size());
        program.stack = entry.stack;
        program.init = entry.init;
        program.interrupt = entry.interrupt;
        program.hiReg = entry.hiReg;
        program.loReg = entry.loReg;
        started = startMachine(AyMachineType::Spectrum128, program);
        if (started) {
            // The file names no machine: the first family of ports the
            // program writes does (AY.md 3.2). The Spectrum's run is kept
            // unless it was the CPC's.
            const ymu64 probeEnd = static_cast<ymu64>(ZxSpectrum128::CPU_CLOCK) * MACHINE_PROBE_MS / PER_MILLE;
            while (spectrum->tstate() < probeEnd && !spectrum->ended() &&
                   spectrum->bus.firstFamily == AyPortFamily::Undecided) {
                const ymu64 next = spectrum->tstate() + ZxSpectrum128::TSTATES_PER_FRAME;
                spectrum->runUntil(next < probeEnd ? next : probeEnd);
            }
            if (spectrum->bus.firstFamily == AyPortFamily::Cpc) {
                program.machine = AyMachineType::AmstradCpc;
                started = startMachine(AyMachineType::AmstradCpc, program);
            }
        }
    }
    chip->setClock(machine == AyMachineType::AmstradCpc ? AMSTRAD_CPC_AY_CLOCK : SPECTRUM_128_AY_CLOCK);
    chip->reset();
    for (ChipEmulator& one : channelChip) one = *chip;
    if (!started) {
        ended = true;
        stopSample = 0;
        return;
    }
    runMachineTo(0);
}

ymu64 AyPlayer::lengthSamples(yms32 number) const {
    if (number < 1 || number > trackCount()) return 0;
    return static_cast<ymu64>(ay->songs[number - 1].lengthFrames) * SAMPLES_PER_FRAME;
}

ymu64 AyPlayer::durationSamples(yms32 number) const {
    const ymu64 length = lengthSamples(number);
    if (length == 0) return 0;
    return length + static_cast<ymu64>(ay->songs[number - 1].fadeFrames) * SAMPLES_PER_FRAME;
}

ymu32 AyPlayer::trackDurationMs(const SongFacts&, yms32 number) const {
    if (number < 1 || number > trackCount()) return 0;
    const yms64 ms = ay->songs[number - 1].durationMs;
    return ms > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<ymu32>(ms);
}

ymu32 AyPlayer::positionMs() const {
    const ymu64 ms = samplePosition * PER_MILLE / OUTPUT_RATE;
    return ms > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<ymu32>(ms);
}

void AyPlayer::noteEnd() {
    if (stopSample != NOT_STOPPED) return;
    const AyTuneLife& life = machine == AyMachineType::AmstradCpc ? cpc->tune : spectrum->tune;
    if (!life.ended()) return;
    stopSample = aytime::sampleAfterTstate(cpuClock, life.endTstate);
    // The song ends there, in loop mode too, and says why: the tune stopped
    // itself (DI + HALT) or its Init faulted.
    snprintf(faultText, sizeof faultText, "%s", life.message().c_str());
}

void AyPlayer::runMachineTo(ymu64 sampleEnd) {
    if (ended) return;
    const ymu64 target = aytime::sampleStartTstate(cpuClock, sampleEnd);
    if (machine == AyMachineType::AmstradCpc) {
        cpc->runUntil(target);
        cpc->takeAyWrites(logged);
        beeperLogged.clear();
    } else {
        spectrum->runUntil(target);
        spectrum->takeAyWrites(logged);
        spectrum->takeBeeperChanges(beeperLogged);
    }
    // Drop what was applied; the few left wait for the next run.
    appendLog(pending, pendingStart, logged);
    appendLog(beeperPending, beeperStart, beeperLogged);
    noteEnd();
}

void AyPlayer::startChannels() {
    // From the mono chip as it is: each keeps its own channel's level only.
    // The copies' output filters start from the mix's history, a transient
    // of at most a filter's length; at a track start they are exact.
    for (yms32 k = 0; k < CHANNELS; ++k) {
        channelChip[k] = *chip;
        for (yms32 other = 0; other < CHANNELS; ++other)
            if (other != k) channelChip[k].writeRegister(FIRST_LEVEL_REGISTER + static_cast<ymu32>(other), 0);
    }
    channelsLive = true;
}

bool AyPlayer::mixBeeper(yms32* beep, yms32 count) {
    if (!beeperHeard && beeperStart >= beeperPending.size()) return false;
    aytime::SampleClock clock(cpuClock, samplePosition);
    // A sample lasts clock.whole or clock.whole + 1 T-states; its level is
    // high x step / length for the T-states it was high, so both lengths'
    // levels are tabled once per block instead of divided per sample.
    const size_t shortLength = static_cast<size_t>(clock.whole);
    beeperLevels.resize(2 * (shortLength + 2));
    yms32* const shortLevels = beeperLevels.data();
    yms32* const longLevels = shortLevels + shortLength + 2;
    const yms64 step = beeperStep();
    for (size_t high = 0; high <= shortLength + 1; ++high) {
        if (high <= shortLength)
            shortLevels[high] = static_cast<yms32>(static_cast<yms64>(high) * step / static_cast<yms64>(shortLength));
        longLevels[high] = static_cast<yms32>(static_cast<yms64>(high) * step / static_cast<yms64>(shortLength + 1));
    }
    const BeeperChange* const changes = beeperPending.data();
    const size_t changeCount = beeperPending.size();
    size_t next = beeperStart;
    ymu8 speaker = beeperLevel;
    yms32 dcIndex = beeperDc.writeIndex, dcSum = beeperDc.runningSum;
    for (yms32 i = 0; i < count; ++i) {
        const ymu64 from = clock.start;
        clock.advance();
        const ymu64 to = clock.start;
        const ymu64 length = to - from;
        const yms32* const levels = length == shortLength ? shortLevels : longLevels;
        yms32 level;
        if (next >= changeCount || changes[next].tstate >= to) {
            level = speaker ? levels[length] : 0;
        } else {
            // The T-states of [from, to) the speaker was high.
            ymu64 high = 0, at = from;
            while (next < changeCount && changes[next].tstate < to) {
                const ymu64 change = changes[next].tstate > from ? changes[next].tstate : from;
                if (speaker) high += change - at;
                at = change;
                speaker = changes[next].level;
                ++next;
            }
            if (speaker) high += to - at;
            beeperHeard = true;
            level = levels[high];
        }
        DcOffsetFilter::push(beeperDc.history, dcIndex, dcSum, level);
        beep[i] = level - DcOffsetFilter::meanOf(dcSum);
    }
    beeperStart = next;
    beeperLevel = speaker;
    beeperDc.writeIndex = dcIndex;
    beeperDc.runningSum = dcSum;
    return true;
}

void AyPlayer::renderBlock(ymsample* out, yms32 count, yms32 channels) {
    const ymu64 end = samplePosition + static_cast<ymu64>(count);
    blockWrites.clear();
    // The sample a write lands on is the first whose start is above its
    // T-state. The log is in T-state order, so a write lands where the one
    // before it did, or a few sample starts on (walked without a division),
    // or further (computed).
    aytime::SampleClock clock(cpuClock, samplePosition);  // clock.start: the start of sample `at`
    ymu64 at = samplePosition;
    while (pendingStart < pending.size()) {
        const AyRegisterWrite& write = pending[pendingStart];
        if (clock.start <= write.tstate) {
            for (yms32 walked = 0; walked < WRITE_WALK_SAMPLES && clock.start <= write.tstate; ++walked) {
                clock.advance();
                ++at;
            }
            if (clock.start <= write.tstate) {
                at = aytime::sampleAfterTstate(cpuClock, write.tstate);
                clock = aytime::SampleClock(cpuClock, at);
            }
        }
        if (at > end) break;
        const yms32 offset = static_cast<yms32>(at - samplePosition);
        blockWrites.push_back({offset, write.reg, write.value});
        if (trace) trace->record(write.tstate, write.reg, write.value);
        ++pendingStart;
    }
    const size_t size = static_cast<size_t>(count);
    // scratch: the mono chip, then the three channels.
    scratch.resize(size * (1 + CHANNELS));
    beeperMix.resize(size);
    ymsample* mono = scratch.data();
    ymsample* channel[CHANNELS] = {mono + size, mono + 2 * size, mono + 3 * size};
    yms32* beep = beeperMix.data();
    const yms32 writeCount = static_cast<yms32>(blockWrites.size());
    chip->renderSamples(mono, count, blockWrites.data(), writeCount);
    if (channelsLive) {
        for (yms32 k = 0; k < CHANNELS; ++k) {
            channelWrites = blockWrites;
            for (RegisterWrite& write : channelWrites) {
                const bool otherLevel = write.reg >= FIRST_LEVEL_REGISTER &&
                                        write.reg < FIRST_LEVEL_REGISTER + CHANNELS &&
                                        write.reg != FIRST_LEVEL_REGISTER + k;
                if (otherLevel) write.value = 0;
            }
            channelChip[k].renderSamples(channel[k], count, channelWrites.data(), writeCount);
        }
    }
    const bool beeping = mixBeeper(beep, count);
    if (!out) return;
    if (!beeping) {
        // Nothing to add: a mono render is the chip's samples as they are.
        if (channels == 1) {
            memcpy(out, mono, sizeof(ymsample) * size);
            return;
        }
        memset(beep, 0, sizeof(yms32) * size);
    }
    const Panning panning = settings->panning;
    if (channels == 1 || !channelsLive || panning == Panning::Mono) {
        for (yms32 i = 0; i < count; ++i) {
            const ymsample sample = clampSample(mono[i] + beep[i]);
            if (channels == 1) {
                out[i] = sample;
            } else {
                out[2 * i] = sample;
                out[2 * i + 1] = sample;
            }
        }
        return;
    }
    // The side channels at twice their level on their side, the centre one
    // and the beeper on both: (left + right) / 2 is the mono mix.
    const ymsample* left = channel[0];
    const ymsample* centre = panning == Panning::Acb ? channel[2] : channel[1];
    const ymsample* right = panning == Panning::Acb ? channel[1] : channel[2];
    for (yms32 i = 0; i < count; ++i) {
        const yms32 middle = centre[i] + beep[i];
        out[2 * i] = clampSample(2 * left[i] + middle);
        out[2 * i + 1] = clampSample(2 * right[i] + middle);
    }
}

SongProgress AyPlayer::renderFrames(ymsample* out, yms32 count, yms32 channels, AtSongEnd atEnd) {
    if (channels == 2 && !channelsLive && settings->panning != Panning::Mono) startChannels();
    const ymu64 songEnd = atEnd == AtSongEnd::Stop ? durationSamples(currentTrack) : 0;
    const ymu64 fadeStart = lengthSamples(currentTrack);
    const ymu64 fadeLength = songEnd > fadeStart ? songEnd - fadeStart : 0;
    yms32 done = 0;
    while (done < count) {
        const ymu64 limit = songEnd > 0 && songEnd < stopSample ? songEnd : stopSample;
        if (samplePosition >= limit) break;
        yms32 block = count - done < MAX_BLOCK ? count - done : MAX_BLOCK;
        if (limit - samplePosition < static_cast<ymu64>(block)) block = static_cast<yms32>(limit - samplePosition);
        runMachineTo(samplePosition + static_cast<ymu64>(block));
        // The tune may have stopped within the block.
        if (stopSample <= samplePosition) break;
        if (stopSample - samplePosition < static_cast<ymu64>(block))
            block = static_cast<yms32>(stopSample - samplePosition);
        ymsample* frames = out + static_cast<ptrdiff_t>(done) * channels;
        renderBlock(frames, block, channels);
        // The fade: the level falls linearly to 0 over the fade frames.
        if (fadeLength > 0 && samplePosition + static_cast<ymu64>(block) > fadeStart) {
            for (yms32 i = 0; i < block; ++i) {
                const ymu64 at = samplePosition + static_cast<ymu64>(i);
                if (at < fadeStart) continue;
                const yms64 gain = static_cast<yms64>(songEnd - at);
                for (yms32 c = 0; c < channels; ++c) {
                    ymsample& sample = frames[i * channels + c];
                    sample = static_cast<ymsample>(sample * gain / static_cast<yms64>(fadeLength));
                }
            }
        }
        samplePosition += static_cast<ymu64>(block);
        done += block;
    }
    if (done < count) {
        memset(out + static_cast<ptrdiff_t>(done) * channels, 0,
               sizeof(ymsample) * static_cast<size_t>(count - done) * static_cast<size_t>(channels));
    }
    if (samplePosition >= stopSample) return SongProgress::Ended;
    return songEnd > 0 && samplePosition >= songEnd ? SongProgress::Ended : SongProgress::Playing;
}

ymu32 AyPlayer::seekMs(ymu32 ms) {
    const ymu64 duration = durationSamples(currentTrack);
    ymu64 target = static_cast<ymu64>(ms) * OUTPUT_RATE / PER_MILLE;
    if (duration > 0 ? target >= duration : ms > MAX_SEEK_MS) target = 0;
    // Forward the machine runs on; back it starts again. Either way the
    // chips render (into scratch), so what follows is the unbroken run's.
    if (target < samplePosition || target == 0) startTrack(currentTrack);
    while (samplePosition < target && samplePosition < stopSample) {
        const ymu64 left = target - samplePosition;
        yms32 block = left < static_cast<ymu64>(MAX_BLOCK) ? static_cast<yms32>(left) : static_cast<yms32>(MAX_BLOCK);
        runMachineTo(samplePosition + static_cast<ymu64>(block));
        if (stopSample <= samplePosition) break;
        if (stopSample - samplePosition < static_cast<ymu64>(block))
            block = static_cast<yms32>(stopSample - samplePosition);
        renderBlock(nullptr, block, 1);
        samplePosition += static_cast<ymu64>(block);
    }
    return positionMs();
}

const char* AyPlayer::metadataText(const char* key) const {
    if (strcmp(key, "machine") == 0) return machine == AyMachineType::AmstradCpc ? "Amstrad CPC" : "ZX Spectrum 128";
    return "";
}
