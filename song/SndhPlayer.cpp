// The SNDH engine: a fresh emulated ST per track start, run block by block
// ahead of the samples, its register writes placed at their samples.
#include "SndhPlayer.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>

#include "AtariSt.h"
#include "SndhMachine.h"

namespace {

// 64 bits wide, so that products with sample counts and milliseconds are not cut to 32 bits.
const ymu64 OUTPUT_RATE = static_cast<ymu64>(SYSTEM_OUTPUT_RATE);

// Appends text to out (of size bytes), with ", " after what is there.
void appendItem(char* out, size_t size, const char* text) {
    // out must already hold a terminated string; text that does not fit is cut off by snprintf.
    const size_t used = strlen(out);
    snprintf(out + used, size - used, "%s%s", used > 0 ? ", " : "", text);
}

}  // namespace

SndhPlayer::SndhPlayer(ChipEmulator& chipToDrive, const DecodedSong& decoded, const StateAcrossLoads& carried)
    : chip(&chipToDrive),
      song(&decoded),
      settings(&carried),
      sndh(&std::get<SndhData>(decoded.payload)),
      machine(carried.sndhMachine ? carried.sndhMachine->get() : nullptr),
      currentTrack(sndh->header.defaultTrack),
      samplePosition(0),
      pendingStart(0),
      trace(nullptr),
      onSte(true),
      bootStatePending(false),
      faulted(false),
      faultText{},
      unemulated{} {
    chip->setClock(SNDH_YM_CLOCK);
    startTrack(currentTrack);
}

void SndhPlayer::startTrack(yms32 track) {
    if (track < 1 || track > trackCount()) track = sndh->header.defaultTrack;
    currentTrack = track;
    samplePosition = 0;
    pending.clear();
    pendingStart = 0;
    faulted = false;
    faultText[0] = '\0';
    chip->reset();
    output.reset();
    onSte = settings->machine != MachineChoice::St;
    if (!machine) {
        faulted = true;
        snprintf(faultText, sizeof faultText, "MALLOC Error");
        return;
    }
    // The start resets the whole machine (RAM, vectors, devices, CPU), and
    // no tune can write the ROM: every start is a fresh one, whatever the
    // machine ran before (another track, another song).

    const SndhHeader& header = sndh->header;
    TuneStart start;
    start.image = song->bytes.get();
    start.size = static_cast<ymu32>(song->byteCount);
    start.loadAddress = SndhReplay::LOAD_ADDRESS;
    start.initOffset = static_cast<ymu32>(header.initOffset);
    start.playOffset = static_cast<ymu32>(header.playOffset);
    start.track = track;
    start.timer = replayTimerOf(header.timer);
    start.rateHz = static_cast<ymu32>(header.rateHz);
    start.ste = onSte;
    std::string error;
    if (!replay.start(*machine, start, error)) {
        faulted = true;
        snprintf(faultText, sizeof faultText, "%s", error.c_str());
        return;
    }
    // Taken at the first render or seek: the song object resets the chip
    // after it builds the engine.
    bootStatePending = true;
}

void SndhPlayer::takeBootState() {
    if (!bootStatePending) return;
    bootStatePending = false;
    // Only where they differ from the chip's reset: a write of register 13
    // would restart the envelope.
    for (ymu32 reg = 0; reg < ChipEmulator::REGISTER_COUNT && reg < YmPorts::REGISTER_COUNT; ++reg) {
        const ymu8 booted = machine->bus.ym.registers[reg];
        if (chip->readRegister(reg) != booted) chip->writeRegister(reg, booted);
    }
}

// 0 means no known length, which render takes as "play on". 3000 frames at 50 Hz give 60 x
// OUTPUT_RATE samples; multiplying first keeps the part of a second that an early division would
// drop.
ymu64 SndhPlayer::durationSamples(yms32 number) const {
    const SndhHeader& header = sndh->header;
    if (number < 1 || number > header.trackCount) return 0;
    const ymu64 value = header.durationValue[number - 1];
    if (header.durationSource == SNDH_DURATION_FRMS) return value * OUTPUT_RATE / static_cast<ymu64>(header.rateHz);
    if (header.durationSource == SNDH_DURATION_TIME) return value * OUTPUT_RATE;
    return 0;
}

