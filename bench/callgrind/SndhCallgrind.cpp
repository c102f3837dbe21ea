// Instruction counts of the SNDH engine on two files of the SNDH sample
// (../shared/sndh-sample, or CHIPTOON_SNDH_SAMPLE_DIR; read by path), each
// from the start of INIT, in loop mode, in the player's 4096-sample blocks:
//   sndh-plain-50hz     c75d1681... (flags "y", TC50): PLAY writes the chip
//                       50 times a second and nothing else runs; the median
//                       speed of the sample's plain 50 Hz tunes;
//   sndh-timer-effect   52870d50... "Digitronic" (flags "ay", TC200): its
//                       own Timer A handler writes two volume registers
//                       about 8,000 times a second each, the sample's most
//                       demanding timer effect.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "CallgrindCase.h"
#include "SongPlayer.h"

namespace {

const yms32 BLOCK_SAMPLES = 4096;

std::string samplePath(const char* name) {
    const char* override = getenv("CHIPTOON_SNDH_SAMPLE_DIR");
    if (override && *override) return std::string(override) + "/" + name;
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../../../shared/sndh-sample/" + name;
}

void renderFile(const char* name, yms32 samples) {
    SongPlayer* song = new SongPlayer();
    song->setLoopMode(true);
    if (!song->loadFile(samplePath(name).c_str())) {
        fprintf(stderr, "%s: %s\n", name, song->getLastError());
        exit(1);
    }
    std::vector<ymsample> block(BLOCK_SAMPLES);
    beginMeasure();
    for (yms32 left = samples; left > 0; left -= BLOCK_SAMPLES) {
        song->render(block.data(), left < BLOCK_SAMPLES ? left : BLOCK_SAMPLES);
    }
    endMeasure();
    if (song->ended) {
        fprintf(stderr, "%s ended: %s\n", name, song->getLastError());
        exit(1);
    }
    delete song;
}

void runPlain(yms32 samples) { renderFile("c75d1681f0d25819a44c6aaa7b5fa798590348a7.sndh", samples); }
void runTimerEffect(yms32 samples) { renderFile("52870d506b56d4eac64114c47a8cb8627f806650.sndh", samples); }

const CallgrindCase plain("sndh-plain-50hz", runPlain);
const CallgrindCase timerEffect("sndh-timer-effect", runTimerEffect);

}  // namespace
