// The Z80 disassembler: a table of encodings and their text over every
// prefix group and the undocumented forms; every opcode of every group
// against the bytes the CPU itself fetches for it; and every buffer cut
// short, laid against an unreadable page so a read past its end stops the
// test in any build.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Z80.h"
#include "Z80Disassembler.h"
#include "Z80RamBus.h"

namespace {

// Maps two adjacent pages and takes all access away from the second, so reading one byte past the
// first faults at once. If either system call fails, `pages` stays null, and the caller must check
// it before using place(). The object owns the mapping; copying is deleted because two destructors
// would unmap the same pages.
struct GuardedBytes {
  ymu8* pages = nullptr;
  size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
  GuardedBytes() {
    void* mapped = mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    pages = static_cast<ymu8*>(mapped);
    if (mprotect(pages + pageSize, pageSize, PROT_NONE) != 0) {
      munmap(pages, 2 * pageSize);
      pages = nullptr;
    }
  }
  ~GuardedBytes() {
    if (pages) munmap(pages, 2 * pageSize);
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  // A copy of the first `count` bytes ending at the unreadable page.
  const ymu8* place(const ymu8* bytes, int count) {
    // With 4096-byte pages and a count of 3, the copy fills offsets 4093 to 4095, and start[3] is
    // the first unreadable byte. A count of 0 returns the unreadable page's own address, so any
    // read faults. `count` must lie between 0 and the page size, and each call overwrites the tail
    // that the previous one filled.
    ymu8* start = pages + pageSize - count;
    std::memcpy(start, bytes, size_t(count));
    return start;
  }
};

// `address` is where the first byte is taken to sit, which matters to relative jumps because their
// text shows the absolute target.
struct DisassemblyCase {
  std::vector<ymu8> bytes;
  ymu16 address;
  const char* text;
};

TEST(Z80Disassembler, EveryGroupAndUndocumentedForm) {
  // Relative targets count from the end of the instruction: 20 05 at $100 gives $102 + 5 = $107,
  // and 10 fe gives $102 - 2 = $100. Index displacements are signed and printed as a sign and a
  // magnitude, so fd is -$3 and 80 is -$80. In the DD CB and FD CB forms the displacement precedes
  // the opcode. A prefix that changes nothing in the text, as in DD EB, still counts in the
  // length.
  const std::vector<DisassemblyCase> cases = {
      {{0x00}, 0, "nop"},
      {{0x01, 0x34, 0x12}, 0, "ld bc,$1234"},
      {{0x08}, 0, "ex af,af'"},
      {{0x10, 0xfe}, 0x100, "djnz $100"},
      {{0x20, 0x05}, 0x100, "jr nz,$107"},
      {{0x22, 0x00, 0x80}, 0, "ld ($8000),hl"},
      {{0x32, 0x00, 0x80}, 0, "ld ($8000),a"},
      {{0x36, 0x7f}, 0, "ld (hl),$7f"},
      {{0x27}, 0, "daa"},
      {{0x76}, 0, "halt"},
      {{0x7e}, 0, "ld a,(hl)"},
      {{0x9e}, 0, "sbc a,(hl)"},
      {{0xc2, 0x00, 0xc0}, 0, "jp nz,$c000"},
      {{0xd3, 0xfe}, 0, "out ($fe),a"},
      {{0xdb, 0xfe}, 0, "in a,($fe)"},
      {{0xe3}, 0, "ex (sp),hl"},
      {{0xf5}, 0, "push af"},
      {{0xfe, 0x10}, 0, "cp $10"},
      {{0xff}, 0, "rst $38"},
      {{0xcb, 0x06}, 0, "rlc (hl)"},
      {{0xcb, 0x37}, 0, "sll a"},
      {{0xcb, 0x7e}, 0, "bit 7,(hl)"},
      {{0xcb, 0xc1}, 0, "set 0,c"},
      {{0xed, 0x70}, 0, "in f,(c)"},
      {{0xed, 0x71}, 0, "out (c),0"},
      {{0xed, 0x4a}, 0, "adc hl,bc"},
      {{0xed, 0x73, 0x00, 0x70}, 0, "ld ($7000),sp"},
      {{0xed, 0x4c}, 0, "neg"},
      {{0xed, 0x4d}, 0, "reti"},
      {{0xed, 0x55}, 0, "retn"},
      {{0xed, 0x5e}, 0, "im 2"},
      {{0xed, 0x6e}, 0, "im 0"},
      {{0xed, 0x5f}, 0, "ld a,r"},
      {{0xed, 0x6f}, 0, "rld"},
      {{0xed, 0xb0}, 0, "ldir"},
      {{0xed, 0xbb}, 0, "otdr"},
      {{0xed, 0x00}, 0, "nop*"},
      {{0xed, 0x77}, 0, "nop*"},
      {{0xdd, 0x21, 0x00, 0x40}, 0, "ld ix,$4000"},
      {{0xdd, 0x7e, 0xfd}, 0, "ld a,(ix-$3)"},
      {{0xdd, 0x66, 0x05}, 0, "ld h,(ix+$5)"},
      {{0xdd, 0x74, 0x05}, 0, "ld (ix+$5),h"},
      {{0xfd, 0x36, 0x80, 0x12}, 0, "ld (iy-$80),$12"},
      {{0xdd, 0x26, 0x12}, 0, "ld ixh,$12"},
      {{0xfd, 0x6c}, 0, "ld iyl,iyh"},
      {{0xdd, 0x84}, 0, "add a,ixh"},
      {{0xdd, 0x09}, 0, "add ix,bc"},
      {{0xdd, 0x29}, 0, "add ix,ix"},
      {{0xdd, 0xe9}, 0, "jp (ix)"},
      {{0xdd, 0xeb}, 0, "ex de,hl"},
      {{0xdd, 0x00}, 0, "nop"},
      {{0xdd, 0xcb, 0x05, 0x06}, 0, "rlc (ix+$5)"},
      {{0xdd, 0xcb, 0x05, 0x00}, 0, "rlc (ix+$5),b"},
      {{0xfd, 0xcb, 0xff, 0x46}, 0, "bit 0,(iy-$1)"},
      {{0xfd, 0xcb, 0xff, 0x41}, 0, "bit 0,(iy-$1)"},
      {{0xfd, 0xcb, 0x10, 0xfa}, 0, "set 7,(iy+$10),d"},
      {{0xdd}, 0, "db $dd"},  // the next byte, DD, is the next instruction
  };
  for (const DisassemblyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text);
    std::vector<ymu8> bytes = c.bytes;
    int expectedLength = int(bytes.size());
    // A lone DD can be told from the start of an indexed instruction only by the byte after it, so
    // one is supplied here. `expectedLength` was taken before this push and stays 1.
    if (c.bytes.size() == 1 && c.bytes[0] == 0xdd) bytes.push_back(0xdd);
    const Z80Disassembly result = disassembleZ80(bytes.data(), int(bytes.size()), c.address);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.length, expectedLength);
  }
}

