// The chip workloads measured by chiptoon_bench and chiptoon_callgrind, so
// that both figures come from the same register settings.
#ifndef CHIPTOON_BENCH_CHIPSCENES_H
#define CHIPTOON_BENCH_CHIPSCENES_H

#include "ChipEmulator.h"

namespace chipbench {

const yms32 OUTPUT_RATE = 44100;
const yms32 FRAME_SAMPLES = OUTPUT_RATE / 50;  // the song object renders frame by frame
const ymu32 DRUM_BYTES = 4000;

enum Scene {
    THREE_TONES,     // three tones, noise on one channel, the envelope on another
    SPECIAL_VOICES,  // the same with SID voices on A and B, a digidrum on C, the sync buzzer
};

struct DrumSample {
    ymu8 bytes[DRUM_BYTES];
    DrumSample() {
        for (ymu32 i = 0; i < DRUM_BYTES; ++i) bytes[i] = static_cast<ymu8>((i * 37u) ^ (i >> 3));
    }
};

inline const ymu8* drumSample() {
    static const DrumSample sample;
    return sample.bytes;
}

inline void setUp(ChipEmulator& chip, Scene scene) {
    chip.reset();
    const ymu32 registers[14] = {
        0x1C, 0x01,  // A: period 284
        0x8E, 0x00,  // B: period 142
        0xE8, 0x03,  // C: period 1000
        12,          // noise period
        0x18,        // tones on A, B, C; noise on C
        15, 0x10, 11,  // A fixed, B on the envelope, C fixed
        200, 0,      // envelope period
        14,          // triangle
    };
    for (ymu32 reg = 0; reg < 14; ++reg) chip.writeRegister(reg, registers[reg]);
    if (scene == SPECIAL_VOICES) {
        chip.startSid(0, 1000, 15);
        chip.startSid(1, 600, 12);
        chip.startDigidrum(2, drumSample(), DRUM_BYTES, 11025);
        chip.startSyncBuzzer(220);
    }
}

// One frame of output; the drum starts over when it has run out, as a song
// would retrigger it, so every frame of the scene has all its voices.
inline void renderFrame(ChipEmulator& chip, Scene scene, ymsample* frame) {
    if (scene == SPECIAL_VOICES && !chip.specialVoices[2].drumOn)
        chip.startDigidrum(2, drumSample(), DRUM_BYTES, 11025);
    chip.renderSamples(frame, FRAME_SAMPLES);
}

}  // namespace chipbench

#endif
