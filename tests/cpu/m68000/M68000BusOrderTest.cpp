// The vectors' bus transactions, access by access: for each test of the
// chosen forms, every read and write must come in the vectors' order, at
// the same address, in the same function code and starting on the same
// cycle, since a device sees the cycle of each access. Accesses refused
// for an odd address never reach the bus and are not compared.
//
// CHIPTOON_M68000_TESTS      the folder of *.json.bin files (default ../shared/m68000-tests/v1)
// CHIPTOON_M68000_BUS_FORMS  only these forms, comma-separated (default: every form of the folder)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Disassembler.h"
#include "M68000.h"
#include "VectorFileReader.h"
#include "VectorForms.h"

namespace {

struct BusAccess {
  bool isWrite;
  ymu32 address;  // the word's address: a byte access is compared by its word
  FunctionCode space;
  ymu64 cycle;    // when the access starts, from the start of the instruction
  bool operator==(const BusAccess& other) const {
    return isWrite == other.isWrite && address == other.address && space == other.space && cycle == other.cycle;
  }
};

std::string describe(const std::vector<BusAccess>& accesses) {
  std::ostringstream text;
  for (const BusAccess& access : accesses) {
    char item[40];
    std::snprintf(item, sizeof item, " %c%06x/%d@%llu", access.isWrite ? 'w' : 'r', access.address,
                  int(access.space), static_cast<unsigned long long>(access.cycle));
    text << item;
  }
  return text.str();
}

struct TransactionVector {
  std::string name;
  ymu32 registers[19];  // d0-d7, a0-a6, usp, ssp, sr, pc
  ymu16 prefetch[2];
  std::vector<std::pair<ymu32, ymu16>> memory;
  std::vector<BusAccess> accesses;
};

// The initial state and the transactions of every test in a file, or an error.
std::string readTransactionVectors(const std::string& path, std::vector<TransactionVector>& vectors) {
  std::vector<unsigned char> bytes;
  if (!readVectorFile(path, bytes)) return "cannot open " + path;
  VectorFieldReader in{bytes, 0, false};
  if (in.u32() != VECTOR_FILE_MAGIC) return path + ": not a test-vector file";
  const ymu32 count = in.u32();
  for (ymu32 test = 0; test < count && !in.overrun; ++test) {
    const size_t testStart = in.position;
    const ymu32 testSize = in.u32();
    if (in.u32() != VECTOR_TEST_MAGIC || testSize < 8) return path + ": bad test block";
    TransactionVector vector;
    in.u32();  // name block size
    in.u32();  // name magic
    const ymu32 nameLength = in.u32();
    if (!in.has(nameLength)) break;
    vector.name.assign(reinterpret_cast<const char*>(&bytes[in.position]), nameLength);
    in.position += nameLength;
    const size_t initialStart = in.position;
    const ymu32 initialSize = in.u32();
    if (in.u32() != VECTOR_STATE_MAGIC || initialSize < 8) return path + ": bad state block in " + vector.name;
    for (ymu32& value : vector.registers) value = in.u32();
    vector.prefetch[0] = ymu16(in.u32());
    vector.prefetch[1] = ymu16(in.u32());
    const ymu32 words = in.u32();
    for (ymu32 i = 0; i < words && !in.overrun; ++i) {
      ymu32 address = in.u32();
      vector.memory.emplace_back(address, in.u16());
    }
    in.position = initialStart + initialSize;
    const size_t finalStart = in.position;
    const ymu32 finalSize = in.u32();  // the final state, not needed here
    if (finalSize < 8) return path + ": bad final state in " + vector.name;
    in.position = finalStart + finalSize;
    in.u32();                     // transactions block size
    if (in.u32() != VECTOR_TRANSACTIONS_MAGIC) return path + ": bad transactions block in " + vector.name;
    in.u32();  // the instruction's length
    const ymu32 transactions = in.u32();
    ymu64 clock = 0;
    for (ymu32 i = 0; i < transactions && !in.overrun; ++i) {
      const ymu8 kind = in.u8();
      const ymu32 cycles = in.u32();
      if (kind != 0) {
        const ymu32 space = in.u32(), address = in.u32();
        in.u32();  // data
        in.u32();  // UDS
        in.u32();  // LDS
        if (kind == 1 || kind == 2)
          vector.accesses.push_back({kind == 1, address & 0xfffffe, FunctionCode(space), clock});
      }
      clock += cycles;
    }
    in.position = testStart + testSize;
    if (in.overrun) return path + ": cut short in " + vector.name;
    vectors.push_back(std::move(vector));
  }
  return in.overrun ? path + ": cut short" : "";
}

// Memory of the test, every access logged with its start cycle.
struct LoggingBus {
  std::map<ymu32, ymu8> bytes;
  std::vector<BusAccess> log;
  ymu64 start;