// The bytes the CPU reads from consecutive addresses from the opcode on,
// with every register pointing far from it: the instruction's length.
int fetchedLength(const ymu8* bytes) {
  Z80RamBus bus;
  const ymu16 start = 0x8000;
  // Copies four bytes whatever the instruction's length, so the caller must supply a full four.
  std::memcpy(bus.memory + start, bytes, 4);
  Z80 cpu;
  cpu.pc = start;
  cpu.sp = 0x2000;
  // These values keep accesses made through registers, even with a displacement of up to 128
  // either way, away from the program at 8000h, where they would be counted as fetches.
  cpu.setBc(0x1000), cpu.setDe(0x1100), cpu.setHl(0x1200), cpu.setIx(0x1300), cpu.setIy(0x1400);
  cpu.step(bus);
  int length = 0;
  // The count advances only on a read of the next address in sequence. For 01 34 12 the reads at
  // 8000h, 8001h and 8002h give 3; for ld a,(hl) the read at 1200h is passed over and the result
  // is 1. Writes and port accesses have other kinds and never count.
  for (const auto& access : bus.accesses)
    if (access.kind == 'r' && access.address == ymu16(start + length)) ++length;
  return length;
}

TEST(Z80Disassembler, EveryOpcodeHasTheLengthTheCpuFetches) {
  // The fixed seed gives the same operand bytes on each run, so a failure can be repeated.
  std::mt19937 random(80);
  const std::vector<std::vector<ymu8>> groups = {{}, {0xcb}, {0xed}, {0xdd}, {0xfd}, {0xdd, 0xcb}, {0xfd, 0xcb}};
  int checked = 0;
  for (const std::vector<ymu8>& prefix : groups)
    for (int opcode = 0; opcode < 256; ++opcode) {
      ymu8 bytes[4];
      // All four bytes are randomised first, then the prefix and opcode are laid over them;
      // whatever is left serves as operands.
      for (ymu8& byte : bytes) byte = ymu8(random());
      if (!prefix.empty()) std::memcpy(bytes, prefix.data(), prefix.size());
      const bool isIndexedCb = prefix.size() == 2;
      // After DD CB or FD CB the opcode is the fourth byte and byte 2 stays random as the
      // displacement. Otherwise it directly follows the prefix, at index 0 or 1.
      bytes[isIndexedCb ? 3 : prefix.size()] = ymu8(opcode);
      // Another prefix after DD or FD: that one is its own 1-byte instruction.
      if (prefix.size() == 1 && prefix[0] != 0xcb && prefix[0] != 0xed &&
          (opcode == 0xdd || opcode == 0xfd || opcode == 0xed))
        continue;
      // Unprefixed, these four values open the other groups, which have their own turns in the
      // loop; the next line leaves DD CB and FD CB to the two-byte groups likewise.
      if (prefix.empty() && (opcode == 0xcb || opcode == 0xed || opcode == 0xdd || opcode == 0xfd)) continue;
      if (prefix.size() == 1 && (prefix[0] == 0xdd || prefix[0] == 0xfd) && opcode == 0xcb) continue;
      SCOPED_TRACE(testing::Message() << "bytes " << std::hex << int(bytes[0]) << " " << int(bytes[1]) << " "
                                      << int(bytes[2]) << " " << int(bytes[3]));
      const Z80Disassembly result = disassembleZ80(bytes, 4, 0x8000);
      EXPECT_EQ(result.length, fetchedLength(bytes));
      EXPECT_FALSE(result.text.empty());
      // Four bytes hold the longest form, so a full buffer must never be reported as cut off.
      EXPECT_EQ(result.text.find("cut off"), std::string::npos);
      ++checked;
    }
  // Seven groups of 256 make 1792. Four opcodes drop out of the unprefixed group and four each out
  // of DD and FD (CB, DD, ED, FD), leaving 1780. The total catches a skip condition that grows too
  // wide.
  EXPECT_EQ(checked, 1792 - 4 - 2 * 4);  // every group's 256, less the prefixes themselves
}

