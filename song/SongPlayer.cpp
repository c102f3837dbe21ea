// The song object: loading, the render dispatch to its engine, and the
// handle's view of position and duration.
#include "SongPlayer.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <type_traits>
#include <utility>
#include <variant>

#include "SongDecoder.h"
#include "SongFileReader.h"
#include "ymConstants.h"

namespace {

// Keeps one decoded song, one chip and one engine, the engine being an alternative of a variant. A
// load first falls back to NoEngine, then decodes, and the type of the decoded payload selects at
// compile time which engine is built on the chip and the song. Rendering, seeking and track
// changes reach that engine through std::visit, while the paused and ended flags decide whether it
// is asked to render at all. Whatever replaces or repositions the engine also restarts the write
// trace.
const char EMPTY_TEXT[] = "";

// The chip's clock until a register dump sets its own: the Atari ST's
// 2 MHz. The chip renders at the output rate whatever its clock.
const ymu32 CHIP_MASTER_CLOCK = 2000000;

// The durations below count on ymu32 wrapping at 32 bits, and the memset sizes on the width of a
// sample.
static_assert(sizeof(ymu8) == 1 && sizeof(yms8) == 1 && sizeof(ymu16) == 2 && sizeof(yms16) == 2 &&
                  sizeof(ymu32) == 4 && sizeof(yms32) == 4 && sizeof(ymu64) == 8 && sizeof(yms64) == 8 &&
                  sizeof(ymsample) == 2,
              "the fixed-width types of ymTypes.h have the wrong sizes");

}  // namespace

namespace {

// The alternative of SongEngine that plays payloads of type Payload.
template <typename Payload, typename First, typename... Rest>
struct FirstEngineFor {
    using type = std::conditional_t<std::is_same_v<typename First::Plays, Payload>, First,
                                    typename FirstEngineFor<Payload, Rest...>::type>;
};
// Ends the recursion by taking the last engine without comparing it, so the result is right only
// if some engine matches; EngineFor asserts that.
template <typename Payload, typename Last>
struct FirstEngineFor<Payload, Last> {
    using type = Last;
};

// Left undefined on purpose for the compiler: only the std::variant form below can be used.
template <typename Payload, typename Variant>
struct EngineFor;
template <typename Payload, typename... Engines>
struct EngineFor<Payload, std::variant<Engines...>> {
    // The fold adds 1 for each engine whose Plays is Payload. Two engines for one payload give 2
    // and stop the build, where the search above would quietly take the first.
    static constexpr int engines = (0 + ... + std::is_same_v<typename Engines::Plays, Payload>);
    static_assert(engines == 1, "exactly one engine plays each payload");
    using type = std::conditional_t<engines == 0, NoEngine, typename FirstEngineFor<Payload, Engines...>::type>;
};

// The chip type an engine drives: its CHIP_TYPE, else the YM2149.
template <typename Engine, typename = void>
struct ChipTypeOf {
    static constexpr ChipType value = ChipType::YM2149;
};
// Chosen only when Engine::CHIP_TYPE exists; otherwise the substitution fails silently and the
// YM2149 default stands.
template <typename Engine>
struct ChipTypeOf<Engine, std::void_t<decltype(Engine::CHIP_TYPE)>> {
    static constexpr ChipType value = Engine::CHIP_TYPE;
};

// Whether Engine has a stereo render of its own (SongEngine.h).
template <typename Engine, typename = void>
struct RendersStereo : std::false_type {};
// The call is only type-checked, never run, so the null buffer does no harm.
template <typename Engine>
struct RendersStereo<Engine, std::void_t<decltype(std::declval<Engine&>().renderStereo(
                                 static_cast<ymsample*>(nullptr), yms32(0), AtSongEnd::Stop))>> : std::true_type {};

}  // namespace

