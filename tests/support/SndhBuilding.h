// Builds small SNDH files in memory for the tests: three bra.w branches to
// a code block after the tags (init, exit and play are one rts each by
// default), "SNDH", then whatever tags a test writes, byte for byte.
#ifndef CHIPTOON_TESTS_SNDHBUILDING_H
#define CHIPTOON_TESTS_SNDHBUILDING_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace sndhbuilding {

typedef std::vector<uint8_t> Bytes;

// Three rts: init, exit and play, in that order.
inline Bytes threeReturns() {
    Bytes code;
    for (int i = 0; i < 3; i++) code.push_back(0x4E), code.push_back(0x75);
    return code;
}

struct SndhBuilder {
    Bytes tags;
    Bytes code = threeReturns();
    // Where each branch goes, counted from the start of the code.
    size_t initInCode = 0, exitInCode = 2, playInCode = 4;
    // Whether zero bytes pad the tags to an even length before the code.
    bool alignCode = true;

    SndhBuilder& raw(const std::string& bytes) {
        tags.insert(tags.end(), bytes.begin(), bytes.end());
        return *this;
    }
    SndhBuilder& byte(uint8_t b) {
        tags.push_back(b);
        return *this;
    }
    SndhBuilder& word(uint32_t w) { return byte(uint8_t(w >> 8)).byte(uint8_t(w)); }
    SndhBuilder& longWord(uint32_t l) { return word(l >> 16).word(l); }
    // A tag name and its text, NUL-terminated ("TITL", "COMM", "FLAG~" ...).
    SndhBuilder& text(const std::string& name, const std::string& value) { return raw(name).raw(value).byte(0); }
    SndhBuilder& tracks(int count) {
        const char digits[3] = {char('0' + count / 10), char('0' + count % 10), 0};
        return raw("##").raw(digits).byte(0);
    }
    // A timer tag ("TA" .. "TD", "!V") or "!#" with its decimal value.
    SndhBuilder& number(const std::string& name, long value) { return text(name, std::to_string(value)); }
    SndhBuilder& time(const std::vector<uint16_t>& seconds) {
        raw("TIME");
        for (uint16_t s : seconds) word(s);
        return *this;
    }
    SndhBuilder& frames(const std::vector<uint32_t>& counts) {
        raw("FRMS");
        for (uint32_t f : counts) longWord(f);
        return *this;
    }
    // "!#SN" or "FLAG": word offsets from the tag's first byte, then the
    // strings one after the other.
    SndhBuilder& stringTable(const std::string& name, const std::vector<std::string>& strings) {
        raw(name);
        size_t offset = 4 + 2 * strings.size();
        for (const std::string& s : strings) {
            word(uint32_t(offset));
            offset += s.size() + 1;
        }
        for (const std::string& s : strings) raw(s).byte(0);
        return *this;
    }
    SndhBuilder& end() { return raw("HDNS"); }

    size_t codeStart() const {
        size_t start = 16 + tags.size();
        if (alignCode && start % 2 != 0) start++;
        return start;
    }

    Bytes build() const {
        Bytes file;
        const size_t start = codeStart();
        const size_t targets[3] = {start + initInCode, start + exitInCode, start + playInCode};
        for (size_t slot = 0; slot < 3; slot++) {
            const uint32_t displacement = uint32_t(targets[slot] - (slot * 4 + 2));
            file.push_back(0x60);
            file.push_back(0x00);
            file.push_back(uint8_t(displacement >> 8));
            file.push_back(uint8_t(displacement));
        }
        for (char c : std::string("SNDH")) file.push_back(uint8_t(c));
        file.insert(file.end(), tags.begin(), tags.end());
        while (file.size() < start) file.push_back(0);
        file.insert(file.end(), code.begin(), code.end());
        return file;
    }
};

}  // namespace sndhbuilding

#endif
