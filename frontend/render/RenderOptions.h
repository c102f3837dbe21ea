// Command line of chiptoon-render.
#ifndef CHIPTOON_RENDEROPTIONS_H
#define CHIPTOON_RENDEROPTIONS_H

#include <stdint.h>

struct RenderOptions {
    enum Action { Render, RenderToFolder, ShowInfo, TraceWrites, ShowHelp, ShowVersion, Refuse };

    Action action = Render;
    bool loop = false;
    // --info --json: one JSON object per song and line.
    bool json = false;
    // Output length asked with --seconds, in samples; 0 when not given.
    uint64_t samplesWanted = 0;
    // --track N: the track to play, from 1; 0 for the song's default track.
    int32_t track = 0;
    // --all-tracks (with --out-dir): every track of each song, as NAME-N.wav.
    bool allTracks = false;
    // --stereo: two channels, left and right interleaved.
    bool stereo = false;
    // --machine st|ste: the name songSetMachine takes; null for its default.
    const char* machine = nullptr;
    // --pan abc|acb|mono (with --stereo): the name songSetPanning takes; null for its default.
    const char* panning = nullptr;
    // The SONG operands (one for Render); "-" is standard input.
    char** songPaths = nullptr;
    int songCount = 0;
    // Null or "-": raw samples (or the traced writes) on standard output.
    const char* outPath = nullptr;
    // --out-dir DIR: where RenderToFolder puts its WAV files.
    const char* outDir = nullptr;
    // Why the command line was refused (action Refuse).
    const char* problem = nullptr;

    // Reads argv; any fault gives action Refuse with problem set.
    void parse(int argc, char** argv);
    bool writesToStandardOutput() const;
    // The channels of the samples written: 2 with --stereo, else 1.
    uint32_t channels() const { return stereo ? 2u : 1u; }
};

// The SONG operand that stands for standard input.
bool isStandardInput(const char* songPath);
// The path songLoadFile is given for a SONG operand.
const char* loadablePath(const char* songPath);

// Usage text, for standard output (--help) or standard error (refusals).
extern const char* const RENDER_USAGE;

#endif