// Reports Playing, so an object without a song gives silence and does not become ended. The count
// must not be negative; renderFrames clamps it.
SongProgress NoEngine::render(ymsample* buffer, yms32 count, AtSongEnd) {
    memset(buffer, 0, sizeof(ymsample) * static_cast<size_t>(count));
    return SongProgress::Playing;
}

SongPlayer::SongPlayer()
    : chip(CHIP_MASTER_CLOCK, 1, SYSTEM_OUTPUT_RATE), engine(std::in_place_type<NoEngine>, song), errorText(EMPTY_TEXT) {
    // This points at a member of the same object, so the object must stay where it was built.
    carried.sndhMachine = &sndhMachine;
}

// Rewinding makes the recorded writes belong to a position already left, hence the fresh trace.
void SongPlayer::stop() {
    paused = true;
    std::visit([](auto& playing) { playing.rewind(); }, engine);
    restartTrace();
}

// An engine knows only the trace pointer it was last given, so this has to follow each
// engine.emplace, or the new engine would not record.
void SongPlayer::restartTrace() {
    trace.clear();
    WriteTrace* into = tracing ? &trace : nullptr;
    std::visit([into](auto& playing) { playing.traceWrites(into); }, engine);
}

void SongPlayer::traceWrites(bool on) {
    tracing = on;
    restartTrace();
}

// Leaves the object paused and empty; only a successful decode lifts the pause, so a failed load
// renders silence.
void SongPlayer::unload() {
    stop();
    // What the next load starts from lives in the old engine and must be taken out before emplace
    // destroys it.
    std::visit([this](const auto& playing) { playing.keep(carried); }, engine);
    // The old engine was built from song, so it goes before song is overwritten.
    engine.emplace<NoEngine>(song);
    restartTrace();
    // The facts outlive the song: decode hands them to the decoder as its starting values, and
    // getInfo reads them even after a failed load.
    const SongFacts facts = song.facts;
    song = DecodedSong();
    song.facts = facts;
    ended = false;
    errorText = EMPTY_TEXT;
}

// Stores the pointer, not a copy, so the message must stay valid for as long as it can be asked
// for.
bool SongPlayer::fail(const char* message) {
    errorText = message;
    return false;
}

bool SongPlayer::decode(const ymu8* bytes, yms32 size) {
    // Decoding goes into a local, so a refused file changes nothing in song but its facts.
    DecodedSong decoded;
    decoded.facts = song.facts;
    if (const char* message = decodeSongFile(bytes, size, decoded)) {
        song.facts = decoded.facts;
        return fail(message);
    }
    // The song must be in its final place before the engine is built on it.
    song = std::move(decoded);
    std::visit(
        [this](const auto& payload) {
            using Engine = typename EngineFor<std::decay_t<decltype(payload)>, SongEngine>::type;
            // A chip of the type the engine drives; one of the same type is
            // kept as it is, so a YM song after a YM song meets the same chip.
            constexpr ChipType type = ChipTypeOf<Engine>::value;
            if (chip.type != type) {
                // A new chip would come with its own passes, so the current ones are carried
                // across the replacement.
                const PassSet passes = chip.passes;
                chip = ChipEmulator(CHIP_MASTER_CLOCK, 1, SYSTEM_OUTPUT_RATE, type);
                chip.passes = passes;
            }
            engine.emplace<Engine>(chip, song, carried);
        },
        song.payload);
    // After the engine, which may set the chip's clock.
    chip.reset();
    restartTrace();
    paused = false;
    return true;
}

bool SongPlayer::loadFile(const char* path) {
    // Comes before the read, so a file that cannot be opened still ends the previous song.
    unload();
    ymu8* bytes = nullptr;
    yms32 size = 0;
    if (const char* message = readSongFile(path, bytes, size)) return fail(message);
    const bool loaded = decode(bytes, size);
    // The file's bytes go as soon as decoding is done, so a decoded song may not point into them.
    free(bytes);
    return loaded;
}

bool SongPlayer::loadMemory(const void* data, yms32 size) {
    unload();
    return decode(static_cast<const ymu8*>(data), size);
}

