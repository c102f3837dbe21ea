/*
 * Registers three chip scenes as callgrind cases that share one runner, which sets up the chip
 * before counting starts and measures only the rendering.
 */
#include "CallgrindCase.h"
#include "ChipScenes.h"

namespace {

// Frame by frame, as the song object renders.
void runScene(chipbench::Scene scene, yms32 samples) {
    ChipEmulator chip(2000000, 1, chipbench::OUTPUT_RATE);
    chipbench::setUp(chip, scene);
    static ymsample frame[chipbench::FRAME_SAMPLES];
    yms32 frames = samples / chipbench::FRAME_SAMPLES;
    beginMeasure();
    for (yms32 i = 0; i < frames; ++i) chipbench::renderFrame(chip, scene, frame);
    // The remainder is rendered plainly, without timed writes or a drum restart: 2000 samples make
    // two frames of 882 and a tail of 236.
    chip.renderSamples(frame, samples % chipbench::FRAME_SAMPLES);
    endMeasure();
}

void runThreeTones(yms32 samples) { runScene(chipbench::THREE_TONES, samples); }
void runSpecialVoices(yms32 samples) { runScene(chipbench::SPECIAL_VOICES, samples); }
void runTimedWrites(yms32 samples) { runScene(chipbench::TIMED_WRITES_SCENE, samples); }

const CallgrindCase threeTones("chip-three-tones", runThreeTones);
const CallgrindCase specialVoices("chip-special-voices", runSpecialVoices);
const CallgrindCase timedWrites("chip-timed-writes", runTimedWrites);

}  // namespace
