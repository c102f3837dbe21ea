/*
 * Checks the ROM image that OsRom::install writes into StMemory against the assembly text kept
 * beside its words. Two tests assemble that text at the ROM's base address: one compares the
 * result with the installed bytes, the other appends a table of label differences and compares it
 * with the OsRom offset constants. The last needs no assembler and reads the header words straight
 * from the installed ROM.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "M68kAssembler.h"
#include "OsRom.h"
#include "StMemory.h"

namespace {

// The routines' offsets as the assembly's labels place them, after the code.
const char* const LABEL_TABLE = R"(
    .org 0x3F0
    .long idle - header, routine_returned - header, gemdos - header, bios - header
    .long xbios - header, return_from_exception - header, return_from_subroutine - header
    .long bus_error - header, address_error - header, illegal_instruction - header
    .long privilege_violation - header, line_a - header, line_f - header
    .long supervisor_call - header, halt - header, trap_0 - header, trap_15 - header
    .long vbl - header, timer_a - header, timer_b - header, timer_c - header, timer_d - header
    .long tick_routine - header, timer_a_done - timer_a, timer_b_done - timer_b
    .long timer_c_done - timer_c, timer_d_done - timer_d
    .long vbl_next - header, vbl_queue_done - header, vbl_tick - header, vbl_done - header
)";
// Must equal the .org in LABEL_TABLE: the offset test indexes the assembled bytes with it.
const ymu32 LABEL_TABLE_OFFSET = 0x3F0;  // past the last routine

std::string romAssembly() {
    std::string text;
    for (int line = 0; line < OsRom::LINE_COUNT; ++line) text += std::string(OsRom::LINES[line].assembly) + "\n";
    return text;
}

// The words kept in C++ are what the assembler makes of the text beside them.
TEST(OsRom, TheWordsAreWhatTheAssemblyAssemblesTo) {
    std::vector<ymu8> assembled;
    ASSEMBLE_OR_SKIP(romAssembly(), StMemory::ROM_BASE, assembled);
    StMemory memory;
    OsRom::install(memory);
    // Without this an empty or cut-off assembly would pass, since the loop runs only over the
    // bytes assembled. ROM bytes past that end are not compared.
    ASSERT_GT(assembled.size(), ymu32(OsRom::VBL_DONE));
    for (size_t offset = 0; offset < assembled.size(); ++offset)
        ASSERT_EQ(assembled[offset], memory.romByte(ymu32(offset))) << "at ROM offset " << offset;
}

TEST(OsRom, TheRoutineOffsetsAreTheLabels) {
    std::vector<ymu8> assembled;
    ASSEMBLE_OR_SKIP(romAssembly() + LABEL_TABLE, StMemory::ROM_BASE, assembled);
    // Must follow LABEL_TABLE entry for entry, because the two are matched by index alone.
    // TICK_DONE stands four times since each timer's done label is measured from the start of its
    // own handler, so all four handlers must share one layout.
    const ymu32 expected[] = {OsRom::IDLE, OsRom::ROUTINE_RETURNED, OsRom::GEMDOS, OsRom::BIOS,
                              OsRom::XBIOS, OsRom::RETURN_FROM_EXCEPTION, OsRom::RETURN_FROM_SUBROUTINE,
                              OsRom::BUS_ERROR, OsRom::ADDRESS_ERROR, OsRom::ILLEGAL_INSTRUCTION,
                              OsRom::PRIVILEGE_VIOLATION, OsRom::LINE_A, OsRom::LINE_F,
                              OsRom::SUPERVISOR_CALL, OsRom::HALT, OsRom::TRAP_0, OsRom::TRAP_0 + 15 * OsRom::TRAP_STRIDE,
                              OsRom::VBL, OsRom::TIMER_A, OsRom::TIMER_A + OsRom::TIMER_HANDLER_STRIDE,
                              OsRom::TIMER_A + 2 * OsRom::TIMER_HANDLER_STRIDE,
                              OsRom::TIMER_A + 3 * OsRom::TIMER_HANDLER_STRIDE, OsRom::TICK_ROUTINE,
                              OsRom::TICK_DONE, OsRom::TICK_DONE, OsRom::TICK_DONE, OsRom::TICK_DONE,
                              OsRom::VBL_NEXT, OsRom::VBL_QUEUE_DONE, OsRom::VBL_TICK, OsRom::VBL_DONE};
    const size_t count = sizeof expected / sizeof expected[0];
    // Stops the test before the loop could read past the vector: 31 entries of 4 bytes from 0x3F0
    // need 0x46C bytes.
    ASSERT_GE(assembled.size(), LABEL_TABLE_OFFSET + 4 * count);
    for (size_t index = 0; index < count; ++index) {
        const ymu8* at = &assembled[LABEL_TABLE_OFFSET + 4 * index];
        // The 68000's longs are big-endian, so bytes 00 00 00 30 give 0x30, whatever the host's
        // byte order.
        const ymu32 offset = ymu32(at[0]) << 24 | ymu32(at[1]) << 16 | ymu32(at[2]) << 8 | at[3];
        EXPECT_EQ(offset, expected[index]) << "routine " << index;
    }
}

// The reset vectors at address 0 are the ROM header's first 8 bytes: as in
// every TOS, bra.s to offset $30 ($602E), the version word, then the reset
// pc; both lead to the idle loop at $30.
TEST(OsRom, TheHeaderBranchesAndResetsToTheIdleLoopAtOffset30) {
    StMemory memory;
    OsRom::install(memory);
    EXPECT_EQ(memory.romWord(0), 0x602E);
    // A short branch counts from the address after its opcode word, so 0x2E at offset 0 leads to
    // 0x30.
    EXPECT_EQ(ymu32(OsRom::IDLE), 2u + 0x2E) << "the branch's target";
    EXPECT_EQ(memory.romWord(2), OsRom::TOS_VERSION);
    // This word and the next form the long 0x00E00030, an absolute address, while IDLE is an
    // offset into the ROM.
    EXPECT_EQ(memory.romWord(4), 0x00E0);
    EXPECT_EQ(memory.romWord(6), OsRom::IDLE);
    EXPECT_EQ(memory.romWord(OsRom::IDLE), 0x4E72) << "stop";
}

}  // namespace
