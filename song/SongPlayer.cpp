// The song object: loading, the render dispatch to its engine, and the
// handle's view of position and duration.
#include "SongPlayer.h"

#include <stdlib.h>
#include <string.h>

#include <utility>

#include "SongDecoder.h"
#include "SongFileReader.h"
#include "ymConstants.h"

namespace {

const char EMPTY_TEXT[] = "";

// The chip always runs at the system rate.
const ymu32 CHIP_MASTER_CLOCK = 2000000;

static_assert(sizeof(ymu8) == 1 && sizeof(yms8) == 1 && sizeof(ymu16) == 2 && sizeof(yms16) == 2 &&
                  sizeof(ymu32) == 4 && sizeof(yms32) == 4 && sizeof(ymu64) == 8 && sizeof(yms64) == 8 &&
                  sizeof(ymsample) == 2,
              "the fixed-width types of ymTypes.h have the wrong sizes");

}  // namespace

SongPlayer::SongPlayer() : chip(CHIP_MASTER_CLOCK, 1, SYSTEM_OUTPUT_RATE), errorText(EMPTY_TEXT) {}

void SongPlayer::stop() {
    paused = true;
    std::visit([](auto& playing) { playing.rewind(); }, engine);
}

void SongPlayer::unload() {
    stop();
    if (const RegisterFramePlayer* frames = std::get_if<RegisterFramePlayer>(&engine))
        frameSlotPosition = frames->slotPosition;
    if (const DigiMixPlayer* mix = std::get_if<DigiMixPlayer>(&engine)) mixPosition = mix->position;
    engine.emplace<NoEngine>();
    const SongFacts facts = song.facts;
    song = DecodedSong();
    song.facts = facts;
    ended = false;
    errorText = EMPTY_TEXT;
}

bool SongPlayer::fail(const char* message) {
    errorText = message;
    return false;
}

bool SongPlayer::decode(const ymu8* bytes, yms32 size) {
    DecodedSong decoded;
    decoded.facts = song.facts;
    if (const char* message = decodeSongFile(bytes, size, decoded)) {
        song.facts = decoded.facts;
        return fail(message);
    }
    song = std::move(decoded);
    const SongKind kind = song.facts.kind;
    if (isRegisterDumpKind(kind)) {
        chip.setClock(song.chipClock);
        chip.reset();
        engine.emplace<RegisterFramePlayer>(chip, song, frameSlotPosition);
    } else {
        chip.reset();
        if (isTrackerKind(kind)) {
            engine.emplace<TrackerMixer>(song);
        } else {
            engine.emplace<DigiMixPlayer>(song, mixPosition);
        }
    }
    paused = false;
    return true;
}

bool SongPlayer::loadFile(const char* path) {
    unload();
    ymu8* bytes = nullptr;
    yms32 size = 0;
    if (const char* message = readSongFile(path, bytes, size)) return fail(message);
    const bool loaded = decode(bytes, size);
    free(bytes);
    return loaded;
}

bool SongPlayer::loadMemory(const void* data, yms32 size) {
    unload();
    return decode(static_cast<const ymu8*>(data), size);
}

yms32 SongPlayer::render(ymsample* buffer, yms32 count) {
    if (count < 0) count = 0;
    if (std::holds_alternative<NoEngine>(engine) || ended || paused) {
        memset(buffer, 0, sizeof(ymsample) * static_cast<size_t>(count));
        return ended ? 0 : 1;
    }
    if (RegisterFramePlayer* frames = std::get_if<RegisterFramePlayer>(&engine)) {
        frames->render(buffer, count, loopMode, ended);
    } else if (TrackerMixer* tracker = std::get_if<TrackerMixer>(&engine)) {
        tracker->render(buffer, count, loopMode, ended);
    } else if (DigiMixPlayer* mix = std::get_if<DigiMixPlayer>(&engine)) {
        mix->render(buffer, count, loopMode, ended);
    }
    return 1;
}

yms32 SongPlayer::currentFrame() const {
    if (const NoEngine* none = std::get_if<NoEngine>(&engine)) return none->currentFrame;
    if (const RegisterFramePlayer* frames = std::get_if<RegisterFramePlayer>(&engine)) return frames->currentFrame;
    if (const TrackerMixer* tracker = std::get_if<TrackerMixer>(&engine)) return tracker->currentFrame;
    return 0;
}

ymu32 SongPlayer::positionMs() const {
    const SongFacts& facts = song.facts;
    if (!facts.seekable || facts.frameCount <= 0 || facts.frameRate <= 0) return 0;
    return (static_cast<ymu32>(currentFrame()) * 1000u) / static_cast<ymu32>(facts.frameRate);
}

ymu32 SongPlayer::durationMs() const {
    const SongFacts& facts = song.facts;
    if (facts.frameCount <= 0 || facts.frameRate <= 0) return 0;
    return (static_cast<ymu32>(facts.frameCount) * 1000u) / static_cast<ymu32>(facts.frameRate);
}

ymu32 SongPlayer::seekMs(ymu32 ms) {
    const SongFacts& facts = song.facts;
    if (!facts.seekable) return 0;
    if (!isRegisterDumpKind(facts.kind) && !isTrackerKind(facts.kind)) return 0;
    const ymu32 target = ms < durationMs() ? ms : 0;
    const yms32 frame = static_cast<yms32>((static_cast<ymu32>(facts.frameRate) * target) / 1000u);
    // Only the kinds with frames get here, and a failed load's NoEngine.
    if (NoEngine* none = std::get_if<NoEngine>(&engine)) none->seek(frame);
    if (RegisterFramePlayer* frames = std::get_if<RegisterFramePlayer>(&engine)) frames->seek(frame);
    if (TrackerMixer* tracker = std::get_if<TrackerMixer>(&engine)) tracker->seek(frame);
    return target;
}

void SongPlayer::getInfo(SongInfo* out) const {
    if (!out) return;
    out->name = song.name;
    out->author = song.author;
    out->comment = song.comment;
    out->type = song.type;
    out->player = song.player;
    const SongFacts& facts = song.facts;
    if (facts.frameRate > 0) {
        const ymu32 ms = (static_cast<ymu32>(facts.frameCount) * 1000u) / static_cast<ymu32>(facts.frameRate);
        out->durationMs = static_cast<yms32>(ms);
        out->durationSec = out->durationMs / 1000;
    } else {
        out->durationMs = 0;
        out->durationSec = 0;
    }
}
