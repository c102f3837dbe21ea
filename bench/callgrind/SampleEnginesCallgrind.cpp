// Instruction counts of the two sample engines on the project's own songs,
// rendered in loop mode in the player's 4096-sample blocks.
//
// The tracker cases also print, on standard error, how many voices were
// active on average, so the count can be read per active voice:
//   tracker8        short waveform loops (a loop wrap every few dozen
//                   samples), about 5 of the 8 voices sounding;
//   tracker8-bench  instruments of tracker size, all 8 voices sounding.
// The cases ending in -portable run the same songs with the engines' AVX2
// passes turned off, as on a processor without them.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <variant>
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

enum class Passes { Best, Portable };

SongPlayer* loadLooping(const char* name, Passes passes = Passes::Best) {
    SongPlayer* song = new SongPlayer();
    song->setLoopMode(true);
    if (!song->loadFile(songPath(name).c_str())) {
        fprintf(stderr, "%s: %s\n", name, song->getLastError());
        exit(1);
    }
    if (passes == Passes::Portable) {
        if (TrackerMixer* tracker = std::get_if<TrackerMixer>(&song->engine)) tracker->passes = PassSet{InstructionSet::PORTABLE};
        if (DigiMixPlayer* digiMix = std::get_if<DigiMixPlayer>(&song->engine)) digiMix->passes = PassSet{InstructionSet::PORTABLE};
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
        for (yms32 v = 0; v < std::get<TrackerData>(song->song.payload).voiceCount; ++v) voiceSamples += mixer.voices[v].active ? 1 : 0;
    }
    delete song;
    return voiceSamples / samples;
}

void runTracker(const char* name, yms32 samples, Passes passes = Passes::Best) {
    SongPlayer* song = loadLooping(name, passes);
    renderMeasured(song, samples);
    delete song;
    fprintf(stderr, "active voices per sample: %.3f\n", averageActiveVoices(name, samples));
}

void runTracker8(yms32 samples) { runTracker("tracker8.ymt", samples); }
void runTracker8Bench(yms32 samples) { runTracker("tracker8-bench.ymt", samples); }
void runTracker8Portable(yms32 samples) { runTracker("tracker8.ymt", samples, Passes::Portable); }
void runTracker8BenchPortable(yms32 samples) { runTracker("tracker8-bench.ymt", samples, Passes::Portable); }

void runDigiMix(yms32 samples, Passes passes) {
    SongPlayer* song = loadLooping("digimix.mix", passes);
    renderMeasured(song, samples);
    delete song;
}
void runDigiMixBest(yms32 samples) { runDigiMix(samples, Passes::Best); }
void runDigiMixPortable(yms32 samples) { runDigiMix(samples, Passes::Portable); }

const CallgrindCase tracker8("tracker8", runTracker8);
const CallgrindCase tracker8Bench("tracker8-bench", runTracker8Bench);
const CallgrindCase digiMix("digimix", runDigiMixBest);
const CallgrindCase tracker8Portable("tracker8-portable", runTracker8Portable);
const CallgrindCase tracker8BenchPortable("tracker8-bench-portable", runTracker8BenchPortable);
const CallgrindCase digiMixPortable("digimix-portable", runDigiMixPortable);

}  // namespace