TEST(Z80Disassembler, ABufferCutShortIsNeverReadPastItsEnd) {
  GuardedBytes guard;
  // place() computes from `pages`, so the test has to stop here when the mapping failed.
  ASSERT_NE(guard.pages, nullptr);
  std::mt19937 random(8080);
  const std::vector<std::vector<ymu8>> groups = {{}, {0xcb}, {0xed}, {0xdd}, {0xfd}, {0xdd, 0xcb}, {0xfd, 0xcb}};
  for (const std::vector<ymu8>& prefix : groups)
    for (int opcode = 0; opcode < 256; ++opcode) {
      ymu8 bytes[4];
      for (ymu8& byte : bytes) byte = ymu8(random());
      if (!prefix.empty()) std::memcpy(bytes, prefix.data(), prefix.size());
      bytes[prefix.size() == 2 ? 3 : prefix.size()] = ymu8(opcode);
      // The length found with all four bytes present is the reference for the shortened buffers
      // below.
      const int length = disassembleZ80(bytes, 4, 0).length;
      ASSERT_GE(length, 1);
      // A DD or FD before another prefix is one byte long, told by the second.
      const int needed = length == 1 && (bytes[0] == 0xdd || bytes[0] == 0xfd) ? 2 : length;
      // For a three-byte instruction, counts 0, 1 and 2 must give length 0 and the cut-off text,
      // while 3 and 4 must give length 3. For DD DD, `needed` is 2 although the length is 1.
      for (int count = 0; count <= 4; ++count) {
        SCOPED_TRACE(testing::Message() << "opcode " << std::hex << opcode << " in a buffer of " << count);
        const Z80Disassembly result = disassembleZ80(guard.place(bytes, count), count, 0);
        if (count < needed) {
          EXPECT_EQ(result.length, 0);
          EXPECT_EQ(result.text, "; cut off");
        } else {
          EXPECT_EQ(result.length, length);
        }
      }
    }
  // An empty or negative count must be answered without touching the pointer, which is null here.
  EXPECT_EQ(disassembleZ80(nullptr, 0, 0).length, 0);
  EXPECT_EQ(disassembleZ80(nullptr, -1, 0).length, 0);
}

}  // namespace
