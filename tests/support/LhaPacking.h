// Packs files into an LHA archive with jlha at test time. jlha is called by
// that name: on Debian the bare `lha` may point at lhasa, which only reads.
#ifndef CHIPTOON_TESTS_LHAPACKING_H
#define CHIPTOON_TESTS_LHAPACKING_H

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "TestSongs.h"

namespace testsongs {

inline bool jlhaInstalled() { return system("command -v jlha >/dev/null 2>&1") == 0; }

// Writes the files into a private directory and packs them, in order, with
// `jlha OPTIONS`; empty when jlha fails.
inline Bytes packWithJlha(const char* options, const std::vector<std::pair<std::string, Bytes>>& files) {
    char dir[] = "/tmp/chiptoon-lha-XXXXXX";
    if (!mkdtemp(dir)) return Bytes();
    std::string names;
    bool written = true;
    for (const auto& file : files) {
        FILE* out = fopen((std::string(dir) + "/" + file.first).c_str(), "wb");
        if (!out) {
            written = false;
            break;
        }
        written = file.second.empty() ||
                  fwrite(file.second.data(), 1, file.second.size(), out) == file.second.size();
        written = fclose(out) == 0 && written;
        names += " " + file.first;
    }
    const std::string command =
        std::string("cd ") + dir + " && jlha " + options + " archive.lha" + names + " >/dev/null 2>&1";
    Bytes archive;
    if (written && system(command.c_str()) == 0) archive = readFile(std::string(dir) + "/archive.lha");
    if (system((std::string("rm -rf ") + dir).c_str()) != 0) archive.clear();
    return archive;
}

}  // namespace testsongs

#endif
