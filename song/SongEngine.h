// What every engine of song/ has in common, and the time of the engines
// whose position is a frame index.
//
// An engine is a type built as Engine(chip, song, carried) from a decoded
// song whose payload is Engine::Plays, and has:
//   SongProgress render(buffer, count, atEnd)  count mono samples into buffer
//   void rewind()                              back to the start
//   ymu32 seekMs(ms)                           the position reached, 0 when it cannot seek
//   ymu32 positionMs() const                   the position, 0 when it has none
//   bool canSeek() const                       whether seekMs moves it
//   yms32 trackCount() const                   tracks, numbered from 1
//   void startTrack(track)                     plays track (in range) from its start
//   void keep(StateAcrossLoads&) const         what the next load starts from
//   yms32 track() const                        the track playing (from 1), 0 when none
//   ymu32 trackDurationMs(facts, track) const  a track's duration, 0 when unknown
//   void traceWrites(WriteTrace*)              records its chip writes there (null: stops)
//   const char* endMessage() const             why the song ended by itself, "" when it did not fail
//   const char* unemulatedText() const         hardware touched that is not emulated, "" when none
//   const char* metadataText(key) const        the engine's own songGetMetadata texts, "" for others
// An engine whose output has two sides also has
//   SongProgress renderStereo(frames, count, atEnd)  count left/right frames, interleaved
// and its render gives their mono mix-down; without it, stereo is the
// mono sample on both sides (SongPlayer spreads it).
// SongPlayer holds one in a std::variant and reaches each with one visit.
#ifndef CHIPTOON_SONGENGINE_H
#define CHIPTOON_SONGENGINE_H

#include "DecodedSong.h"
#include "WriteTrace.h"
#include "ymTypes.h"

// What an engine does when it runs past the last frame or block of a song.
enum class AtSongEnd { Stop, Loop };

// What a render (or one frame or block step) found.
enum class SongProgress { Playing, Ended };

inline SongProgress laterOf(SongProgress before, SongProgress now) {
    return now == SongProgress::Ended ? now : before;
}

// The machine an SNDH program runs on: Auto is the library's choice, an
// STE for every file (STE.md §6: tunes choose their sound path from the
// cookie jar, and an STE plays both).
enum class MachineChoice { Auto, St, Ste };

// How an .ay song's three AY channels reach the two sides
// (songSetPanning): ABC puts A left, B in the centre and C right, ACB A
// left, C in the centre and B right (the two layouts of the Spectrum's
// stereo add-ons, AY.md 4); Mono gives both sides the mono mix.
enum class Panning { Abc, Acb, Mono };

// Playback state that outlives a load, so that reloading a song renders
// the same samples as the first load did.
struct SndhMachine;

struct StateAcrossLoads {
    yms32 frameSlotPosition = 0;  // register dumps: samples into the slot
    ymu32 mixPosition = 0;        // Digi-Mix; only its fraction is used
    MachineChoice machine = MachineChoice::Auto;  // songSetMachine's; read at each track start
    SndhMachine* sndhMachine = nullptr;  // the song object's, lent to each SNDH engine
    Panning panning = Panning::Abc;               // songSetPanning's; read at each stereo render
};

// count mono samples into count left/right frames; `stereo` may begin
// where `mono` does (it fills from the end).
inline void spreadMonoToStereo(const ymsample* mono, ymsample* stereo, yms32 count) {
    for (yms32 i = count - 1; i >= 0; --i) {
        const ymsample sample = mono[i];
        stereo[2 * i] = sample;
        stereo[2 * i + 1] = sample;
    }
}

// The handle's time of a song paced in frames. Both use the song's frame
// rate, also for tracker songs, which read a frame every 882 samples
// whatever the rate says: the rate serves only time and seeking.

// (frame x 1000) / frameRate, wrapping in 32 bits; 0 unless the song is
// seekable and has frames and a rate.
inline ymu32 frameToMs(const SongFacts& facts, yms32 frame) {
    if (!facts.seekable || facts.frameCount <= 0 || facts.frameRate <= 0) return 0;
    return (static_cast<ymu32>(frame) * 1000u) / static_cast<ymu32>(facts.frameRate);
}

inline ymu32 songDurationMs(const SongFacts& facts) {
    if (facts.frameCount <= 0 || facts.frameRate <= 0) return 0;
    return (static_cast<ymu32>(facts.frameCount) * 1000u) / static_cast<ymu32>(facts.frameRate);
}

// The duration of track 1 of a song with one track: the song's.
inline ymu32 oneTrackDurationMs(const SongFacts& facts, yms32 track) {
    return track == 1 ? songDurationMs(facts) : 0;
}

// Sets frame to where ms falls (the start when ms is not below the
// duration) and returns the position reached; returns 0 and leaves frame
// when the song is not seekable or is of neither frame family.
inline ymu32 seekFrame(const SongFacts& facts, ymu32 ms, yms32& frame) {
    if (!facts.seekable) return 0;
    if (!isRegisterDumpKind(facts.kind) && !isTrackerKind(facts.kind)) return 0;
    const ymu32 target = ms < songDurationMs(facts) ? ms : 0;
    frame = static_cast<yms32>((static_cast<ymu32>(facts.frameRate) * target) / 1000u);
    return target;
}

#endif
