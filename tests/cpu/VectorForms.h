// The instruction forms of a folder of 68000 test vectors: the names of its
// *.json.bin files, sorted. Shared by the vector and bus-order tests.
#ifndef CHIPTOON_TESTS_VECTORFORMS_H
#define CHIPTOON_TESTS_VECTORFORMS_H

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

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