  ymu8 peek(ymu32 address) {
    auto found = bytes.find(address & 0xffffff);
    return found == bytes.end() ? 0 : found->second;
  }
  void note(bool isWrite, ymu32 address, FunctionCode space, ymu64 cycle) {
    log.push_back({isWrite, address & 0xfffffe, space, cycle - start});
  }
  ymu16 readWord(ymu32 address, FunctionCode space, ymu64 cycle) {
    note(false, address, space, cycle);
    return ymu16(peek(address) << 8 | peek(address + 1));
  }
  ymu8 readByte(ymu32 address, FunctionCode space, ymu64 cycle) {
    note(false, address, space, cycle);
    return peek(address);
  }
  void writeWord(ymu32 address, ymu16 value, FunctionCode space, ymu64 cycle) {
    note(true, address, space, cycle);
    bytes[address & 0xffffff] = ymu8(value >> 8);
    bytes[(address + 1) & 0xffffff] = ymu8(value);
  }
  void writeByte(ymu32 address, ymu8 value, FunctionCode space, ymu64 cycle) {
    note(true, address, space, cycle);
    bytes[address & 0xffffff] = value;
  }
  bool busError() { return false; }
  int acknowledgeInterrupt(int, ymu64) { return -1; }
  void resetDevices() {}
};

std::vector<BusAccess> runAndLog(const TransactionVector& vector) {
  LoggingBus bus;
  for (const auto& word : vector.memory) {
    bus.bytes[word.first & 0xffffff] = ymu8(word.second >> 8);
    bus.bytes[(word.first + 1) & 0xffffff] = ymu8(word.second);
  }
  M68000 cpu;
  for (int i = 0; i < 8; ++i) cpu.d[i] = vector.registers[i];
  for (int i = 0; i < 7; ++i) cpu.a[i] = vector.registers[8 + i];
  cpu.usp = vector.registers[15];
  cpu.ssp = vector.registers[16];
  cpu.sr = ymu16(vector.registers[17]);
  cpu.a[7] = cpu.supervisor() ? cpu.ssp : cpu.usp;
  cpu.pc = vector.registers[18];
  cpu.ird = vector.prefetch[0];
  cpu.irc = vector.prefetch[1];
  bus.start = cpu.cycles;
  cpu.step(bus);
  return bus.log;
}

TEST(M68000BusOrder, EveryAccessInOrderAndOnItsCycle) {
  const VectorFolder vectorSource = vectorFolder();
  if (vectorSource.isDefault && !vectorSource.exists())
    GTEST_SKIP() << "the 68000 test vectors are not at " << vectorSource.path << " (set CHIPTOON_M68000_TESTS)";
  std::string folder = vectorSource.path;
  const char* formSetting = std::getenv("CHIPTOON_M68000_BUS_FORMS");
  std::vector<std::string> forms;
  if (formSetting && *formSetting) {
    std::stringstream list(formSetting);
    for (std::string form; std::getline(list, form, ',');)
      if (!form.empty()) forms.push_back(form);
  } else {
    forms = vectorFormsIn(folder);
    ASSERT_FALSE(forms.empty()) << "no *.json.bin vectors in " << folder << " (set CHIPTOON_M68000_TESTS)";
  }
  for (const std::string& form : forms) {
    std::vector<TransactionVector> vectors;
    std::string error = readTransactionVectors(folder + "/" + form + ".json.bin", vectors);
    if (!error.empty()) {
      ADD_FAILURE() << error;
      continue;
    }
    int mismatches = 0;
    for (const TransactionVector& vector : vectors) {
      std::vector<BusAccess> actual = runAndLog(vector);
      if (actual == vector.accesses) continue;
      if (mismatches++ < 3) {
        ymu16 words[2] = {vector.prefetch[0], vector.prefetch[1]};
        ADD_FAILURE() << vector.name << "  " << disassemble(words, 2, vector.registers[18] - 4)
                      << "\n  expected:" << describe(vector.accesses) << "\n  got:     " << describe(actual);
      }
    }
    std::printf("%-12s %5zu tests, %d with accesses out of order or off their cycle\n", form.c_str(), vectors.size(),
                mismatches);
    EXPECT_EQ(mismatches, 0) << form;
    EXPECT_EQ(vectors.size(), 2500u) << form;
  }
}

}  // namespace
