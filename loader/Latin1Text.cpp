// Latin-1 to UTF-8: code point = byte, encoded in one or two bytes.
#include "Latin1Text.h"

namespace {

// The first code point that takes two UTF-8 bytes.
const ymu8 TWO_BYTE_START = 0x80;
// Lead byte 110xxxxx with the code point's top two bits, then 10xxxxxx.
const ymu8 LEAD_TWO = 0xC0;
const ymu8 CONTINUATION = 0x80;
const ymu8 SIX_BITS = 0x3F;
const yms32 CONTINUATION_SHIFT = 6;

}  // namespace

yms32 latin1ToUtf8(const ymu8* text, yms32 length, char* out, yms32 outSize) {
    yms32 needed = 0;
    yms32 written = 0;
    bool full = outSize <= 0;
    for (yms32 i = 0; i < length; i++) {
        const ymu8 byte = text[i];
        const yms32 width = byte < TWO_BYTE_START ? 1 : 2;
        needed += width;
        if (full || written + width > outSize - 1) {
            full = true;
            continue;
        }
        if (width == 1) {
            out[written++] = static_cast<char>(byte);
        } else {
            out[written++] = static_cast<char>(LEAD_TWO | (byte >> CONTINUATION_SHIFT));
            out[written++] = static_cast<char>(CONTINUATION | (byte & SIX_BITS));
        }
    }
    if (outSize > 0) out[written] = '\0';
    return needed;
}
