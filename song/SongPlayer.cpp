// The song object's playback state, render dispatch and frame pacing.
#include "SongPlayer.h"

#include <string.h>

namespace {

const char EMPTY_TEXT[] = "";
const char TYPE_SIZE_MESSAGE[] = "Basic types size are not correct (check ymTypes)";

// The chip always runs at the system rate, whatever the song object's rate.
const ymu32 CHIP_MASTER_CLOCK = 2000000;
const yms32 CHIP_OUTPUT_RATE = 44100;

const char* textOrEmpty(const char* text) { return text ? text : EMPTY_TEXT; }

}  // namespace

SongPlayer::SongPlayer(yms32 rate) : chip(CHIP_MASTER_CLOCK, 1, CHIP_OUTPUT_RATE) {
    songEnded = 0;
    errorText = EMPTY_TEXT;
    kind = SongKind::Ym2;
    frameCount = 0;
    loopFrame = 0;
    currentFrame = 0;
    drumCount = 0;
    drums = nullptr;
    fileData = nullptr;
    frameData = nullptr;
    loopMode = 0;
    fileSize = 0;
    frameRate = 0;
    attributes = 0;
    ready = 0;
    paused = 0;
    frameSize = 0;
    frameSamplePos = 0;
    outputRate = rate;
    nameText = authorText = commentText = typeText = playerText = nullptr;
    mixRepeatsLeft = 0;
    mixBlockCount = 0;
    mixBlocks = nullptr;
    mixBlockIndex = 0;
    mixSamples = nullptr;
    mixBlockData = nullptr;
    mixBlockEnd = 0;
    mixStep = 0;
    mixPos = 0;
    voiceCount = 0;
    memset(voices, 0, sizeof(voices));
    trackerSamplesLeft = 0;
    memset(trackerVolumeTable, 0, sizeof(trackerVolumeTable));
    trackerFreqShift = 0;
}

SongPlayer::~SongPlayer() {
    stop();
    unload();
}

yms32 SongPlayer::render(ymsample* buffer, yms32 count) {
    if (count < 0) count = 0;
    if (!ready || songEnded || paused) {
        memset(buffer, 0, sizeof(ymsample) * static_cast<size_t>(count));
        return songEnded ? 0 : 1;
    }
    if (isTrackerKind(kind)) {
        renderTracker(buffer, count);
        return 1;
    }
    if (isDigiMixKind(kind)) {
        renderDigiMix(buffer, count);
        return 1;
    }

    const yms32 samplesPerFrame = frameRate > 0 ? outputRate / frameRate : 0;
    if (samplesPerFrame <= 0) {
        // Cannot be paced (the loader refuses such songs): stay silent.
        memset(buffer, 0, sizeof(ymsample) * static_cast<size_t>(count));
        return 1;
    }
    // The slot position survives loads; a song with a shorter slot takes
    // the leftover as a completed slot instead of a negative run.
    if (frameSamplePos > samplesPerFrame) frameSamplePos = samplesPerFrame;

    yms32 samplesLeft = count;
    while (samplesLeft > 0) {
        yms32 run = samplesPerFrame - frameSamplePos;
        if (run > samplesLeft) run = samplesLeft;
        frameSamplePos += run;
        if (frameSamplePos >= samplesPerFrame) {
            playFrame();
            frameSamplePos -= samplesPerFrame;
        }
        if (run > 0) {
            chip.renderSamples(buffer, run);
            buffer += run;
        }
        samplesLeft -= run;
    }
    return 1;
}

void SongPlayer::play() { paused = 0; }

void SongPlayer::pause() { paused = 1; }

void SongPlayer::stop() {
    paused = 1;
    currentFrame = 0;
    mixBlockIndex = -1;
}

void SongPlayer::setLoopMode(yms32 on) { loopMode = on; }

const char* SongPlayer::getLastError() const { return errorText; }

void SongPlayer::setLastError(const char* text) { errorText = text; }

yms32 SongPlayer::checkTypeSizes() {
    setLastError(TYPE_SIZE_MESSAGE);
    const bool sizesMatch = sizeof(ymu8) == 1 && sizeof(yms8) == 1 && sizeof(ymu16) == 2 &&
                            sizeof(yms16) == 2 && sizeof(ymu32) == 4 && sizeof(yms32) == 4 &&
                            sizeof(ymu64) == 8 && sizeof(yms64) == 8 && sizeof(ymsample) == 2;
    if (!sizesMatch) return 0;
    setLastError(EMPTY_TEXT);
    return 1;
}

ymu32 SongPlayer::positionMs() const {
    if (!(attributes & SongAttributes::Seekable) || frameCount <= 0 || frameRate <= 0) return 0;
    return (static_cast<ymu32>(currentFrame) * 1000u) / static_cast<ymu32>(frameRate);
}

ymu32 SongPlayer::durationMs() const {
    if (frameCount <= 0 || frameRate <= 0) return 0;
    return (static_cast<ymu32>(frameCount) * 1000u) / static_cast<ymu32>(frameRate);
}

ymu32 SongPlayer::seekMs(ymu32 ms) {
    if (!(attributes & SongAttributes::Seekable)) return 0;
    if (!isRegisterDumpKind(kind) && !isTrackerKind(kind)) return 0;
    const ymu32 target = ms < durationMs() ? ms : 0;
    currentFrame = static_cast<yms32>((static_cast<ymu32>(frameRate) * target) / 1000u);
    return target;
}

ymu32 SongPlayer::isSeekable() const { return attributes & SongAttributes::Seekable; }

void SongPlayer::getInfo(SongInfo* out) const {
    if (!out) return;
    out->name = textOrEmpty(nameText);
    out->author = textOrEmpty(authorText);
    out->comment = textOrEmpty(commentText);
    out->type = textOrEmpty(typeText);
    out->player = textOrEmpty(playerText);
    if (frameRate > 0) {
        const ymu32 ms = (static_cast<ymu32>(frameCount) * 1000u) / static_cast<ymu32>(frameRate);
        out->durationMs = static_cast<yms32>(ms);
        out->durationSec = out->durationMs / 1000;
    } else {
        out->durationMs = 0;
        out->durationSec = 0;
    }
}

void SongPlayer::setFrameRate(yms32 rate) { frameRate = rate; }

void SongPlayer::setAttributes(ymu32 bits) { attributes = bits; }

ymu32 SongPlayer::getAttributes() const { return attributes; }

void SongPlayer::setSeekable(yms32 on) {
    if (on)
        attributes |= SongAttributes::Seekable;
    else
        attributes &= ~static_cast<ymu32>(SongAttributes::Seekable);
}
