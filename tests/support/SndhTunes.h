// Synthetic SNDH tunes for the engine's tests: 68000 source assembled at
// test time (M68kAssembler.h) behind a header of the tests' choosing, and a
// song object that plays them with the register-write trace on.
#ifndef CHIPTOON_TESTS_SNDHTUNES_H
#define CHIPTOON_TESTS_SNDHTUNES_H

#include <string>
#include <vector>

#include "M68kAssembler.h"
#include "SndhBuilding.h"
#include "SongPlayer.h"
#include "songHandle.h"

namespace sndhtunes {

// Where the engine loads a file (AtariSt::LOAD_ADDRESS).
const ymu32 LOAD_ADDRESS = 0x40000;

// The code block starts with three branches (INIT, EXIT, PLAY at +0, +4,
// +8) to the labels init, exit and play of `body`, which the source must
// define. Ends the test (skipped without the assembler) on failure.
inline std::string withEntryTable(const std::string& body) {
    return "    bra.w init\n    bra.w exit\n    bra.w play\n" + body;
}

// Assembles source as the code of header's file, at the address it is
// loaded to, and returns the file; an empty file with `error` set when it
// does not assemble.
inline sndhbuilding::Bytes buildTune(sndhbuilding::SndhBuilder header, const std::string& body, std::string& error) {
    // The linker starts its text on a multiple of 4 (filling with nop):
    // NUL bytes after the tags, which the tag scan skips, put it there.
    while (header.codeStart() % 4 != 0) header.byte(0);
    std::vector<ymu8> code;
    const ymu32 base = LOAD_ADDRESS + ymu32(header.codeStart());
    if (!m68kasm::assemble(withEntryTable(body), base, code, error)) return {};
    if (code.size() < 12 || code[0] != 0x60 || code[1] != 0x00) {
        error = "the code does not start with the entry table";
        return {};
    }
    header.code.assign(code.begin(), code.end());
    header.initInCode = 0;
    header.exitInCode = 4;
    header.playInCode = 8;
    return header.build();
}

// The writes the song's renders recorded, taken all at once.
inline std::vector<SongRegisterWrite> takeAll(SongPlayer& song) {
    std::vector<SongRegisterWrite> all;
    SongRegisterWrite chunk[256];
    while (yms32 got = song.takeWrites(chunk, 256)) all.insert(all.end(), chunk, chunk + got);
    return all;
}

// The writes of one register, in order.
inline std::vector<SongRegisterWrite> writesOf(const std::vector<SongRegisterWrite>& writes, int reg) {
    std::vector<SongRegisterWrite> of;
    for (const SongRegisterWrite& w : writes)
        if (w.reg == reg) of.push_back(w);
    return of;
}

}  // namespace sndhtunes

// Builds the tune into `file` or ends the test: skipped without the
// assembler, failed with its messages.
#define BUILD_TUNE_OR_SKIP(header, body, file)                                                      \
    do {                                                                                            \
        if (!m68kasm::assemblerInstalled())                                                         \
            GTEST_SKIP() << "m68k-linux-gnu-as is not installed (Debian: binutils-m68k-linux-gnu)"; \
        std::string tuneError_;                                                                     \
        (file) = sndhtunes::buildTune((header), (body), tuneError_);                                \
        ASSERT_FALSE((file).empty()) << tuneError_;                                                 \
    } while (0)

#endif
