// A bare 68000 program on the emulated ST, for the machine's tests: the
// source is assembled at test time (M68kAssembler.h) with the ST's register
// addresses as symbols, loaded at the tunes' load address and run in
// supervisor mode. Programs store what they see at RESULTS and end with
// `illegal`, which the OS reports as a fault at that address.
#ifndef CHIPTOON_TESTS_STPROGRAM_H
#define CHIPTOON_TESTS_STPROGRAM_H

#include <string>
#include <vector>

#include "AtariSt.h"
#include "M68kAssembler.h"

namespace stprogram {

const ymu32 LOAD = 0x40000;     // where the SNDH engine loads tunes
const ymu32 FREE_RAM_GAP = 1024;  // Malloc's RAM starts this far past the program, as past a tune
const ymu32 RESULTS = 0x3C000;  // under the image, above the OS's stacks

const char* const EQUATES = R"(
    .equ RESULTS, 0x3C000
    .equ YM_SELECT, 0xFFFF8800
    .equ YM_DATA, 0xFFFF8802
    .equ GPDR, 0xFFFFFA01
    .equ AER, 0xFFFFFA03
    .equ DDR, 0xFFFFFA05
    .equ IERA, 0xFFFFFA07
    .equ IERB, 0xFFFFFA09
    .equ IPRA, 0xFFFFFA0B
    .equ IPRB, 0xFFFFFA0D
    .equ ISRA, 0xFFFFFA0F
    .equ ISRB, 0xFFFFFA11
    .equ IMRA, 0xFFFFFA13
    .equ IMRB, 0xFFFFFA15
    .equ VR, 0xFFFFFA17
    .equ TACR, 0xFFFFFA19
    .equ TBCR, 0xFFFFFA1B
    .equ TCDCR, 0xFFFFFA1D
    .equ TADR, 0xFFFFFA1F
    .equ TBDR, 0xFFFFFA21
    .equ TCDR, 0xFFFFFA23
    .equ TDDR, 0xFFFFFA25
    .equ SCR, 0xFFFFFA27
    .equ UCR, 0xFFFFFA29
    .equ RSR, 0xFFFFFA2B
    .equ TSR, 0xFFFFFA2D
    .equ UDR, 0xFFFFFA2F
    .equ VECTOR_BUS_ERROR, 0x08
    .equ VECTOR_ILLEGAL, 0x10
    .equ VECTOR_VBL, 0x70
    .equ VECTOR_TIMER_D, 0x110
    .equ VECTOR_TIMER_C, 0x114
    .equ VECTOR_TIMER_B, 0x120
    .equ VECTOR_TIMER_A, 0x134
    .equ VECTOR_GPIP7, 0x13C
    .equ DMA_CONTROL, 0xFFFF8901
    .equ DMA_START_HIGH, 0xFFFF8903
    .equ DMA_START_MIDDLE, 0xFFFF8905
    .equ DMA_START_LOW, 0xFFFF8907
    .equ DMA_COUNTER_HIGH, 0xFFFF8909
    .equ DMA_COUNTER_MIDDLE, 0xFFFF890B
    .equ DMA_COUNTER_LOW, 0xFFFF890D
    .equ DMA_END_HIGH, 0xFFFF890F
    .equ DMA_END_MIDDLE, 0xFFFF8911
    .equ DMA_END_LOW, 0xFFFF8913
    .equ DMA_MODE, 0xFFFF8921
    .equ MICROWIRE_DATA, 0xFFFF8922
    .equ MICROWIRE_MASK, 0xFFFF8924
)";

inline std::string withEquates(const std::string& source) { return std::string(EQUATES) + source; }

// Loads assembled bytes at LOAD into a machine just reset (an STE with ste),
// and starts them at sr; free RAM begins FREE_RAM_GAP past them.
inline void start(AtariSt& st, const std::vector<ymu8>& code, ymu16 sr = 0x2700, bool ste = false) {
    st.reset(ste, LOAD + ymu32(code.size()) + FREE_RAM_GAP);
    st.bus.memory.loadRam(LOAD, code.data(), ymu32(code.size()));
    st.startProgram(LOAD, sr);
}

// Runs until the program faults (its closing `illegal`) or `limit` cycles pass.
inline void runToEnd(AtariSt& st, ymu64 limit) {
    const ymu64 slice = 10000;
    while (!st.faulted() && st.cycle() < limit) st.runUntil(st.cycle() + slice);
}

// Loads the program into a machine just reset and runs it to its end.
inline void runProgram(AtariSt& st, const std::vector<ymu8>& code, ymu64 limit = 100000) {
    start(st, code);
    runToEnd(st, limit);
}

inline ymu8 resultByte(const AtariSt& st, ymu32 index) { return st.bus.memory.ramByte(RESULTS + index); }
inline ymu16 resultWord(const AtariSt& st, ymu32 index) { return st.bus.memory.ramWord(RESULTS + 2 * index); }
inline ymu32 resultLong(const AtariSt& st, ymu32 index) { return st.bus.memory.ramLong(RESULTS + 4 * index); }

// The writes the program made to one YM register.
inline std::vector<YmRegisterWrite> writesTo(const AtariSt& st, ymu8 reg) {
    std::vector<YmRegisterWrite> found;
    for (const YmRegisterWrite& write : st.bus.ym.writes)
        if (write.reg == reg) found.push_back(write);
    return found;
}

}  // namespace stprogram

// Assembles a program (with the equates) into `code` or ends the test.
#define ASSEMBLE_PROGRAM_OR_SKIP(source, code) ASSEMBLE_OR_SKIP(stprogram::withEquates(source), stprogram::LOAD, code)

#endif
