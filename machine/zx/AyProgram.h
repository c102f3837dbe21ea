// What to run for one song of an .ay file, independent of the file format:
// the machine, the memory blocks, the three addresses and the register
// value. The engine fills it from the decoded file; the machines set
// memory and the Z80 up from it by the players' convention (AY.md section 2).
#ifndef CHIPTOON_AYPROGRAM_H
#define CHIPTOON_AYPROGRAM_H

#include "Z80.h"
#include "ymTypes.h"

enum class AyMachineType : ymu8 { Spectrum128, AmstradCpc };

// One block to copy into the Z80's 64 KiB: `length` bytes from `bytes`
// (borrowed, not owned) to `address`. A block running past FFFFh is cut
// there (AY.md 1.4); the cut at the file's end is the decoder's.
struct AyMemoryBlock {
  ymu16 address;
  const ymu8* bytes;
  ymu32 length;
};

struct AyProgram {
  enum : ymu32 { MEMORY_SIZE = 0x10000 };
  // The memory fill before the stub and the blocks (AY.md 2, step 1).
  enum : ymu16 {
    RET_FILL_END = 0x0100,    // 0000h-00FFh: RET (C9h)
    RST_FILL_END = 0x4000,    // 0100h-3FFFh: RST 38h (FFh); the rest 00h
    MODE1_EI_ADDRESS = 0x38,  // EI, so an IM 1 interrupt runs EI then the RET at 39h
  };
  enum : ymu8 { OPCODE_RET = 0xC9, OPCODE_RST38 = 0xFF, OPCODE_NOP = 0x00, OPCODE_EI = 0xFB };
  // I at the start (AY.md 2, step 5: libgme's 0 differs, and with it one tune stays silent).
  enum : ymu8 { START_I = 3 };
  // Where the stub's CALL Init returns to: the instruction after it.
  enum : ymu16 { INIT_RETURN_ADDRESS = 0x0004 };

  AyMachineType machine;
  const AyMemoryBlock* blocks;  // in list order, a later one over an earlier one
  ymu32 blockCount;
  ymu16 stack;      // SP at the start; 0 makes the first push write FFFFh/FFFEh
  ymu16 init;       // 0: the first block's address
  ymu16 interrupt;  // 0: the stub sets IM 2 and the tune installs I and its table
  ymu8 hiReg, loReg;  // the high and low byte of every register pair at the start

  // Init as the stub calls it; 0 when it is 0 and there is no block.
  ymu16 initAddress() const;
  // Why the program cannot start, or nullptr when it can.
  const char* problem() const;
  // Fills memory, writes the stub (AY.md 2, step 3) and copies the blocks
  // over them. Returns whether the stub's DI; CALL Init survived the blocks,
  // so that Init's return to INIT_RETURN_ADDRESS means what it says.
  bool buildMemory(ymu8 (&memory)[MEMORY_SIZE]) const;
  // The registers of step 5: every pair HiReg:LoReg (A = HiReg, F = LoReg),
  // the alternate set and IX, IY too; I = 3, SP = stack, PC = 0, interrupts
  // off, IM 0.
  void setStartRegisters(Z80& cpu) const;
};

#endif
