// Runs the public single-instruction vectors of the Z80: for each one, the
// state before, one step() and, on a fresh copy, one run() of a 1-T budget
// (the fast path that run() takes), then every register and latch (MEMPTR, Q, the
// EI and LD A,I/R latches, the IFFs, IM), the listed memory, the port
// transfer, the T-state count and, T-state by T-state, every memory and I/O
// access (kind, address, data and the T-state of its strobe) against the
// vector's bus list.
//
// CHIPTOON_Z80_TESTS      the folder of *.json.gz files (default ../shared/z80-tests/v1)
// CHIPTOON_Z80_FILES      only these files, comma-separated, without .json.gz (e.g. "ed b0,dd cb __ 06")
// CHIPTOON_Z80_FAILURES   how many failures to print per file (default 3)
#include <gtest/gtest.h>
#include <zlib.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "JsonDocument.h"
#include "Z80.h"
#include "Z80Disassembler.h"

namespace {

// The state fields of a vector, in the order the failure report lists them.
const char* const stateFields[] = {"pc",  "sp",  "a",   "f",   "b",   "c",  "d",  "e",  "h",    "l",    "i", "r",
                                   "ix",  "iy",  "af_", "bc_", "de_", "hl_", "wz", "im", "iff1", "iff2", "q", "ei",
                                   "p"};

// Looks a register or latch up by its field name in the vectors; flags come back as 0 or 1. Any
// name without a branch falls through to the LD A,I/R latch, so a field added to `stateFields`
// needs its own branch here and in writeField().
unsigned readField(const Z80& cpu, const std::string& name) {
  if (name == "pc") return cpu.pc;
  if (name == "sp") return cpu.sp;
  if (name == "a") return cpu.a;
  if (name == "f") return cpu.f;
  if (name == "b") return cpu.b;
  if (name == "c") return cpu.c;
  if (name == "d") return cpu.d;
  if (name == "e") return cpu.e;
  if (name == "h") return cpu.h;
  if (name == "l") return cpu.l;
  if (name == "i") return cpu.i;
  if (name == "r") return cpu.refresh();
  if (name == "ix") return cpu.ix();
  if (name == "iy") return cpu.iy();
  if (name == "af_") return cpu.af2;
  if (name == "bc_") return cpu.bc2;
  if (name == "de_") return cpu.de2;
  if (name == "hl_") return cpu.hl2;
  if (name == "wz") return cpu.wz;
  if (name == "im") return cpu.im;
  if (name == "iff1") return cpu.iff1;
  if (name == "iff2") return cpu.iff2;
  if (name == "q") return cpu.q;
  if (name == "ei") return cpu.eiJustRun;
  return cpu.ldAirJustRun;  // "p"
}

// The counterpart of readField(), with the same names. The value is cut to the width of its
// register, and flags take any nonzero value as true. An unknown name changes nothing.
void writeField(Z80& cpu, const std::string& name, unsigned value) {
  const ymu8 byte = ymu8(value);
  const ymu16 word = ymu16(value);
  if (name == "pc") cpu.pc = word;
  else if (name == "sp") cpu.sp = word;
  else if (name == "a") cpu.a = byte;
  else if (name == "f") cpu.f = byte;
  else if (name == "b") cpu.b = byte;
  else if (name == "c") cpu.c = byte;
  else if (name == "d") cpu.d = byte;
  else if (name == "e") cpu.e = byte;
  else if (name == "h") cpu.h = byte;
  else if (name == "l") cpu.l = byte;
  else if (name == "i") cpu.i = byte;
  else if (name == "r") cpu.setRefresh(byte);
  else if (name == "ix") cpu.setIx(word);
  else if (name == "iy") cpu.setIy(word);
  else if (name == "af_") cpu.af2 = word;
  else if (name == "bc_") cpu.bc2 = word;
  else if (name == "de_") cpu.de2 = word;
  else if (name == "hl_") cpu.hl2 = word;
  else if (name == "wz") cpu.wz = word;
  else if (name == "im") cpu.im = byte;
  else if (name == "iff1") cpu.iff1 = value != 0;
  else if (name == "iff2") cpu.iff2 = value != 0;
  else if (name == "q") cpu.q = byte;
  else if (name == "ei") cpu.eiJustRun = value != 0;
  else if (name == "p") cpu.ldAirJustRun = value != 0;
}

// The enumerators index `accessNames`, so the two must keep the same order.
enum class AccessKind { Read, Write, In, Out };
const char* const accessNames[] = {"read", "write", "in", "out"};

// One memory or port access, in a form shared by what the CPU did and what the vector lists, so
// that the two sequences can be compared element by element.
struct Access {
  AccessKind kind;
  unsigned address;
  unsigned data;
  long strobe;  // the T-state, from the instruction's start, of the access's strobe
  // The strobe takes part in the comparison, so the right byte at the right address one T-state
  // late is still a mismatch.
  bool operator==(const Access& other) const {
    return kind == other.kind && address == other.address && data == other.data && strobe == other.strobe;
  }
};

// Gives text such as "read 8000=3e at T1" for the failure report.
std::string describe(const Access& access) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %04x=%02x at T%ld", accessNames[int(access.kind)], access.address,
                access.data, access.strobe);
  return text;
}

