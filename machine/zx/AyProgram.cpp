#include "AyProgram.h"

#include <cstring>

namespace {

// The stub at 0000h (AY.md 2, step 3), ii ii = Init and jj jj = Interrupt little-endian.
// Interrupt = 0: DI; CALL Init; loop: IM 2; EI; HALT; JR loop.
const ymu8 STUB_IM2[] = {0xF3, 0xCD, 0, 0, 0xED, 0x5E, 0xFB, 0x76, 0x18, 0xFA};
// Interrupt != 0: DI; CALL Init; loop: IM 1; EI; HALT; CALL Interrupt; JR loop.
const ymu8 STUB_IM1[] = {0xF3, 0xCD, 0, 0, 0xED, 0x56, 0xFB, 0x76, 0xCD, 0, 0, 0x18, 0xF7};
const int STUB_INIT_OPERAND = 2, STUB_INTERRUPT_OPERAND = 9;
// DI and CALL with its operand: what must survive for Init's return to be seen.
const int STUB_CALL_END = 4;

}  // namespace

ymu16 AyProgram::initAddress() const {
  if (init != 0 || blockCount == 0 || blocks == nullptr) return init;
  return blocks[0].address;
}

const char* AyProgram::problem() const {
  if (blockCount > 0 && blocks == nullptr) return "the song's block list is missing";
  for (ymu32 n = 0; n < blockCount; ++n)
    if (blocks[n].length > 0 && blocks[n].bytes == nullptr) return "a block of the song has no bytes";
  if (initAddress() == 0) return "the song has no Init address and no block to take it from";
  return nullptr;
}

bool AyProgram::buildMemory(ymu8 (&memory)[MEMORY_SIZE]) const {
  std::memset(memory, OPCODE_RET, RET_FILL_END);
  std::memset(memory + RET_FILL_END, OPCODE_RST38, RST_FILL_END - RET_FILL_END);
  std::memset(memory + RST_FILL_END, OPCODE_NOP, MEMORY_SIZE - RST_FILL_END);
  memory[MODE1_EI_ADDRESS] = OPCODE_EI;

  const ymu16 initCall = initAddress();
  if (interrupt == 0) {
    std::memcpy(memory, STUB_IM2, sizeof STUB_IM2);
  } else {
    std::memcpy(memory, STUB_IM1, sizeof STUB_IM1);
    memory[STUB_INTERRUPT_OPERAND] = ymu8(interrupt);
    memory[STUB_INTERRUPT_OPERAND + 1] = ymu8(interrupt >> 8);
  }
  memory[STUB_INIT_OPERAND] = ymu8(initCall);
  memory[STUB_INIT_OPERAND + 1] = ymu8(initCall >> 8);
  ymu8 call[STUB_CALL_END];
  std::memcpy(call, memory, STUB_CALL_END);

  // The blocks go in last, so a tune's own code at 0038h or over the stub stays (AY.md 2.1).
  for (ymu32 n = 0; n < blockCount && blocks != nullptr; ++n) {
    const AyMemoryBlock& block = blocks[n];
    const ymu32 room = MEMORY_SIZE - block.address;
    const ymu32 length = block.length < room ? block.length : room;
    if (length > 0) std::memcpy(memory + block.address, block.bytes, length);
  }
  return std::memcmp(call, memory, STUB_CALL_END) == 0;
}

void AyProgram::setStartRegisters(Z80& cpu) const {
  const ymu16 pair = ymu16(hiReg << 8 | loReg);
  cpu.setAf(pair);
  cpu.setBc(pair);
  cpu.setDe(pair);
  cpu.setHl(pair);
  cpu.af2 = cpu.bc2 = cpu.de2 = cpu.hl2 = pair;
  cpu.setIx(pair);
  cpu.setIy(pair);
  cpu.i = START_I;
  cpu.setRefresh(0);
  cpu.sp = stack;
  cpu.pc = 0;
  cpu.iff1 = cpu.iff2 = false;
  cpu.im = 0;
  cpu.halted = false;
  cpu.eiJustRun = cpu.ldAirJustRun = false;
  cpu.pendingPrefix = 0;
  cpu.interruptLine = cpu.interruptRequested = cpu.nmiPending = false;
  cpu.updateAttention();
}
