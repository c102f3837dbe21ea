// Builds small ".ay" (ZXAYEMUL) files in memory for the engine's tests:
// a song table, each song's points and its blocks of Z80 code, and a few
// Z80 pieces with their T-states.
#ifndef CHIPTOON_TESTS_AYBUILDING_H
#define CHIPTOON_TESTS_AYBUILDING_H

#include <stdint.h>

#include <string>
#include <vector>

namespace aybuild {

using Bytes = std::vector<uint8_t>;

struct Block {
    uint16_t address;
    Bytes code;
};

struct Song {
    std::string name = "Song";
    uint16_t lengthFrames = 0;
    uint16_t fadeFrames = 0;
    uint8_t hiReg = 0, loReg = 0;
    uint16_t stack = 0xF000;
    uint16_t init = 0x8000;
    uint16_t interrupt = 0x001B;  // a RET of the fill: the tune plays in Init
    std::vector<Block> blocks;
};

struct File {
    std::string author = "Author";
    std::string misc = "Misc";
    uint8_t firstSong = 0;
    std::vector<Song> songs;
};

// The bytes of the file: header, song table, then per song its name, data,
// points, block list and block bytes, then author and misc (every pointer
// relative to its own field, big-endian).
inline Bytes build(const File& file) {
    Bytes b;
    struct Fix {
        size_t field;
        size_t* target;
    };
    auto word = [&b](size_t at, uint32_t value) {
        b[at] = uint8_t(value >> 8);
        b[at + 1] = uint8_t(value);
    };
    auto point = [&](size_t field, size_t target) { word(field, uint16_t(int16_t(int64_t(target) - int64_t(field)))); };
    auto grow = [&b](size_t n) {
        const size_t at = b.size();
        b.resize(at + n, 0);
        return at;
    };
    auto text = [&](const std::string& t) {
        const size_t at = b.size();
        b.insert(b.end(), t.begin(), t.end());
        b.push_back(0);
        return at;
    };
    for (char c : std::string("ZXAYEMUL")) b.push_back(uint8_t(c));
    grow(12);
    b[9] = 3;  // player version: full Z80 with the beeper
    b[16] = uint8_t(file.songs.size() - 1);
    b[17] = file.firstSong;
    const size_t table = grow(4 * file.songs.size());
    point(18, table);
    for (size_t s = 0; s < file.songs.size(); s++) {
        const Song& song = file.songs[s];
        point(table + 4 * s, text(song.name));
        const size_t data = grow(14);
        point(table + 4 * s + 2, data);
        b[data] = 0, b[data + 1] = 1, b[data + 2] = 2, b[data + 3] = 3;
        word(data + 4, song.lengthFrames);
        word(data + 6, song.fadeFrames);
        b[data + 8] = song.hiReg;
        b[data + 9] = song.loReg;
        const size_t points = grow(6);
        point(data + 10, points);
        word(points, song.stack);
        word(points + 2, song.init);
        word(points + 4, song.interrupt);
        const size_t list = grow(6 * song.blocks.size() + 2);
        point(data + 12, list);
        for (size_t k = 0; k < song.blocks.size(); k++) {
            const size_t entry = list + 6 * k;
            word(entry, song.blocks[k].address);
            word(entry + 2, uint32_t(song.blocks[k].code.size()));
            const size_t bytes = b.size();
            b.insert(b.end(), song.blocks[k].code.begin(), song.blocks[k].code.end());
            point(entry + 4, bytes);
        }
    }
    point(12, text(file.author));
    point(14, text(file.misc));
    return b;
}

// Z80 pieces. Each comment gives the T-states, and for an OUT the T-state
// of its I/O cycle from the instruction's start (the machine logs that).
inline void append(Bytes& code, const Bytes& more) { code.insert(code.end(), more.begin(), more.end()); }

// LD BC,FFFDh (10); LD A,reg (7); OUT (C),A (12); LD B,BFh (7); LD A,value (7);
// OUT (C),A (12): 55 T-states, the data write's I/O cycle at +51.
const uint32_t AY_WRITE_TSTATES = 55, AY_WRITE_DATA_AT = 51;
inline Bytes ayWrite(uint8_t reg, uint8_t value) {
    return {0x01, 0xFD, 0xFF, 0x3E, reg, 0xED, 0x79, 0x06, 0xBF, 0x3E, value, 0xED, 0x79};
}
// LD HL,n (10); loop: DEC HL (6); LD A,H (4); OR L (4); JR NZ,loop (12, 7 the last):
// 5 + 26 n T-states for n >= 1.
inline uint32_t delayTstates(uint16_t n) { return 5 + 26u * n; }
inline Bytes delay(uint16_t n) { return {0x21, uint8_t(n), uint8_t(n >> 8), 0x2B, 0x7C, 0xB5, 0x20, 0xFB}; }
// LD A,value (7); OUT (FEh),A (11): 18 T-states, the I/O cycle at +14.
const uint32_t ULA_WRITE_TSTATES = 18, ULA_WRITE_AT = 14;
inline Bytes ulaWrite(uint8_t value) { return {0x3E, value, 0xD3, 0xFE}; }
// DI; HALT: the tune stops.
inline Bytes stop() { return {0xF3, 0x76}; }
// JR $: runs for ever without a sound.
inline Bytes spin() { return {0x18, 0xFE}; }
const uint8_t RET = 0xC9;
// Where Init starts: the stub's DI (4) and CALL Init (17).
const uint32_t INIT_START_TSTATE = 21;

// An interrupt routine counting in memory at 9000h and writing the count
// to the AY's register reg: the tone changes every frame.
inline Bytes countingInterrupt(uint8_t reg) {
    // LD A,(9000h); INC A; LD (9000h),A; LD D,A; LD BC,FFFDh; LD A,reg; OUT (C),A;
    // LD B,BFh; OUT (C),D; RET
    return {0x3A, 0x00, 0x90, 0x3C, 0x32, 0x00, 0x90, 0x57, 0x01, 0xFD, 0xFF,
            0x3E, reg,  0xED, 0x79, 0x06, 0xBF, 0xED, 0x51, RET};
}

// Init sounding a tone on each channel of mask (bit 0 A .. bit 2 C), at
// period `period` and level 15, then returning.
inline Bytes toneInit(uint8_t mask, uint8_t period) {
    Bytes code;
    for (uint8_t c = 0; c < 3; c++) {
        if (!(mask & (1 << c))) continue;
        append(code, ayWrite(uint8_t(2 * c), uint8_t(period + 7 * c)));
        append(code, ayWrite(uint8_t(8 + c), 15));
    }
    append(code, ayWrite(7, uint8_t(0x3F & ~mask)));  // tone on where asked, noise off
    code.push_back(RET);
    return code;
}

}  // namespace aybuild

#endif
