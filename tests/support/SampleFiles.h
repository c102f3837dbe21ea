// The folders of real files the tests read by path (never copied into the
// project): ../shared/sndh-sample and ../shared/ay-sample beside the source
// tree, or the folders that CHIPTOON_SNDH_SAMPLE_DIR and
// CHIPTOON_AY_SAMPLE_DIR name.
#ifndef CHIPTOON_TESTS_SAMPLEFILES_H
#define CHIPTOON_TESTS_SAMPLEFILES_H

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace samplefiles {

struct Sample {
    const char* environmentVariable;  // overrides the folder when set
    const char* folderName;           // under ../shared
    const char* extension;            // of the files taken, with its dot
};

const Sample SNDH = {"CHIPTOON_SNDH_SAMPLE_DIR", "sndh-sample", ".sndh"};
const Sample AY = {"CHIPTOON_AY_SAMPLE_DIR", "ay-sample", ".ay"};

inline std::string folder(const Sample& sample) {
    const char* override = getenv(sample.environmentVariable);
    if (override && *override) return override;
    return std::string(CHIPTOON_SOURCE_DIR) + "/../shared/" + sample.folderName;
}

// The full paths of the folder's files of the sample's extension, sorted;
// empty when the folder cannot be read.
inline std::vector<std::string> files(const Sample& sample) {
    std::vector<std::string> paths;
    const std::string dir = folder(sample);
    const std::string extension = sample.extension;
    DIR* listing = opendir(dir.c_str());
    if (!listing) return paths;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() > extension.size() &&
            name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
            paths.push_back(dir + "/" + name);
    }
    closedir(listing);
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace samplefiles

#endif
