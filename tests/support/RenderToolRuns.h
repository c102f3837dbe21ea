// Runs of the real chiptoon-render binary and of shell lines, for the
// renderer's end-to-end tests.
#ifndef CHIPTOON_RENDERTOOLRUNS_H
#define CHIPTOON_RENDERTOOLRUNS_H

#include <string>
#include <vector>

#include "EndToEndHarness.h"

namespace e2e {

inline ProcessResult render(const std::vector<std::string>& arguments, const RunOptions& options = {}) {
    std::vector<std::string> argv = {CHIPTOON_RENDER_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(argv, options);
}

inline ProcessResult shell(const std::string& command) { return runProgram({"/bin/sh", "-c", command}); }

}  // namespace e2e

#endif
