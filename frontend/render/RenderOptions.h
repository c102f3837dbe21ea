// Command line of chiptoon-render.
#ifndef CHIPTOON_RENDEROPTIONS_H
#define CHIPTOON_RENDEROPTIONS_H

#include <stdint.h>

struct RenderOptions {
    enum Action { Render, ShowInfo, ShowHelp, ShowVersion, Refuse };

    Action action = Render;
    bool loop = false;
    // Output length asked with --seconds, in samples; 0 when not given.
    uint64_t samplesWanted = 0;
    const char* songPath = nullptr;
    // Null or "-": raw samples on standard output.
    const char* outPath = nullptr;
    // Why the command line was refused (action Refuse).
    const char* problem = nullptr;

    // Reads argv; any fault gives action Refuse with problem set.
    void parse(int argc, char** argv);
    bool writesToStandardOutput() const;
};

// Usage text, for standard output (--help) or standard error (refusals).
extern const char* const RENDER_USAGE;

#endif
