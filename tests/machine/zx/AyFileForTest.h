// Just enough of an .ay file (AY.md 1) to run its songs in the machine
// tests: the song table, each song's registers, points and blocks, cut at
// 64 KiB and at the file's end. The real decoder, with every rule of
// AY.md 1.5 and the texts, lives in loader/; this one only feeds tests.
#ifndef CHIPTOON_TESTS_AYFILEFORTEST_H
#define CHIPTOON_TESTS_AYFILEFORTEST_H

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AyProgram.h"

struct AyFileForTest {
  std::vector<ymu8> bytes;
  std::vector<AyMemoryBlock> blocks;

  bool load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bytes.size() >= 20 && std::string(bytes.begin(), bytes.begin() + 8) == "ZXAYEMUL";
  }
  int songCount() const { return bytes[16] + 1; }
  // Song `index` as a program, or false when its records lie outside the file.
  bool song(int index, AyProgram& program) {
    long table, data, points, list;
    if (!target(18, table) || !inside(table + 4 * index, 4) || !target(table + 4 * index + 2, data) || !inside(data, 14))
      return false;
    if (!target(data + 10, points) || !inside(points, 6) || !target(data + 12, list)) return false;
    blocks.clear();
    for (long entry = list; inside(entry, 6) && word(entry) != 0; entry += 6) {
      long start;
      if (!target(entry + 4, start) || start >= long(bytes.size())) continue;
      ymu32 length = word(entry + 2);
      if (start + long(length) > long(bytes.size())) length = ymu32(bytes.size() - start);
      blocks.push_back({ymu16(word(entry)), bytes.data() + start, length});
    }
    program = AyProgram{AyMachineType::Spectrum128, blocks.data(), ymu32(blocks.size()), ymu16(word(points)),
                        ymu16(word(points + 2)), ymu16(word(points + 4)), bytes[data + 8], bytes[data + 9]};
    return true;
  }

private:
  bool inside(long offset, long size) const { return offset >= 0 && offset + size <= long(bytes.size()); }
  ymu32 word(long offset) const { return ymu32(bytes[offset] << 8 | bytes[offset + 1]); }
  // A pointer relative to its own field; read unsigned when the signed target is outside (AY.md 1.5).
  bool target(long field, long& to) const {
    if (!inside(field, 2)) return false;
    const ymu32 value = word(field);
    to = field + long(yms16(value));
    if (!inside(to, 1)) to = field + long(value);
    return inside(to, 1);
  }
};

#endif