// Returns 0 only when the song had already ended before the call: the call that reaches the end
// still returns 1, the next one 0. While paused it gives silence and 1.
yms32 SongPlayer::renderFrames(ymsample* buffer, yms32 count, yms32 channels) {
    if (count < 0) count = 0;
    if (ended || paused) {
        memset(buffer, 0, sizeof(ymsample) * static_cast<size_t>(count) * static_cast<size_t>(channels));
        return ended ? 0 : 1;
    }
    const AtSongEnd atEnd = atSongEnd;
    const SongProgress progress = std::visit(
        [&](auto& playing) {
            if (channels == 1) return playing.render(buffer, count, atEnd);
            // Has to be decided at compile time, as engines without renderStereo would not compile
            // otherwise.
            if constexpr (RendersStereo<std::decay_t<decltype(playing)>>::value) {
                return playing.renderStereo(buffer, count, atEnd);
            } else {
                // The mono samples fill the front half of the stereo buffer and are spread from
                // the back: with 100 frames, sample 99 goes to 198 and 199 first, so no sample is
                // overwritten before it is read.
                const SongProgress mono = playing.render(buffer, count, atEnd);
                spreadMonoToStereo(buffer, buffer, count);
                return mono;
            }
        },
        engine);
    if (progress == SongProgress::Ended) {
        ended = true;
        takeEndMessage();
    }
    return 1;
}

void SongPlayer::takeEndMessage() {
    // A program that faulted ends its song with what happened.
    const char* message = std::visit([](const auto& playing) { return playing.endMessage(); }, engine);
    if (message[0] != '\0') {
        // Copied, so that the text survives the engine being replaced; a longer one is cut to the
        // buffer.
        snprintf(programFault, sizeof programFault, "%s", message);
        errorText = programFault;
    }
}

ymu32 SongPlayer::positionMs() const {
    return std::visit([](const auto& playing) { return playing.positionMs(); }, engine);
}

ymu32 SongPlayer::durationMs() const {
    return std::visit(
        [this](const auto& playing) {
            // Engines that report no current track (0) are asked about track 1.
            return playing.trackDurationMs(song.facts, playing.track() > 0 ? playing.track() : 1);
        },
        engine);
}

yms32 SongPlayer::track() const {
    return std::visit([](const auto& playing) { return playing.track(); }, engine);
}

ymu32 SongPlayer::trackDurationMs(yms32 number) const {
    if (number < 1 || number > trackCount()) return 0;
    return std::visit([this, number](const auto& playing) { return playing.trackDurationMs(song.facts, number); },
                      engine);
}

ymu32 SongPlayer::seekMs(ymu32 ms) {
    const ymu32 reached = std::visit([ms](auto& playing) { return playing.seekMs(ms); }, engine);
    // Drops the writes recorded before and during the seek.
    restartTrace();
    // A program that faults on the way says so now, not at the next render.
    takeEndMessage();
    return reached;
}

bool SongPlayer::canSeek() const {
    return std::visit([](const auto& playing) { return playing.canSeek(); }, engine);
}

yms32 SongPlayer::trackCount() const {
    return std::visit([](const auto& playing) { return playing.trackCount(); }, engine);
}

bool SongPlayer::selectTrack(yms32 track) {
    // A number out of range leaves the track, the trace and the error text untouched.
    if (track < 1 || track > trackCount()) return false;
    std::visit([track](auto& playing) { playing.startTrack(track); }, engine);
    restartTrace();
    // Lets a finished song render again; the pause is not lifted here.
    ended = false;
    // The last track's fault is not this one's; a track the machine
    // cannot start names its reason at once.
    errorText = EMPTY_TEXT;
    takeEndMessage();
    return true;
}