ymu32 SndhPlayer::trackDurationMs(const SongFacts&, yms32 number) const {
    const SndhHeader& header = sndh->header;
    if (number < 1 || number > header.trackCount) return 0;
    const yms64 ms = header.durationMs[number - 1];
    // Clamped, since a plain cast would wrap a huge length to a short one.
    return ms > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<ymu32>(ms);
}

ymu32 SndhPlayer::positionMs() const {
    const ymu64 ms = samplePosition * 1000u / OUTPUT_RATE;
    return ms > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<ymu32>(ms);
}

void SndhPlayer::noteFault() {
    if (faulted || !replay.faulted()) return;
    faulted = true;
    snprintf(faultText, sizeof faultText, "%s", replay.faultMessage().c_str());
}

void SndhPlayer::runMachineTo(ymu64 end) {
    if (faulted) return;
    replay.runUntil(sampleStartCycle(end));
    machine->takeWrites(logged);
    machine->takeSteSound(steLog);
    output.take(std::move(steLog));
    // Drop the applied writes; the few left wait for the next run. With
    // none left the new log's buffer is taken over as it is.
    if (pendingStart == pending.size()) {
        pending.clear();
        pending.swap(logged);
    } else {
        pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(pendingStart));
        pending.insert(pending.end(), logged.begin(), logged.end());
    }
    pendingStart = 0;
    noteFault();
}

SongProgress SndhPlayer::renderFrames(ymsample* out, yms32 count, yms32 channels, AtSongEnd atEnd) {
    const ymu64 songEnd = atEnd == AtSongEnd::Stop ? durationSamples(currentTrack) : 0;
    RegisterWrite blockWrites[MAX_BLOCK];
    takeBootState();
    yms32 done = 0;
    while (done < count && !faulted) {
        if (songEnd > 0 && samplePosition >= songEnd) break;
        yms32 block = count - done < MAX_BLOCK ? count - done : MAX_BLOCK;
        if (songEnd > 0 && songEnd - samplePosition < static_cast<ymu64>(block))
            block = static_cast<yms32>(songEnd - samplePosition);
        const ymu64 end = samplePosition + static_cast<ymu64>(block);
        runMachineTo(end);

        // The writes that land before sample `end`, at most one per sample
        // of the block in a run: the rest go into the next run.
        yms32 writeCount = 0;
        while (pendingStart < pending.size() && writeCount < MAX_BLOCK) {
            const YmRegisterWrite& write = pending[pendingStart];
            const ymu64 at = sampleAfterCycle(write.cycle);
            if (at > end) break;
            blockWrites[writeCount].sampleOffset = at > samplePosition ? static_cast<yms32>(at - samplePosition) : 0;
            blockWrites[writeCount].reg = write.reg;
            blockWrites[writeCount].value = write.value;
            if (trace) trace->record(write.cycle, write.reg, write.value);
            writeCount++;
            pendingStart++;
        }
        // A full table ends the block at its last write, so none is late.
        if (writeCount == MAX_BLOCK && pendingStart < pending.size()) {
            const ymu64 last = samplePosition + static_cast<ymu64>(blockWrites[writeCount - 1].sampleOffset);
            if (last < end) block = static_cast<yms32>(last - samplePosition);
        }
        // The YM's samples, then the STE's output stage, which a tune
        // that never touched the STE's sound skips (same samples).
        ymsample* frames = out + static_cast<ptrdiff_t>(done) * channels;
        const bool passThrough = output.passesThrough(samplePosition, block);
        if (channels == 1) {
            chip->renderSamples(frames, block, blockWrites, writeCount);
            if (!passThrough) output.renderMono(frames, samplePosition, block, frames);
        } else if (passThrough) {
            chip->renderSamples(frames, block, blockWrites, writeCount);
            spreadMonoToStereo(frames, frames, block);
        } else {
            ymsample ym[MAX_BLOCK];
            chip->renderSamples(ym, block, blockWrites, writeCount);
            output.render(ym, samplePosition, block, frames);
        }
        samplePosition += static_cast<ymu64>(block);
        done += block;
    }
    if (done < count) {
        memset(out + static_cast<ptrdiff_t>(done) * channels, 0,
               sizeof(ymsample) * static_cast<size_t>(count - done) * static_cast<size_t>(channels));
    }
    if (faulted) return SongProgress::Ended;
    return songEnd > 0 && samplePosition >= songEnd ? SongProgress::Ended : SongProgress::Playing;
}

