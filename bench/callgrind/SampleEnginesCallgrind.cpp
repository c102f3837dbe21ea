// Instruction counts of the two sample engines on the project's own songs,
// rendered in loop mode in the player's 4096-sample blocks.
//
// The tracker cases also print, on standard error, how many voices were
// active on average, so the count can be read per active voice:
//   tracker8        short waveform loops (a loop wrap every few dozen
//                   samples), about 5 of the 8 voices sounding;
//   tracker8-bench  instruments of tracker size, all 8 voices sounding.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "CallgrindCase.h"
#include "SongPlayer.h"

namespace {

const yms32 BLOCK_SAMPLES = 4096;
const yms32 PROBE_SAMPLES = 1;

std::string songPath(const char* name) {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../../songs/samples/" + name;
}

SongPlayer* loadLooping(const char* name) {
    SongPlayer* song = new SongPlayer();
    song->setLoopMode(true);
    if (!song->loadFile(songPath(name).c_str())) {
        fprintf(stderr, "%s: %s\n", name, song->getLastError());
        exit(1);
    }
    return song;
}

void renderMeasured(SongPlayer* song, yms32 samples) {
    std::vector<ymsample> block(BLOCK_SAMPLES);
    beginMeasure();
    for (yms32 left = samples; left > 0; left -= BLOCK_SAMPLES) {
        song->render(block.data(), left < BLOCK_SAMPLES ? left : BLOCK_SAMPLES);
    }
    endMeasure();
}

// Voices mixed per output sample, probed one sample at a time on a second
// copy of the song (outside the measured span).
double averageActiveVoices(const char* name, yms32 samples) {
    SongPlayer* song = loadLooping(name);
    ymsample sample;
    double voiceSamples = 0;
    for (yms32 k = 0; k < samples; ++k) {
        song->render(&sample, PROBE_SAMPLES);
        const TrackerMixer& mixer = std::get<TrackerMixer>(song->engine);
        for (yms32 v = 0; v < song->song.voiceCount; ++v) voiceSamples += mixer.voices[v].active ? 1 : 0;
    }
    delete song;
    return voiceSamples / samples;
}

void runTracker(const char* name, yms32 samples) {
    SongPlayer* song = loadLooping(name);
    renderMeasured(song, samples);
    delete song;
    fprintf(stderr, "active voices per sample: %.3f\n", averageActiveVoices(name, samples));
}

void runTracker8(yms32 samples) { runTracker("tracker8.ymt", samples); }
void runTracker8Bench(yms32 samples) { runTracker("tracker8-bench.ymt", samples); }

void runDigiMix(yms32 samples) {
    SongPlayer* song = loadLooping("digimix.mix");
    renderMeasured(song, samples);
    delete song;
}

const CallgrindCase tracker8("tracker8", runTracker8);
const CallgrindCase tracker8Bench("tracker8-bench", runTracker8Bench);
const CallgrindCase digiMix("digimix", runDigiMix);

}  // namespace
