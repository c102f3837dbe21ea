// Runs the public single-instruction vectors of the 68000: for each one,
// the state before, one step(), then every register, SR, pc, the prefetch
// queue, the listed memory and the cycle count against the state after.
//
// CHIPTOON_M68000_TESTS      the folder of *.json.bin files (default ../shared/m68000-tests/v1)
// CHIPTOON_M68000_FORMS      only these forms, comma-separated (e.g. ADD.w,MOVE.l)
// CHIPTOON_M68000_FAILURES   how many failures to print per form (default 3)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "M68000.h"
#include "VectorFileReader.h"
#include "VectorForms.h"
#include "Disassembler.h"

namespace {

// One side of a test, before or after the step. Each memory entry is an address with a 16-bit
// word, which runVector splits into two bytes, the high one at the lower address.
struct VectorState {
  // There is no a7 here: both stack pointers are stored, and runVector picks the active one by the
  // CPU's mode. The a registers therefore start at index 8 and end at 14.
  ymu32 registers[19];  // d0-d7, a0-a6, usp, ssp, sr, pc
  ymu32 prefetch[2];
  std::vector<std::pair<ymu32, ymu16>> memory;
};

struct Vector {
  std::string name;
  VectorState initial, final;
  ymu32 length;
};

const char* const registerNames[19] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "a0", "a1",
                                       "a2", "a3", "a4", "a5", "a6", "usp", "ssp", "sr", "pc"};
// These index VectorState::registers, registerNames and runVector's `actual` alike, so all of them
// must keep the same order.
enum : int { UspIndex = 15, SspIndex = 16, SrIndex = 17, PcIndex = 18 };

// Reads one state block and leaves the reader at the block's end. False means a wrong magic word,
// more than 65536 memory entries, or a read past the end of the file.
bool readState(VectorFieldReader& in, VectorState& state) {
  size_t start = in.position;
  ymu32 size = in.u32();
  if (in.u32() != VECTOR_STATE_MAGIC) return false;
  for (ymu32& value : state.registers) value = in.u32();
  for (ymu32& value : state.prefetch) value = in.u32();
  ymu32 count = in.u32();
  if (count > 1u << 16) return false;
  for (ymu32 i = 0; i < count && !in.overrun; ++i) {
    // The address is read in a statement of its own because C++ does not fix the order in which
    // call arguments are evaluated; with both reads inside the call, the fields could come out
    // swapped.
    ymu32 address = in.u32();
    state.memory.emplace_back(address, in.u16());
  }
  // The size counts from the block's own size field, so this lands on the next block even if this
  // one holds fields not read here.
  in.position = start + size;
  return !in.overrun;
}

// The vectors of one file, or an error message.
std::string readVectors(const std::string& path, std::vector<Vector>& vectors) {
  std::vector<unsigned char> bytes;
  if (!readVectorFile(path, bytes)) return "cannot open " + path;
  // The reader keeps a reference to `bytes`, so the vector must outlive it and must not be resized
  // meanwhile.
  VectorFieldReader in{bytes, 0, false};
  if (in.u32() != VECTOR_FILE_MAGIC) return path + ": not a test-vector file (bad magic)";
  ymu32 count = in.u32();
  for (ymu32 i = 0; i < count; ++i) {
    size_t start = in.position;
    ymu32 size = in.u32();
    // A block's size includes its size and magic words, 8 bytes together, so a smaller one is
    // malformed. When the count promises more tests than the file holds, reads past the end give
    // 0, the magic check fails here, and the loop ends.
    if (in.u32() != VECTOR_TEST_MAGIC || size < 8) return path + ": bad test block at test " + std::to_string(i);
    Vector vector;
    in.u32();  // the name block's size
    if (in.u32() != VECTOR_NAME_MAGIC) return path + ": bad name block at test " + std::to_string(i);
    ymu32 nameLength = in.u32();
    // The name is copied straight from `bytes`, not through the reader's checked fields, so its
    // length needs a check of its own.
    if (in.position + nameLength > bytes.size()) return path + ": name past the end";
    vector.name.assign(reinterpret_cast<const char*>(&bytes[in.position]), nameLength);
    in.position += nameLength;
    if (!readState(in, vector.initial) || !readState(in, vector.final))
      return path + ": bad state block in " + vector.name;
    in.u32();  // the transactions block's size
    if (in.u32() != VECTOR_TRANSACTIONS_MAGIC) return path + ": bad transactions block in " + vector.name;
    vector.length = in.u32();
    // Of the transactions block only the leading cycle count is used; the jump to the end of the
    // test block passes over the rest.
    in.position = start + size;
    // The reader notices only reads past the end, so a size that jumps beyond the file needs the
    // second test. A position equal to the file's size is right after the last test.
    if (in.overrun || in.position > bytes.size()) return path + ": cut short in " + vector.name;
    vectors.push_back(std::move(vector));
  }
  return "";
}

