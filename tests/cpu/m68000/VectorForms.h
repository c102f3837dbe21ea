// The instruction forms of a folder of 68000 test vectors: the names of its
// *.json.bin files, sorted, and where the folder is. Shared by the vector
// and bus-order tests.
#ifndef CHIPTOON_TESTS_VECTORFORMS_H
#define CHIPTOON_TESTS_VECTORFORMS_H

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

// The folder of the vectors: CHIPTOON_M68000_TESTS, else the shared facts
// beside the project. `isDefault` tells the tests whether a missing folder
// was asked for (a failure) or is the default one of a checkout without
// the shared facts (a skip, said loudly).
struct VectorFolder {
  std::string path;
  bool isDefault;
  bool exists() const {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  }
};

inline VectorFolder vectorFolder() {
  const char* setting = getenv("CHIPTOON_M68000_TESTS");
  if (setting && *setting) return VectorFolder{setting, false};
  return VectorFolder{CHIPTOON_SOURCE_DIR "/../shared/m68000-tests/v1", true};
}

inline std::vector<std::string> vectorFormsIn(const std::string& folder) {
  std::vector<std::string> forms;
  if (DIR* directory = opendir(folder.c_str())) {
    while (dirent* entry = readdir(directory)) {
      std::string file = entry->d_name;
      const std::string suffix = ".json.bin";
      if (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
        forms.push_back(file.substr(0, file.size() - suffix.size()));
    }
    closedir(directory);
  }
  std::sort(forms.begin(), forms.end());
  return forms;
}

#endif