// 64 KiB, every access recorded with its strobe's T-state: a memory
// cycle's strobe is its second T-state, an I/O cycle's its third.
struct VectorBus {
  ymu8 memory[65536];
  std::vector<Access> accesses;
  unsigned portByte = 0xff;  // what an input answers

  // `tstate` is where the cycle starts. A read starting at T-state 4 is logged with strobe 5, the
  // index at which the vector's bus list must show the read pins.
  ymu8 read(ymu16 address, ymu64 tstate) {
    accesses.push_back({AccessKind::Read, address, memory[address], long(tstate) + 1});
    return memory[address];
  }
  void write(ymu16 address, ymu8 value, ymu64 tstate) {
    accesses.push_back({AccessKind::Write, address, value, long(tstate) + 1});
    memory[address] = value;
  }
  ymu8 in(ymu16 port, ymu64 tstate) {
    // The third T-state of the cycle is the start plus 2: an input starting at T-state 7 has its
    // strobe at 9.
    accesses.push_back({AccessKind::In, port, portByte, long(tstate) + 2});
    return ymu8(portByte);
  }
  void out(ymu16 port, ymu8 value, ymu64 tstate) {
    accesses.push_back({AccessKind::Out, port, value, long(tstate) + 2});
  }
  // Present for the bus interface the CPU calls; runTest() raises no interrupt.
  ymu8 acknowledgeInterrupt(ymu64) { return 0xff; }
};

// A missing, null or non-numeric value reads as 0. A state field absent from a vector therefore
// starts at 0 and is expected to be 0 afterwards.
unsigned number(const JsonValue* value) { return value && value->kind == JsonValue::Kind::Number ? unsigned(value->number) : 0; }

// The accesses a vector's bus list shows: one per strobe, with the data of
// a read from the T-state after it, of a write from the strobe itself.
bool expectedAccesses(const JsonValue& cycles, std::vector<Access>& accesses, std::string& error) {
  const std::vector<JsonValue>& entries = cycles.items;
  // The list holds one entry per T-state, so the index `t` is itself the T-state, counted from 0.
  for (size_t t = 0; t < entries.size(); ++t) {
    const JsonValue& entry = entries[t];
    if (entry.items.size() != 3 || entry.items[2].kind != JsonValue::Kind::String) {
      error = "a cycle entry is not [address, data, pins]";
      return false;
    }
    const std::string& pins = entry.items[2].text;
    AccessKind kind;
    // The pin text must match exactly; any other combination carries no strobe and is passed over.
    if (pins == "r-m-") kind = AccessKind::Read;
    else if (pins == "-wm-") kind = AccessKind::Write;
    else if (pins == "r--i") kind = AccessKind::In;
    else if (pins == "-w-i") kind = AccessKind::Out;
    else continue;
    const bool isRead = kind == AccessKind::Read || kind == AccessKind::In;
    // A read strobe at T1 takes its address from entry 1 and its data from entry 2; a write strobe
    // takes both from its own entry. A read strobe in the last entry has no successor, which the
    // next check reports as an error along with null data.
    const JsonValue* data = isRead ? (t + 1 < entries.size() ? &entries[t + 1].items[1] : nullptr) : &entry.items[1];
    if (!data || data->isNull()) {
      error = "no data for the access at T" + std::to_string(t);
      return false;
    }
    accesses.push_back({kind, number(&entry.items[0]), number(data), long(t)});
  }
  return true;
}

