// Assembles 68000 source text into bytes at test time with
// m68k-linux-gnu-as -m68000 (registers with or without %), linked at the
// address the code runs from, and m68k-linux-gnu-objcopy -O binary, in a
// private temporary folder. The build itself needs no cross assembler;
// test.sh installs binutils-m68k-linux-gnu so the tests never go without.
#ifndef CHIPTOON_TESTS_M68KASSEMBLER_H
#define CHIPTOON_TESTS_M68KASSEMBLER_H

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "ymTypes.h"

namespace m68kasm {

inline bool assemblerInstalled() {
    return system("command -v m68k-linux-gnu-as >/dev/null 2>&1 && command -v m68k-linux-gnu-objcopy >/dev/null 2>&1") ==
           0;
}

inline std::string readText(const std::string& path) {
    std::string text;
    FILE* in = fopen(path.c_str(), "rb");
    if (!in) return text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
    fclose(in);
    return text;
}

// The text section of `source` as raw bytes, linked to run at `base` (so
// that absolute references to labels hold their addresses). False with the
// assembler's messages in `error` when it does not assemble.
inline bool assemble(const std::string& source, ymu32 base, std::vector<ymu8>& bytes, std::string& error) {
    bytes.clear();
    char dir[] = "/tmp/chiptoon-m68k-XXXXXX";
    if (!mkdtemp(dir)) {
        error = "no temporary folder";
        return false;
    }
    const std::string folder = dir;
    FILE* out = fopen((folder + "/program.s").c_str(), "wb");
    bool ok = out && fwrite(source.data(), 1, source.size(), out) == source.size();
    if (out) ok = fclose(out) == 0 && ok;
    char link[96];
    snprintf(link, sizeof link, " && m68k-linux-gnu-ld -e 0x%X -Ttext=0x%X -o program.elf program.o", unsigned(base),
             unsigned(base));
    const std::string command = "cd " + folder +
                                " && m68k-linux-gnu-as -m68000 --register-prefix-optional -o program.o program.s 2>messages.txt" + link +
                                " 2>>messages.txt && m68k-linux-gnu-objcopy -O binary -j .text program.elf program.bin"
                                " 2>>messages.txt";
    ok = ok && system(command.c_str()) == 0;
    if (ok) {
        std::string binary = readText(folder + "/program.bin");
        bytes.assign(binary.begin(), binary.end());
    } else {
        error = readText(folder + "/messages.txt");
        if (error.empty()) error = "the assembler could not be run";
    }
    if (system(("rm -rf " + folder).c_str()) != 0) {
        // a folder left in /tmp is no failure of the test
    }
    return ok;
}

}  // namespace m68kasm

// Assembles into `bytes` or ends the test: skipped without the assembler,
// failed with its messages on an error.
#define ASSEMBLE_OR_SKIP(source, base, bytes)                                                               \
    do {                                                                                              \
        if (!m68kasm::assemblerInstalled())                                                           \
            GTEST_SKIP() << "m68k-linux-gnu-as is not installed (Debian: binutils-m68k-linux-gnu)";   \
        std::string assemblerError_;                                                                  \
        ASSERT_TRUE(m68kasm::assemble((source), (base), (bytes), assemblerError_)) << assemblerError_;        \
    } while (0)

#endif
