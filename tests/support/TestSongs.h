// Builders for small song files in memory, shared by the tests.
#ifndef CHIPTOON_TESTS_TESTSONGS_H
#define CHIPTOON_TESTS_TESTSONGS_H

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ymTypes.h"

namespace testsongs {

using Bytes = std::vector<ymu8>;

// The whole file, or no bytes when it cannot be read.
inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each call appends to bytes and returns the writer, so the order of a chain of calls is the byte
// order of the file.
struct ByteWriter {
    Bytes bytes;

    // Copies exactly four characters without a terminator, so text must hold at least four.
    ByteWriter& tag(const char* text) {
        for (int i = 0; i < 4; i++) bytes.push_back(static_cast<ymu8>(text[i]));
        return *this;
    }
    ByteWriter& raw(const Bytes& more) {
        for (ymu8 b : more) bytes.push_back(b);
        return *this;
    }
    ByteWriter& text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return *this;
    }
    // Keeps only the low 8 bits; the wider writers rely on this and pass shifted values unmasked.
    // u16(0x1234) appends 0x12, then 0x34.
    ByteWriter& u8(ymu32 v) {
        bytes.push_back(static_cast<ymu8>(v));
        return *this;
    }
    ByteWriter& u16(ymu32 v) { return u8(v >> 8).u8(v); }
    ByteWriter& u32(ymu32 v) { return u16(v >> 16).u16(v); }
    ByteWriter& u32le(ymu32 v) { return u8(v).u8(v >> 8).u8(v >> 16).u8(v >> 24); }
    ByteWriter& signature() {
        for (char c : std::string("PeLoRiN!")) bytes.push_back(static_cast<ymu8>(c));
        return *this;
    }
};

// Groups the bytes by register instead of by frame: frames {1, 2, ...} and {3, 4, ...} become 1,
// 3, 2, 4, ... No frames give no bytes.
template <size_t N>
Bytes interleave(const std::vector<std::array<ymu8, N>>& frames) {
    Bytes out;
    for (size_t r = 0; r < N; r++)
        for (const auto& frame : frames) out.push_back(frame[r]);
    return out;
}

using Frame14 = std::array<ymu8, 14>;
using Frame16 = std::array<ymu8, 16>;

// A "YM2!", "YM3!" or "YM3b" file (the loop frame is only written for "YM3b").
inline Bytes makeShortDump(const char* tag, const std::vector<Frame14>& frames, ymu32 loopFrame = 0) {
    // No frame count is written: two frames make 4 + 2 * 14 = 32 bytes, or 36 with the loop frame
    // of "YM3b", which is little-endian unlike the fields of a long dump.
    ByteWriter w;
    w.tag(tag).raw(interleave(frames));
    if (std::string(tag) == "YM3b") w.u32le(loopFrame);
    return w.bytes;
}

struct LongDump {
    bool ym6 = true;
    std::vector<Frame16> frames;
    // Bit 0 also selects the layout makeLongDump writes, so header and data agree; other bits only
    // reach the header.
    ymu32 attributes = 1;  // interleaved
    std::vector<Bytes> drums;
    ymu32 chipClock = 2000000;
    ymu32 frameRate = 50;
    ymu32 loopFrame = 0;
    Bytes extra;
    std::string name = "name", author = "author", comment = "comment";
    // Overrides the header's frame count when set.
    bool overrideFrameCount = false;
    ymu32 frameCountField = 0;
};

inline Bytes makeLongDump(const LongDump& d) {
    ByteWriter w;
    w.tag(d.ym6 ? "YM6!" : "YM5!").signature();
    // An overridden count changes this field alone; the data still holds all of d.frames, so a
    // test can make the two disagree.
    w.u32(d.overrideFrameCount ? d.frameCountField : static_cast<ymu32>(d.frames.size()));
    w.u32(d.attributes).u16(static_cast<ymu32>(d.drums.size())).u32(d.chipClock).u16(d.frameRate);
    w.u32(d.loopFrame).u16(static_cast<ymu32>(d.extra.size())).raw(d.extra);
    // Each drum is preceded by its own 32-bit size, and an empty one still writes a size of 0.
    for (const Bytes& drum : d.drums) w.u32(static_cast<ymu32>(drum.size())).raw(drum);
    w.text(d.name).text(d.author).text(d.comment);
    if (d.attributes & 1) {
        w.raw(interleave(d.frames));
    } else {
        for (const auto& frame : d.frames) w.raw(Bytes(frame.begin(), frame.end()));
    }
    return w.bytes;
}

// Frames whose registers are all zero except byte 13 = 0xFF (no envelope write).
template <size_t N>
std::vector<std::array<ymu8, N>> quietFrames(size_t count) {
    // The braces zero every register. N must be at least 14 for index 13 to exist.
    std::array<ymu8, N> frame{};
    frame[13] = 0xFF;
    return std::vector<std::array<ymu8, N>>(count, frame);
}

}  // namespace testsongs

#endif
