// The tracker mixer: up to 8 sample voices driven by 4-byte frame entries,
// resampled with linear interpolation and scaled through a volume table
// that it builds for the song's voice count.
#ifndef CHIPTOON_TRACKERMIXER_H
#define CHIPTOON_TRACKERMIXER_H

#include "DecodedSong.h"
#include "PassSet.h"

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
    enum { VOLUME_LEVELS = 64, SAMPLE_VALUES = 256 };

    const DecodedSong* song;  // borrowed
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

    explicit TrackerMixer(const DecodedSong& song);

    // count samples; sets ended when a song without loop mode wraps.
    void render(ymsample* buffer, yms32 count, bool loopMode, bool& ended);
    void seek(yms32 frame) { currentFrame = frame; }
    void rewind() { currentFrame = 0; }

    void readFrame(bool loopMode, bool& ended);
    // Adds one voice's samples to buffer.
    void mixVoice(TrackerVoice& voice, ymsample* buffer, yms32 count);
    // Position step per output sample of a voice at this frequency.
    ymu32 step(yms32 frequency) const;
};

#endif
