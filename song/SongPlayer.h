// The song object behind a SongHandle: the chip, the decoded song, the one
// engine that plays it and the session state (loop mode, paused, ended,
// last error). Reached from outside the library only through the handle
// functions of songHandle.h.
#ifndef CHIPTOON_SONGPLAYER_H
#define CHIPTOON_SONGPLAYER_H

#include <variant>

#include "AyPlayer.h"
#include "ChipEmulator.h"
#include "DecodedSong.h"
#include "DigiMixPlayer.h"
#include "RegisterFramePlayer.h"
#include "SndhMachine.h"
#include "SndhPlayer.h"
#include "SongEngine.h"
#include "TrackerMixer.h"
#include "WriteTrace.h"
#include "songHandle.h"
#include "ymTypes.h"

// No song to play (none loaded, or the last load failed). It still holds
// the frame a seek asked for, which the position then reports, by the
// facts that the failed load left.
struct NoEngine {
    using Plays = NoSongData;

    const DecodedSong* song;  // borrowed
    yms32 currentFrame = 0;

    NoEngine(ChipEmulator&, const DecodedSong& decoded, const StateAcrossLoads&) : song(&decoded) {}
    explicit NoEngine(const DecodedSong& decoded) : song(&decoded) {}

    SongProgress render(ymsample* buffer, yms32 count, AtSongEnd);
    void rewind() { currentFrame = 0; }
    ymu32 seekMs(ymu32 ms) { return seekFrame(song->facts, ms, currentFrame); }
    ymu32 positionMs() const { return frameToMs(song->facts, currentFrame); }
    bool canSeek() const { return false; }
    yms32 trackCount() const { return 0; }
    void startTrack(yms32) {}
    void keep(StateAcrossLoads&) const {}
    yms32 track() const { return 0; }
    // The facts a failed load left still give a duration.
    ymu32 trackDurationMs(const SongFacts& facts, yms32 number) const { return oneTrackDurationMs(facts, number); }
    void traceWrites(WriteTrace*) {}
    const char* endMessage() const { return ""; }
    const char* unemulatedText() const { return ""; }
    const char* metadataText(const char*) const { return ""; }
};

// Every engine, one alternative each (SongEngine.h says what an engine
// has). The engine of a decoded song is the one that Plays its payload.
using SongEngine = std::variant<NoEngine, RegisterFramePlayer, DigiMixPlayer, TrackerMixer, SndhPlayer, AyPlayer>;

struct SongPlayer {
    ChipEmulator chip;
    // Before the engine, which borrows it: the ST outlives the SNDH engines.
    SndhMachine sndhMachine;
    DecodedSong song;
    SongEngine engine;
    AtSongEnd atSongEnd = AtSongEnd::Stop;
    bool paused = false;
    bool ended = false;
    const char* errorText;
    StateAcrossLoads carried;
    WriteTrace trace;
    bool tracing = false;
    // The fault that ended a program, kept here: the engine's own text
    // clears when the program starts again.
    char programFault[SndhPlayer::MESSAGE_SIZE] = {};

    SongPlayer();
    SongPlayer(const SongPlayer&) = delete;
    SongPlayer& operator=(const SongPlayer&) = delete;

    bool loadFile(const char* path);
    bool loadMemory(const void* data, yms32 size);

    // Fills count samples: silence when empty, paused or ended. Returns 0
    // only once a song without loop mode has ended.
    yms32 render(ymsample* buffer, yms32 count) { return renderFrames(buffer, count, 1); }
    // The same as count interleaved left/right frames (2 x count samples).
    yms32 renderStereo(ymsample* frames, yms32 count) { return renderFrames(frames, count, 2); }
    // The machine the next SNDH track start runs on; kept across loads.
    void setMachine(MachineChoice choice) { carried.machine = choice; }
    // How an .ay song's channels reach the sides of a stereo render; kept
    // across loads, in effect from the next render.
    void setPanning(Panning panning) { carried.panning = panning; }
    void play() { paused = false; }
    void pause() { paused = true; }
    // Pauses and rewinds to the start.
    void stop();
    void setLoopMode(bool on) { atSongEnd = on ? AtSongEnd::Loop : AtSongEnd::Stop; }
    const char* getLastError() const { return errorText; }
    bool isSeekable() const { return song.facts.seekable; }
    ymu32 positionMs() const;
    ymu32 durationMs() const;
    // Moves to ms (the start when ms is not below the duration); returns
    // the position reached, 0 when the song cannot seek.
    ymu32 seekMs(ymu32 ms);
    void getInfo(SongInfo* out) const;
    // Whether seekMs moves the song, by what its engine plays.
    bool canSeek() const;
    yms32 trackCount() const;
    // Plays track (from 1) from its start; false, changing nothing, for a
    // track the song does not have.
    bool selectTrack(yms32 track);
    // The named text (see songGetMetadata); "" for a key it does not know.
    const char* metadata(const char* key) const;
    // The track playing (from 1), 0 when none; a track's duration, 0 when
    // unknown or out of range.
    yms32 track() const;
    ymu32 trackDurationMs(yms32 number) const;
    // A track's own name (the song table's of an .ay file); "" for other
    // kinds, a track without one and one out of range.
    const char* trackName(yms32 number) const;
    // Starts (clearing) or stops (clearing) the record of chip writes.
    void traceWrites(bool on);
    yms32 takeWrites(SongRegisterWrite* writes, yms32 capacity) { return trace.take(writes, capacity); }

  private:
    yms32 renderFrames(ymsample* buffer, yms32 count, yms32 channels);
    // Stops, keeps what outlives a load and releases the song.
    void unload();
    bool decode(const ymu8* bytes, yms32 size);
    bool fail(const char* message);
    // An SNDH file's own text of key, or null when key is not one of them.
    const char* sndhText(const SndhData& sndh, const char* key) const;
    // A new start: the record begins again, and the engine records into it.
    void restartTrace();
    // Takes the engine's message when its program has stopped, so the
    // handle names the fault however the song got there.
    void takeEndMessage();
};

#endif