// Sparse memory: only the bytes the vector lists; others read as 0.
struct VectorBus {
  std::vector<std::pair<ymu32, ymu8>> bytes;
  // The address of each byte the CPU writes, in order and with repeats. poke() does not add to it,
  // so loading the initial state leaves it empty.
  std::vector<ymu32> written;

  // A linear search. The pointer it returns holds only until poke() appends an entry, which may
  // move the vector's storage.
  ymu8* find(ymu32 address) {
    for (auto& entry : bytes)
      if (entry.first == address) return &entry.second;
    return nullptr;
  }
  ymu8 peek(ymu32 address) {
    ymu8* byte = find(address & 0xffffff);
    return byte ? *byte : 0;
  }
  // An address not yet present is added, so a later read sees what the CPU wrote even where the
  // vector listed nothing.
  void poke(ymu32 address, ymu8 value) {
    address &= 0xffffff;
    if (ymu8* byte = find(address))
      *byte = value;
    else
      bytes.emplace_back(address, value);
  }
  // Big-endian, as on the 68000. peek() masks to 24 bits, so the second byte of a word at ffffffh
  // would come from address 0.
  ymu16 readWord(ymu32 address, FunctionCode, ymu64) { return ymu16(peek(address) << 8 | peek(address + 1)); }
  ymu8 readByte(ymu32 address, FunctionCode, ymu64) { return peek(address); }
  // Goes through writeByte() so that both bytes are recorded in `written`. The function code and
  // time passed on are mere fillers, which writeByte() ignores.
  void writeWord(ymu32 address, ymu16 value, FunctionCode, ymu64) {
    writeByte(address, ymu8(value >> 8), FunctionCode::UserData, 0);
    writeByte(address + 1, ymu8(value), FunctionCode::UserData, 0);
  }
  void writeByte(ymu32 address, ymu8 value, FunctionCode, ymu64) {
    poke(address, value);
    written.push_back(address & 0xffffff);
  }
  bool busError() { return false; }
  int acknowledgeInterrupt(int, ymu64) { return -1; }
  void resetDevices() {}
};