std::string instructionText(const VectorBus& bus, ymu16 pc) {
  ymu8 bytes[4];
  // The cast wraps the address as the Z80's 16-bit program counter does: from ffffh the four bytes
  // come from ffffh, 0, 1 and 2.
  for (int i = 0; i < 4; ++i) bytes[i] = bus.memory[ymu16(pc + i)];
  return disassembleZ80(bytes, 4, pc).text;
}

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// How a test runs its instruction: step(), or run() with a budget of one
// T-state, which ends after the first instruction.
enum class Path { Step, Run };
// Indexed by `Path`, so it must keep that order.
const char* const pathNames[] = {"step", "run"};

// Runs one test; the differences, field by field, or "" when it passes.
std::string runTest(const JsonValue& test, VectorBus& bus, Path path, std::string& instruction) {
  // A test without one of these sections returns a message, which the caller counts as a failure
  // like any other difference.
  const JsonValue* initial = test.member("initial");
  const JsonValue* final = test.member("final");
  const JsonValue* cycles = test.member("cycles");
  if (!initial || !final || !cycles) return "    the test lacks initial, final or cycles\n";
  // The caller shares one bus between all tests and both paths. Without this reset, memory written
  // on the step() path would still be there on the run() path, and the accesses of the two would
  // run together.
  std::memset(bus.memory, 0, sizeof bus.memory);
  bus.accesses.clear();
  Z80 cpu;
  for (const char* field : stateFields) writeField(cpu, field, number(initial->member(field)));
  // The vector lists address and value pairs for the bytes it cares about; the rest of memory
  // stays 0.
  if (const JsonValue* ram = initial->member("ram"))
    for (const JsonValue& pair : ram->items) bus.memory[ymu16(number(&pair.items[0]))] = ymu8(number(&pair.items[1]));
  const JsonValue* ports = test.member("ports");
  bool expectsOutput = false;
  unsigned expectedPort = 0, expectedByte = 0;
  // Only the first transfer is used, as port, byte and direction. The direction "w" is an output;
  // anything else is an input, whose byte has to be on the bus before the instruction runs.
  if (ports && !ports->items.empty()) {
    const JsonValue& transfer = ports->items[0];
    expectedPort = number(&transfer.items[0]);
    expectedByte = number(&transfer.items[1]);
    expectsOutput = transfer.items[2].text == "w";
    if (!expectsOutput) bus.portByte = expectedByte;
  }
  // Taken before execution, because the instruction moves pc and may overwrite its own bytes.
  instruction = instructionText(bus, cpu.pc);
  if (path == Path::Step) {
    cpu.step(bus);
  } else {
    // The EI and LD A,I/R latches matter only to an interrupt, and none
    // comes: cleared, every vector takes run()'s fast path (its
    // instruction clears them all the same).
    cpu.eiJustRun = cpu.ldAirJustRun = false;
    cpu.run(bus, 1);
  }

  std::ostringstream differences;
  // Compares the fields in table order and shows the starting value too, which tells a register
  // that was never updated from one updated wrongly.
  for (const char* field : stateFields) {
    const unsigned expected = number(final->member(field)), actual = readField(cpu, field);
    if (expected != actual)
      differences << "    " << field << ": expected " << hex(expected) << ", got " << hex(actual) << " (was "
                  << hex(number(initial->member(field))) << ")\n";
  }
  // Collects the addresses the final state names, so that writes elsewhere can be found below.
  std::set<unsigned> listed;
  if (const JsonValue* ram = final->member("ram"))
    for (const JsonValue& pair : ram->items) {
      const unsigned address = number(&pair.items[0]) & 0xffff, expected = number(&pair.items[1]);
      listed.insert(address);
      if (bus.memory[address] != expected)
        differences << "    memory " << hex(address) << ": expected " << hex(expected) << ", got "
                    << hex(bus.memory[address]) << "\n";
    }
  // The bytes listed were compared above; this finds stray writes. It goes by address, not value,
  // so even a write that leaves an unlisted byte unchanged is reported. The first one is enough to
  // fail the test.
  for (const Access& access : bus.accesses)
    if (access.kind == AccessKind::Write && !listed.count(access.address)) {
      differences << "    memory " << hex(access.address) << ": written, but the final state does not list it\n";
      break;
    }
  // Exactly one transfer in the expected direction must have taken place; one in the other
  // direction is not counted and shows up as a total of 0. The byte is compared only for outputs,
  // since an input's byte came from the bus itself.
  if (ports && !ports->items.empty()) {
    const AccessKind kind = expectsOutput ? AccessKind::Out : AccessKind::In;
    int transfers = 0;
    for (const Access& access : bus.accesses)
      if (access.kind == kind) {
        ++transfers;
        if (access.address != expectedPort || (expectsOutput && access.data != expectedByte))
          differences << "    port: expected " << accessNames[int(kind)] << " " << hex(expectedPort) << "="
                      << hex(expectedByte) << ", got " << hex(access.address) << "=" << hex(access.data) << "\n";
      }
    if (transfers != 1) differences << "    port: expected one transfer, got " << transfers << "\n";
  }
  // The bus list has one entry per T-state, so its size is the instruction's duration. This relies
  // on a fresh Z80 counting from 0.
  if (cpu.tstates != cycles->items.size())
    differences << "    T-states: expected " << cycles->items.size() << ", got " << cpu.tstates << "\n";
  std::vector<Access> expected;
  std::string error;
  if (!expectedAccesses(*cycles, expected, error)) {
    differences << "    bus list: " << error << "\n";
  } else {
    // Running to the longer of the two lists catches both missing and extra accesses: with three
    // expected and four made, access 3 is reported as expected none. Only the first mismatch is
    // printed, because one lost or added access shifts those after it.
    for (size_t n = 0; n < std::max(expected.size(), bus.accesses.size()); ++n) {
      const bool hasExpected = n < expected.size(), hasActual = n < bus.accesses.size();
      if (hasExpected && hasActual && expected[n] == bus.accesses[n]) continue;
      differences << "    access " << n << ": expected " << (hasExpected ? describe(expected[n]) : "none") << ", got "
                  << (hasActual ? describe(bus.accesses[n]) : "none") << "\n";
      break;
    }
  }
  return differences.str();
}