// Looks first at the .ay special cases, then at the texts all songs share, then at SNDH's own, and
// last asks the engine. The result is not copied, so a caller should not keep it across a load.
const char* SongPlayer::metadata(const char* key) const {
    if (!key) return EMPTY_TEXT;
    const struct {
        const char* key;
        const char* text;
    } texts[] = {
        {"title", song.name}, {"author", song.author}, {"comment", song.comment},
        {"type", song.type},  {"player", song.player},
    };
    // An .ay song's kind names the machine its track runs on, its title
    // the track (the default one's as the decoder gave it).
    if (const AyPlayer* ayEngine = std::get_if<AyPlayer>(&engine)) {
        if (strcmp(key, "type") == 0) return ayEngine->typeText();
        const yms32 playing = ayEngine->track();
        // firstSong counts from 0 and tracks from 1: with firstSong 2, track 3 keeps the decoder's
        // title and the others give their own names.
        if (strcmp(key, "title") == 0 && playing != std::get<AyData>(song.payload).firstSong + 1)
            return ayEngine->trackName(playing);
    }
    for (const auto& entry : texts) {
        if (strcmp(key, entry.key) == 0) return entry.text;
    }
    if (const SndhData* sndh = std::get_if<SndhData>(&song.payload)) {
        // Null means the key is not one of SNDH's and goes on to the engine; a known key with an
        // empty text stops here.
        if (const char* text = sndhText(*sndh, key)) return text;
    } else if (!std::holds_alternative<AyData>(song.payload)) {
        return EMPTY_TEXT;
    }
    return std::visit([key](const auto& playing) { return playing.metadataText(key); }, engine);
}

const char* SongPlayer::sndhText(const SndhData& sndh, const char* key) const {
    // Track 1 reads trackFlags[0]; with no track playing (0) the flags are empty, not read from
    // index -1.
    const yms32 playing = track();
    const struct {
        const char* key;
        const char* text;
    } sndhTexts[] = {
        {"year", sndh.year},
        {"ripper", sndh.ripper},
        {"converter", sndh.converter},
        {"timer", sndh.timerName},
        {"rate", sndh.rateText},
        {"flags", playing >= 1 && playing <= SNDH_MAX_TRACKS ? sndh.trackFlags[playing - 1] : EMPTY_TEXT},
    };
    for (const auto& entry : sndhTexts) {
        if (strcmp(key, entry.key) == 0) return entry.text;
    }
    // Asked of the engine, since it depends on what the program has touched so far.
    if (strcmp(key, "unemulated") == 0) {
        return std::visit([](const auto& playing) { return playing.unemulatedText(); }, engine);
    }
    return nullptr;
}

const char* SongPlayer::trackName(yms32 number) const {
    const AyPlayer* ayEngine = std::get_if<AyPlayer>(&engine);
    return ayEngine ? ayEngine->trackName(number) : EMPTY_TEXT;
}

void SongPlayer::getInfo(SongInfo* out) const {
    if (!out) return;
    // Title and type go through metadata because an .ay track replaces them; the other texts come
    // straight from the song.
    out->name = metadata("title");
    out->author = song.author;
    out->comment = song.comment;
    out->type = metadata("type");
    out->player = song.player;
    const SongFacts& facts = song.facts;
    if (std::holds_alternative<SndhPlayer>(engine) || std::holds_alternative<AyPlayer>(engine)) {
        // The current track's.
        out->durationMs = static_cast<yms32>(durationMs());
        // Whole seconds, rounded down: 61999 ms gives 61.
        out->durationSec = out->durationMs / 1000;
    } else if (facts.frameRate > 0) {
        // Wrapping in 32 bits, also for frame counts that a decode refused.
        const ymu32 ms = (static_cast<ymu32>(facts.frameCount) * 1000u) / static_cast<ymu32>(facts.frameRate);
        // 3000 frames at 50 a second give 60000 ms.
        out->durationMs = static_cast<yms32>(ms);
        out->durationSec = out->durationMs / 1000;
    } else {
        out->durationMs = 0;
        out->durationSec = 0;
    }
}
