// chiptoon_callgrind CASE SAMPLES: runs one registered case for SAMPLES
// output samples (meant to run under callgrind); --list names the cases.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <valgrind/callgrind.h>

#include "CallgrindCase.h"

namespace {

// A static inside a function is ready whichever file's cases are constructed first; the returned
// reference lets the constructor replace the head.
const CallgrindCase*& firstCase() {
    static const CallgrindCase* first = nullptr;
    return first;
}

}  // namespace

// next takes the old head before the body overwrites it, so the list runs from the newest case to
// the oldest.
CallgrindCase::CallgrindCase(const char* caseName, void (*caseRun)(yms32)) : name(caseName), run(caseRun), next(firstCase()) {
    firstCase() = this;
}

// Both functions flip the same switch, so they must be called in pairs, starting with collection
// off.
void beginMeasure() { CALLGRIND_TOGGLE_COLLECT; }
void endMeasure() { CALLGRIND_TOGGLE_COLLECT; }

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        for (const CallgrindCase* c = firstCase(); c; c = c->next) printf("%s\n", c->name);
        return 0;
    }
    // A wrong argument count or a non-number gives 0 and ends in the usage message.
    long samples = argc == 3 ? strtol(argv[2], nullptr, 10) : 0;
    if (samples <= 0 || samples > 0x7FFFFFFF) {
        fprintf(stderr, "usage: %s CASE SAMPLES | --list\n", argv[0]);
        return 2;
    }
    for (const CallgrindCase* c = firstCase(); c; c = c->next) {
        if (strcmp(c->name, argv[1]) == 0) {
            c->run(static_cast<yms32>(samples));
            return 0;
        }
    }
    fprintf(stderr, "%s: no case named %s\n", argv[0], argv[1]);
    return 2;
}
