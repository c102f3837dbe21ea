// The folder of real SNDH files the tests read by path (never copied into
// the project): ../shared/sndh-sample beside the source tree, or the folder
// that CHIPTOON_SNDH_SAMPLE_DIR names.
#ifndef CHIPTOON_TESTS_SNDHSAMPLE_H
#define CHIPTOON_TESTS_SNDHSAMPLE_H

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sndhsample {

inline std::string folder() {
    const char* override = getenv("CHIPTOON_SNDH_SAMPLE_DIR");
    if (override && *override) return override;
    return std::string(CHIPTOON_SOURCE_DIR) + "/../shared/sndh-sample";
}

// The full paths of the folder's *.sndh files, sorted; empty when the
// folder cannot be read.
inline std::vector<std::string> files() {
    std::vector<std::string> paths;
    const std::string dir = folder();
    DIR* listing = opendir(dir.c_str());
    if (!listing) return paths;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sndh") == 0) paths.push_back(dir + "/" + name);
    }
    closedir(listing);
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace sndhsample

#endif