ymu32 SndhPlayer::seekMs(ymu32 ms) {
    const ymu64 duration = durationSamples(currentTrack);
    ymu64 target = static_cast<ymu64>(ms) * OUTPUT_RATE / 1000u;
    if (duration > 0 ? target >= duration : ms > MAX_SEEK_MS) target = 0;
    // Forward the machine runs on: it is where the unbroken run from INIT
    // would be (rendering does not touch it). Back, it starts again.
    if (target < samplePosition || faulted) startTrack(currentTrack);
    if (!faulted) takeBootState();
    // Forward in runs of a second, every write applied at once.
    while (samplePosition < target && !faulted) {
        const ymu64 step = target - samplePosition < OUTPUT_RATE ? target - samplePosition : OUTPUT_RATE;
        const ymu64 end = samplePosition + step;
        runMachineTo(end);
        while (pendingStart < pending.size() && sampleAfterCycle(pending[pendingStart].cycle) <= end) {
            chip->writeRegister(pending[pendingStart].reg, pending[pendingStart].value);
            pendingStart++;
        }
        output.skipTo(end);
        samplePosition = end;
    }
    return positionMs();
}

const char* SndhPlayer::metadataText(const char* key) const {
    if (strcmp(key, "machine") == 0) return onSte ? "STE" : "ST";
    if (strcmp(key, "stesound") == 0) {
        if (output.dmaSeen && output.commandsSeen) return "DMA and microwire";
        if (output.dmaSeen) return "DMA";
        return output.commandsSeen ? "microwire" : "";
    }
    return "";
}

const char* SndhPlayer::unemulatedText() const {
    unemulated[0] = '\0';
    if (!machine) return unemulated;
    const AccessCount* counts = machine->bus.unemulated.counts;
    // An STE plays its DMA sound and microwire; a machine forced to be a
    // plain ST has neither, so a tune that reaches for them is told so.
    if (!machine->bus.ste) {
        const bool steFlagged = sndh->header.flagsOf(currentTrack).contains('e');
        const AccessCount& dma = counts[UnemulatedIo::AREA_DMA_SOUND];
        if (steFlagged || dma.reads + dma.writes > 0)
            appendItem(unemulated, sizeof unemulated, "STE DMA sound (not on an ST)");
        const AccessCount& microwire = counts[UnemulatedIo::AREA_MICROWIRE];
        if (microwire.reads + microwire.writes > 0)
            appendItem(unemulated, sizeof unemulated, "STE microwire (not on an ST)");
    }
    if (counts[UnemulatedIo::AREA_FLOPPY_DMA].reads + counts[UnemulatedIo::AREA_FLOPPY_DMA].writes > 0)
        appendItem(unemulated, sizeof unemulated, "floppy DMA");
    if (counts[UnemulatedIo::AREA_ACIA].reads + counts[UnemulatedIo::AREA_ACIA].writes > 0)
        appendItem(unemulated, sizeof unemulated, "keyboard and MIDI ACIAs");
    // Video reads are answered as a 50 Hz colour ST answers them; writes
    // would move a screen that is not shown.
    if (counts[UnemulatedIo::AREA_VIDEO].writes > 0) appendItem(unemulated, sizeof unemulated, "video");
    return unemulated;
}
