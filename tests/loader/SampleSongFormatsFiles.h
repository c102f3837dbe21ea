// Builders of small "MIX1", "YMT1" and "YMT2" files for the tests of the
// sample-song loader and of the two sample engines.
#ifndef CHIPTOON_TESTS_SAMPLESONGFORMATSFILES_H
#define CHIPTOON_TESTS_SAMPLESONGFORMATSFILES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace samplefiles {

typedef std::vector<uint8_t> Bytes;

struct ByteBuilder {
    Bytes bytes;

    ByteBuilder& u8(uint32_t value) {
        bytes.push_back(static_cast<uint8_t>(value));
        return *this;
    }
    ByteBuilder& u16(uint32_t value) { return u8(value >> 8).u8(value); }
    ByteBuilder& u32(uint32_t value) { return u16(value >> 16).u16(value); }
    ByteBuilder& text(const std::string& value) {
        bytes.insert(bytes.end(), value.begin(), value.end());
        return u8(0);
    }
    ByteBuilder& raw(const Bytes& value) {
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
    ByteBuilder& tagAndSignature(const char* tag) {
        raw(Bytes(tag, tag + 4));
        const char signature[] = "PeLoRiN!";
        return raw(Bytes(signature, signature + 8));
    }
};

struct Block {
    uint32_t start;
    uint32_t length;
    uint16_t repeatCount;
    uint16_t replayFreq;
};

// A "MIX1" file. blockCount and sampleSize default to the real counts.
struct MixFile {
    uint32_t attributeWord = 1;  // signed samples: bytes load unchanged
    std::vector<Block> blocks;
    Bytes samples;
    int64_t blockCount = -1;
    int64_t sampleSize = -1;
    std::string name = "name", author = "author", comment = "comment";

    Bytes build() const {
        ByteBuilder b;
        b.tagAndSignature("MIX1").u32(attributeWord);
        b.u32(static_cast<uint32_t>(sampleSize < 0 ? samples.size() : sampleSize));
        b.u32(static_cast<uint32_t>(blockCount < 0 ? blocks.size() : blockCount));
        for (const Block& block : blocks) {
            b.u32(block.start).u32(block.length).u16(block.repeatCount).u16(block.replayFreq);
        }
        b.text(name).text(author).text(comment).raw(samples);
        return b.bytes;
    }
};

struct TrackerSample {
    Bytes data;
    uint32_t repeatLength;  // "YMT2" only
    int64_t size = -1;      // the header's size; defaults to data.size()
};

// One frame entry of one voice.
struct Entry {
    uint8_t sample;
    uint8_t volumeAndLoop;
    uint16_t frequency;
};
const uint8_t KEEP = 0xFF;  // entry sample byte: go on with the current one
const uint8_t LOOP = 0x40;  // entry volume byte: loop flag

// A tracker file. Frames are given frame-major; with the interleaved
// attribute they are written column by column.
struct TrackerFile {
    bool ymt2 = false;
    uint32_t voiceCount = 1;
    uint32_t frameRate = 50;
    int64_t frameCount = -1;  // defaults to frames.size()
    uint32_t loopFrame = 0;
    uint32_t attributeWord = 0;
    std::vector<TrackerSample> samples;
    std::vector<std::vector<Entry>> frames;  // [frame][voice]
    std::string name = "name", author = "author", comment = "comment";

    Bytes frameBytes() const {
        std::vector<Bytes> rows;
        for (const std::vector<Entry>& frame : frames) {
            ByteBuilder row;
            for (const Entry& e : frame) row.u8(e.sample).u8(e.volumeAndLoop).u16(e.frequency);
            rows.push_back(row.bytes);
        }
        if (!(attributeWord & 1)) {
            Bytes all;
            for (const Bytes& row : rows) all.insert(all.end(), row.begin(), row.end());
            return all;
        }
        Bytes columns;
        size_t width = rows.empty() ? 0 : rows[0].size();
        for (size_t column = 0; column < width; ++column) {
            for (const Bytes& row : rows) columns.push_back(row[column]);
        }
        return columns;
    }

    Bytes build() const {
        ByteBuilder b;
        b.tagAndSignature(ymt2 ? "YMT2" : "YMT1");
        b.u16(voiceCount).u16(frameRate);
        b.u32(static_cast<uint32_t>(frameCount < 0 ? frames.size() : frameCount));
        b.u32(loopFrame).u16(static_cast<uint32_t>(samples.size())).u32(attributeWord);
        b.text(name).text(author).text(comment);
        for (const TrackerSample& s : samples) {
            b.u16(static_cast<uint32_t>(s.size < 0 ? s.data.size() : s.size));
            if (ymt2) b.u16(s.repeatLength).u16(0xABCD);
            b.raw(s.data);
        }
        return b.raw(frameBytes()).bytes;
    }
};

// n bytes of one value.
inline Bytes filled(size_t n, uint8_t value) { return Bytes(n, value); }

}  // namespace samplefiles

#endif
