// Reading a *.json.bin file of 68000 test vectors: the whole file into
// memory, then its little-endian fields with a bounds check. The vector
// and bus-order tests each take what they compare from the same blocks.
#ifndef CHIPTOON_TESTS_VECTORFILEREADER_H
#define CHIPTOON_TESTS_VECTORFILEREADER_H

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ymTypes.h"

// The magic words that open the file and each of its blocks.
enum : ymu32 {
  VECTOR_FILE_MAGIC = 0x1A3F5D71,
  VECTOR_TEST_MAGIC = 0xABC12367,
  VECTOR_NAME_MAGIC = 0x89ABCDEF,
  VECTOR_STATE_MAGIC = 0x01234567,
  VECTOR_TRANSACTIONS_MAGIC = 0x456789AB,
};

// The file's bytes; false when it cannot be opened.
inline bool readVectorFile(const std::string& path, std::vector<unsigned char>& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

// Little-endian fields; the first overrun is remembered, and every read
// after it gives 0 instead of reading past the end.
struct VectorFieldReader {
  const std::vector<unsigned char>& bytes;
  size_t position;
  bool overrun;
  bool has(size_t count) {
    if (position + count > bytes.size()) overrun = true;
    return !overrun;
  }
  ymu32 u32() {
    if (!has(4)) return 0;
    ymu32 value = ymu32(bytes[position]) | ymu32(bytes[position + 1]) << 8 | ymu32(bytes[position + 2]) << 16 |
                  ymu32(bytes[position + 3]) << 24;
    position += 4;
    return value;
  }
  ymu16 u16() {
    if (!has(2)) return 0;
    ymu16 value = ymu16(bytes[position] | bytes[position + 1] << 8);
    position += 2;
    return value;
  }
  ymu8 u8() { return has(1) ? bytes[position++] : 0; }
};

#endif
