// The tracker mixer: up to 8 sample voices driven by 4-byte frame entries,
// resampled with linear interpolation and scaled through a volume table
// that it builds for the song's voice count.
#ifndef CHIPTOON_TRACKERMIXER_H
#define CHIPTOON_TRACKERMIXER_H

#include "ChipEmulator.h"
#include "DecodedSong.h"
#include "PassSet.h"
#include "SongEngine.h"

// State of one tracker voice.
struct TrackerVoice {
    const ymu8* sampleData;  // borrowed from the song's instruments
    ymu32 sampleSize;
    ymu32 position;  // 16.16 fixed point byte index
    ymu32 repeatLength;
    yms32 volume;     // 0..63
    yms32 frequency;  // 0..65535
    bool loop;
    bool active;
};

struct TrackerMixer {
    using Plays = TrackerData;
    enum { VOLUME_LEVELS = 64, SAMPLE_VALUES = 256 };

    const DecodedSong* song;     // borrowed
    const TrackerData* tracker;  // song's payload
    yms32 currentFrame;
    yms32 samplesLeft;        // of the current frame's tick
    TrackerVoice voices[MAX_TRACKER_VOICES];
    // 256 / voice count: keeps the sum of all voices within 16 bits.
    yms32 levelScale;
    // Signed level of each unsigned sample byte at each volume.
    yms16 volumeTable[VOLUME_LEVELS][SAMPLE_VALUES];
    // The passes it mixes with: the processor's widest at construction;
    // tests narrow them to check the portable passes on the same machine.
    PassSet passes;

    // The mixer needs no chip and carries nothing across loads.
    TrackerMixer(ChipEmulator&, const DecodedSong& song, const StateAcrossLoads&) : TrackerMixer(song) {}
    explicit TrackerMixer(const DecodedSong& song);

    // count samples; Ended when a song played with AtSongEnd::Stop wraps.
    SongProgress render(ymsample* buffer, yms32 count, AtSongEnd atEnd);
    void rewind() { currentFrame = 0; }
    ymu32 seekMs(ymu32 ms) { return seekFrame(song->facts, ms, currentFrame); }
    ymu32 positionMs() const { return frameToMs(song->facts, currentFrame); }
    bool canSeek() const { return song->facts.seekable; }
    yms32 trackCount() const { return 1; }
    void startTrack(yms32) { rewind(); }
    void keep(StateAcrossLoads&) const {}
    yms32 track() const { return 1; }
    ymu32 trackDurationMs(const SongFacts& facts, yms32 number) const { return oneTrackDurationMs(facts, number); }
    void traceWrites(WriteTrace*) {}  // plays without the chip's registers
    const char* endMessage() const { return ""; }
    const char* unemulatedText() const { return ""; }
    const char* metadataText(const char*) const { return ""; }

    SongProgress readFrame(AtSongEnd atEnd);
    // Adds one voice's samples to buffer.
    void mixVoice(TrackerVoice& voice, ymsample* buffer, yms32 count);
    // Position step per output sample of a voice at this frequency.
    ymu32 step(yms32 frequency) const;
};

#endif
