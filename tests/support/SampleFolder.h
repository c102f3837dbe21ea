// A folder of real songs that the tests and benchmarks read by path (never
// copied into the project): ../shared/<name> beside the project, or where an
// environment variable points.
#pragma once

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

struct SampleFolder {
    std::string path;

    // The variable's value when set and not empty, else ../shared/<sharedName>
    // beside the project (this file is two folders below its root).
    static SampleFolder locate(const char* overrideVariable, const char* sharedName) {
        const char* override = getenv(overrideVariable);
        if (override && *override) return {override};
        const std::string here = __FILE__;
        return {here.substr(0, here.rfind('/')) + "/../../../shared/" + sharedName};
    }
    static SampleFolder sndh() { return locate("CHIPTOON_SNDH_SAMPLE_DIR", "sndh-sample"); }
    static SampleFolder ay() { return locate("CHIPTOON_AY_SAMPLE_DIR", "ay-sample"); }

    // The names (not paths) of the files ending in the extension, sorted so
    // that every run plays them in the same order; none when unreadable.
    std::vector<std::string> files(const std::string& extension) const {
        std::vector<std::string> names;
        DIR* dir = opendir(path.c_str());
        if (!dir) return names;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > extension.size() &&
                name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
                names.push_back(name);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }

    // The same files as full paths.
    std::vector<std::string> paths(const std::string& extension) const {
        std::vector<std::string> full;
        for (const std::string& name : files(extension)) full.push_back(path + "/" + name);
        return full;
    }
};
