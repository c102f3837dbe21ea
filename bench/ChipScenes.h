// The chip workloads measured by chiptoon_bench and chiptoon_callgrind, so
// that both figures come from the same register settings.
#ifndef CHIPTOON_BENCH_CHIPSCENES_H
#define CHIPTOON_BENCH_CHIPSCENES_H

#include <algorithm>

#include "ChipEmulator.h"

namespace chipbench {

const yms32 OUTPUT_RATE = 44100;
const yms32 FRAME_SAMPLES = OUTPUT_RATE / 50;  // the song object renders frame by frame
const ymu32 DRUM_BYTES = 4000;
const yms32 TIMED_WRITES = 200;  // per frame, as replay code driven by a timer might write

enum Scene {
    THREE_TONES,     // three tones, noise on one channel, the envelope on another
    SPECIAL_VOICES,  // the same with SID voices on A and B, a digidrum on C, the sync buzzer
    TIMED_WRITES_SCENE,  // three tones, with 200 register writes at random offsets in every frame
};

// The writes of a TIMED_WRITES_SCENE frame, in offset order: nine in ten
// set a volume (A and C fixed, B fixed or on the envelope), the rest a
// tone's fine period.
struct FrameWrites {
    RegisterWrite writes[TIMED_WRITES];
    FrameWrites() {
        ymu64 state = 0x9E3779B97F4A7C15ull;
        auto next = [&state]() {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return static_cast<ymu32>(state >> 16);
        };
        for (RegisterWrite& write : writes) {
            write.sampleOffset = static_cast<yms32>(next() % FRAME_SAMPLES);
            ymu32 kind = next() % 10;
            if (kind == 9) {
                write.reg = static_cast<ymu8>(2 * (next() % 3));
                write.value = static_cast<ymu8>(0x40 + next() % 0x80);
            } else {
                write.reg = static_cast<ymu8>(8 + kind % 3);
                write.value = static_cast<ymu8>(write.reg == 9 && next() % 2 ? 0x10 : next() % 16);
            }
        }
        std::sort(writes, writes + TIMED_WRITES,
                  [](const RegisterWrite& a, const RegisterWrite& b) { return a.sampleOffset < b.sampleOffset; });
    }
};

inline const RegisterWrite* frameWrites() {
    static const FrameWrites frame;
    return frame.writes;
}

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
    if (scene == TIMED_WRITES_SCENE)
        chip.renderSamples(frame, FRAME_SAMPLES, frameWrites(), TIMED_WRITES);
    else
        chip.renderSamples(frame, FRAME_SAMPLES);
}

}  // namespace chipbench

#endif