// Appends the decompressed file to `text` in 64 KiB pieces. After a failure partway, `text` keeps
// what was read before it, so the result must be checked before using it.
bool readGzip(const std::string& path, std::string& text) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) return false;
  char buffer[1 << 16];
  int count;
  while ((count = gzread(file, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(count));
  // gzread returns 0 at the end of the data and a negative number on an error, so the value that
  // ended the loop tells the two apart.
  const bool ok = count == 0;
  gzclose(file);
  return ok;
}

// A variable set to an empty string counts as unset and gives the fallback.
std::string environment(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

// stat follows symbolic links, so a link to a folder is accepted; a path that does not exist gives
// false.
bool isFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Returns the vector names with the suffix removed, so "ed b0.json.gz" becomes "ed b0". A folder
// that cannot be opened gives an empty list, which the test rejects.
std::vector<std::string> vectorFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  const std::string suffix = ".json.gz";
  if (DIR* directory = opendir(folder.c_str())) {
    while (dirent* entry = readdir(directory)) {
      const std::string file = entry->d_name;
      // The strict size comparison leaves out a file named just ".json.gz", whose name would be
      // empty, and guards the subtraction after it from wrapping around.
      if (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(file.substr(0, file.size() - suffix.size()));
    }
    closedir(directory);
  }
  // readdir returns entries in no particular order; sorting makes the report the same from run to
  // run.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Z80Vectors, EveryOpcodeFileMatchesItsVectors) {
  const char* setting = std::getenv("CHIPTOON_Z80_TESTS");
  // Decides what a missing folder means: at the default place the vectors are optional and the
  // test is skipped, but a folder named explicitly must exist or the test fails.
  const bool isDefault = !(setting && *setting);
  const std::string folder = isDefault ? std::string(CHIPTOON_SOURCE_DIR "/../shared/z80-tests/v1") : setting;
  if (!isFolder(folder)) {
    if (isDefault) GTEST_SKIP() << "the Z80 test vectors are not at " << folder << " (set CHIPTOON_Z80_TESTS)";
    FAIL() << "CHIPTOON_Z80_TESTS names " << folder << ", which is not a folder";
  }
  std::set<std::string> onlyFiles;
  std::stringstream fileList(environment("CHIPTOON_Z80_FILES", ""));
  // Splits on commas alone, because vector names contain spaces. Spaces around a comma are kept
  // and would prevent a match; empty pieces are dropped.
  for (std::string name; std::getline(fileList, name, ',');)
    if (!name.empty()) onlyFiles.insert(name);
  // Text that is not a number becomes 0, which prints no details but still counts the failures.
  const int failuresToPrint = std::atoi(environment("CHIPTOON_Z80_FAILURES", "3").c_str());

  const std::vector<std::string> files = vectorFilesIn(folder);
  ASSERT_FALSE(files.empty()) << "no *.json.gz vectors in " << folder << " (set CHIPTOON_Z80_TESTS)";
  long passed = 0, failed = 0;
  int filesSkipped = 0;
  // Starts as a copy of the requested names and loses each one found in the folder. What remains
  // at the end was misspelt or absent and fails the test, so a wrong filter cannot pass by running
  // nothing.
  std::set<std::string> unmatched(onlyFiles);
  // Static because it holds 64 KiB of memory, which would otherwise sit on the stack; runTest()
  // resets its memory and accesses each time.
  static VectorBus bus;
  for (const std::string& name : files) {
    if (!onlyFiles.empty() && !onlyFiles.count(name)) {
      ++filesSkipped;
      continue;
    }
    unmatched.erase(name);
    std::string text;
    // A file that cannot be read or parsed is recorded as a failure, and the loop goes on to the
    // others.
    if (!readGzip(folder + "/" + name + ".json.gz", text)) {
      ADD_FAILURE() << "cannot read " << folder << "/" << name << ".json.gz";
      continue;
    }
    JsonValue tests;
    JsonReader reader(text.data(), text.size());
    if (!reader.read(tests) || tests.kind != JsonValue::Kind::Array) {
      ADD_FAILURE() << name << ".json.gz: not a JSON array of tests (" << reader.error() << ")";
      continue;
    }
    long filePassed = 0, fileFailed = 0;
    for (const JsonValue& test : tests.items) {
      // A test passes when both paths match it.
      bool testFailed = false;
      // Each path gets its own runTest() call and so starts from the vector's initial state again,
      // not from where the other path ended.
      for (Path path : {Path::Step, Path::Run}) {
        std::string instruction;
        const std::string differences = runTest(test, bus, path, instruction);
        if (differences.empty()) continue;
        // `fileFailed` counts the tests of this file that failed before this one, so a limit of 3
        // prints at counts 0, 1 and 2. When both paths fail, only step() is shown, as `testFailed`
        // is already set when run() comes round.
        if (!testFailed && fileFailed < failuresToPrint) {
          const JsonValue* testName = test.member("name");
          std::printf("FAIL %s  %s  (%s)\n%s", testName ? testName->text.c_str() : "?", instruction.c_str(),
                      pathNames[int(path)], differences.c_str());
        }
        testFailed = true;
      }
      if (testFailed)
        ++fileFailed;
      else
        ++filePassed;
    }
    passed += filePassed;
    failed += fileFailed;
    std::printf("%-14s %4zu tests  %4ld passed%s\n", name.c_str(), tests.items.size(), filePassed,
                fileFailed ? ("  " + std::to_string(fileFailed) + " FAILED").c_str() : "");
  }
  for (const std::string& name : unmatched) ADD_FAILURE() << "no vector file " << name << ".json.gz in " << folder;
  if (filesSkipped) std::printf("%d files not run (CHIPTOON_Z80_FILES)\n", filesSkipped);
  std::printf("%ld passed, %ld failed\n", passed, failed);
  // The vectors report through printf and are gathered into this one assertion, instead of raising
  // a test failure for each.
  EXPECT_EQ(failed, 0);
}

}  // namespace