std::string hex(ymu32 value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// The pc of a vector is past the two prefetched words: with pc = 1004h the opcode is at 1000h,
// words 0 and 1 come from the prefetch queue, and words 2 to 4 from memory at 1004h, 1006h and
// 1008h. A word the vector does not list stays 0.
std::string instructionText(const Vector& vector) {
  ymu16 words[5] = {ymu16(vector.initial.prefetch[0]), ymu16(vector.initial.prefetch[1])};
  ymu32 pc = vector.initial.registers[PcIndex];
  for (int i = 2; i < 5; ++i) {
    words[i] = 0;
    for (const auto& entry : vector.initial.memory)
      if (entry.first == ((pc + 2 * ymu32(i - 2)) & 0xffffff)) words[i] = entry.second;
  }
  return disassemble(words, 5, pc - 4);
}

struct Outcome {
  bool stateMatches;
  bool cyclesMatch;
  std::string differences;  // field by field, for the failure report
};

// The same memory on a bus that declares it never refuses an access, so
// that the core compiles without its tests for refusals: every vector
// (none of which has a bus error) must give the same state and cycles.
struct NeverRefusingVectorBus : VectorBus {
  static constexpr bool mayRefuse = false;
};

template <class Bus> Outcome runVector(const Vector& vector, Bus& bus) {
  const VectorState& in = vector.initial;
  // The bus is shared by all the vectors of a run, so what the last one left must go first.
  bus.bytes.clear();
  bus.written.clear();
  for (const auto& entry : in.memory) {
    bus.poke(entry.first, ymu8(entry.second >> 8));
    bus.poke(entry.first + 1, ymu8(entry.second));
  }
  M68000 cpu;
  for (int i = 0; i < 8; ++i) cpu.d[i] = in.registers[i];
  for (int i = 0; i < 7; ++i) cpu.a[i] = in.registers[8 + i];
  cpu.sr = ymu16(in.registers[SrIndex]);
  cpu.usp = in.registers[UspIndex];
  cpu.ssp = in.registers[SspIndex];
  // a[7] is the stack pointer of the current mode. The status register holds the supervisor bit,
  // so sr must be loaded before this line.
  cpu.a[7] = cpu.supervisor() ? cpu.ssp : cpu.usp;
  cpu.pc = in.registers[PcIndex];
  cpu.ird = ymu16(in.prefetch[0]);
  cpu.irc = ymu16(in.prefetch[1]);
  cpu.step(bus);

  const VectorState& out = vector.final;
  ymu32 actual[19];
  for (int i = 0; i < 8; ++i) actual[i] = cpu.d[i];
  for (int i = 0; i < 7; ++i) actual[8 + i] = cpu.a[i];
  // The step may have changed the mode, as an exception does, so the mode after it decides which
  // pointer is in a[7] and which in its saved copy.
  actual[UspIndex] = cpu.supervisor() ? cpu.usp : cpu.a[7];
  actual[SspIndex] = cpu.supervisor() ? cpu.a[7] : cpu.ssp;
  actual[SrIndex] = cpu.sr;
  actual[PcIndex] = cpu.pc;
  std::ostringstream differences;
  for (int i = 0; i < 19; ++i)
    if (actual[i] != out.registers[i])
      differences << "    " << registerNames[i] << ": expected " << hex(out.registers[i]) << ", got "
                  << hex(actual[i]) << "\n";
  const ymu32 queue[2] = {cpu.ird, cpu.irc};
  for (int i = 0; i < 2; ++i)
    if (queue[i] != (out.prefetch[i] & 0xffff))
      differences << "    prefetch[" << i << "]: expected " << hex(out.prefetch[i] & 0xffff) << ", got "
                  << hex(queue[i]) << "\n";
  // Every byte the final state accounts for, two for each word entry.
  std::set<ymu32> listed;
  for (const auto& entry : out.memory) {
    ymu32 address = entry.first & 0xffffff;
    listed.insert(address);
    listed.insert(address + 1);
    ymu16 word = ymu16(bus.peek(address) << 8 | bus.peek(address + 1));
    if (word != entry.second)
      differences << "    memory " << hex(address) << ": expected " << hex(entry.second) << ", got " << hex(word)
                  << "\n";
  }
  // A write outside the listed bytes is a difference even if it stored the value already there.
  // Only the first is reported.
  for (ymu32 address : bus.written)
    if (!listed.count(address)) {
      differences << "    memory " << hex(address) << ": written, but the final state does not list it\n";
      break;
    }
  Outcome outcome;
  outcome.differences = differences.str();
  // Must be taken before the cycle line is appended below, or a wrong cycle count would pass for a
  // wrong state.
  outcome.stateMatches = outcome.differences.empty();
  outcome.cyclesMatch = cpu.cycles == vector.length;
  if (!outcome.cyclesMatch)
    outcome.differences += "    cycles: expected " + std::to_string(vector.length) + ", got " +
                           std::to_string(cpu.cycles) + "\n";
  return outcome;
}

// A variable set to an empty string counts as not set.
std::string environment(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

// The set's own notes doubt the cycle counts of these forms.
bool cyclesDoubted(const std::string& form) { return form == "TAS" || form == "TRAPV"; }

template <class Bus> void runEveryForm(const char* busName) {
  const VectorFolder vectorSource = vectorFolder();
  // Only a missing default folder skips the test. A missing folder that was asked for gives an
  // empty list of forms and fails the assertion below. Both macros return from this function,
  // which is why it must be void.
  if (vectorSource.isDefault && !vectorSource.exists())
    GTEST_SKIP() << "the 68000 test vectors are not at " << vectorSource.path << " (set CHIPTOON_M68000_TESTS)";
  std::string folder = vectorSource.path;
  std::set<std::string> onlyForms;
  std::stringstream formList(environment("CHIPTOON_M68000_FORMS", ""));
  // Empty pieces are dropped, but spaces are kept: "ADD.w, MOVE.l" asks for a form " MOVE.l".
  for (std::string form; std::getline(formList, form, ',');)
    if (!form.empty()) onlyForms.insert(form);
  // Text that is not a number gives 0: failures are then counted but not printed.
  int failuresToPrint = std::atoi(environment("CHIPTOON_M68000_FAILURES", "3").c_str());

  const std::vector<std::string> forms = vectorFormsIn(folder);
  ASSERT_FALSE(forms.empty()) << "no *.json.bin vectors in " << folder << " (set CHIPTOON_M68000_TESTS)";

  long passed = 0, failed = 0, doubtedCycleMismatches = 0;
  int formsSkipped = 0;
  // Forms are struck off as their files are found; whatever remains at the end is a failure, so a
  // misspelt name cannot pass as a run of nothing.
  std::set<std::string> unmatchedForms(onlyForms);
  Bus bus;
  std::string doubtedReport;
  for (const std::string& form : forms) {
    if (!onlyForms.empty() && !onlyForms.count(form)) {
      ++formsSkipped;
      continue;
    }
    unmatchedForms.erase(form);
    std::vector<Vector> vectors;
    std::string error = readVectors(folder + "/" + form + ".json.bin", vectors);
    if (!error.empty()) {
      // A malformed file fails the test and none of its vectors run, but the other forms still do.
      ADD_FAILURE() << error;
      continue;
    }
    long stateMatches = 0, allMatch = 0, printed = 0;
    for (const Vector& vector : vectors) {
      Outcome outcome = runVector(vector, bus);
      stateMatches += outcome.stateMatches;
      allMatch += outcome.stateMatches && outcome.cyclesMatch;
      // The state must match for every form; only the cycle count is forgiven, and only for the
      // doubted ones.
      bool passes = outcome.stateMatches && (outcome.cyclesMatch || cyclesDoubted(form));
      if (passes) {
        ++passed;
        if (!outcome.cyclesMatch) {
          ++doubtedCycleMismatches;
          // The state matched, so the text is just the cycle line; substr(4) drops its four-space
          // indent.
          doubtedReport += "  " + vector.name + ": " + outcome.differences.substr(4);
        }
        continue;
      }
      ++failed;
      if (printed++ < failuresToPrint)
        std::printf("FAIL %s  %s\n%s", vector.name.c_str(), instructionText(vector).c_str(),
                    outcome.differences.c_str());
    }
    std::printf("%-14s %5zu tests  state %5ld  state+cycles %5ld%s\n", form.c_str(), vectors.size(), stateMatches,
                allMatch, cyclesDoubted(form) ? "  (cycle counts doubted by the set)" : "");
  }
  for (const std::string& form : unmatchedForms) ADD_FAILURE() << "no vectors for the form " << form;
  if (formsSkipped) std::printf("%d forms not run (CHIPTOON_M68000_FORMS)\n", formsSkipped);
  if (doubtedCycleMismatches)
    std::printf("%ld cycle mismatches in TAS and TRAPV, forms whose counts the set doubts, not counted as "
                "failures:\n%s",
                doubtedCycleMismatches, doubtedReport.c_str());
  std::printf("%s\n%ld passed, %ld failed\n", busName, passed, failed);
  // Single failures are only printed; this is what makes the test fail for them. Unreadable files
  // and unmatched forms have been reported separately and are not in `failed`.
  EXPECT_EQ(failed, 0);
}

TEST(M68000Vectors, EveryFormMatchesItsVectors) { runEveryForm<VectorBus>("on a bus that may refuse:"); }

// If this test alone fails, the fault lies in what the core compiles differently for a bus with
// mayRefuse false, since memory and vectors are the same.
TEST(M68000Vectors, EveryFormMatchesItsVectorsOnABusThatNeverRefuses) {
  runEveryForm<NeverRefusingVectorBus>("on a bus that never refuses:");
}

}  // namespace
