// An AyProgram built from blocks of hand-assembled bytes, which it owns,
// for the .ay machines' tests.
#ifndef CHIPTOON_TESTS_AYTESTPROGRAM_H
#define CHIPTOON_TESTS_AYTESTPROGRAM_H

#include <initializer_list>
#include <vector>

#include "AyProgram.h"

struct AyTestProgram {
  std::vector<std::vector<ymu8>> bytes;
  std::vector<AyMemoryBlock> blocks;
  AyProgram program;

  AyTestProgram(ymu16 init, ymu16 interrupt, ymu16 stack = 0, ymu8 hiReg = 0, ymu8 loReg = 0)
      : program{AyMachineType::Spectrum128, nullptr, 0, stack, init, interrupt, hiReg, loReg} {}
  AyTestProgram& block(ymu16 address, std::initializer_list<int> code) {
    std::vector<ymu8> data;
    for (int byte : code) data.push_back(ymu8(byte));
    return block(address, data);
  }
  AyTestProgram& block(ymu16 address, const std::vector<ymu8>& data) {
    addresses.push_back(address);
    bytes.push_back(data);
    // The views point into `bytes`, whose elements may have moved: rebuild them all.
    blocks.clear();
    for (size_t n = 0; n < bytes.size(); ++n) blocks.push_back({addresses[n], bytes[n].data(), ymu32(bytes[n].size())});
    program.blocks = blocks.data();
    program.blockCount = ymu32(blocks.size());
    return *this;
  }
  const AyProgram& get() const { return program; }

private:
  std::vector<ymu16> addresses;
};

#endif
