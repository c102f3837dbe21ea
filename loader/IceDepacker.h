// Pack-Ice 2.4 "ICE!" files back into their original bytes. The stream is
// read backwards from its last byte and the output is produced from its
// last byte down; every read and write is checked, whatever the bytes.
#ifndef CHIPTOON_ICEDEPACKER_H
#define CHIPTOON_ICEDEPACKER_H

#include "ymTypes.h"

enum {
    ICE_HEADER_SIZE = 12,
    // The best a stream can do is a 1033-byte match costing 22 bits, so a
    // genuine header never claims more than this many bytes per data byte.
    ICE_MAX_BYTES_PER_PACKED_BYTE = 376,
    // No SNDH comes near this (the largest ICE file of the archive unpacks
    // to 527,951 bytes, and the ST has 4 MiB); a larger claim is refused
    // before anything is allocated.
    ICE_MAX_UNPACKED_SIZE = 16 << 20,
};

// The messages, one per check, in the order the checks run; the last two
// are failures of the caller's side (memory, a wrong buffer).
extern const char* const ICE_TOO_SHORT;             // "ICE file too short"
extern const char* const ICE_NOT_ICE;               // "Not an ICE file"
extern const char* const ICE_PACKED_SIZE_WRONG;     // "ICE packed size wrong or file truncated"
extern const char* const ICE_UNPACKED_SIZE_ZERO;    // "ICE unpacked size is 0"
extern const char* const ICE_UNPACKED_SIZE_IMPOSSIBLE;  // "ICE unpacked size too large for the packed data"
extern const char* const ICE_UNPACKED_SIZE_OVER_LIMIT;  // "ICE unpacked size over 16 MiB"
extern const char* const ICE_LAST_BYTE_ZERO;        // "ICE last data byte is 0"
extern const char* const ICE_OUT_OF_BITS;           // "ICE stream out of input bits"
extern const char* const ICE_LITERAL_PAST_INPUT;    // "ICE literal run reaches into the header"
extern const char* const ICE_LITERAL_PAST_OUTPUT;   // "ICE literal run before the output start"
extern const char* const ICE_MATCH_PAST_OUTPUT;     // "ICE match before the output start"
extern const char* const ICE_MATCH_SOURCE_PAST_END; // "ICE match source past the output end"
extern const char* const ICE_STREAM_NOT_USED_UP;    // "ICE stream does not end at its header"
extern const char* const ICE_PICTURE_MODE;          // "ICE picture mode not supported"
extern const char* const ICE_MALLOC_ERROR;          // "MALLOC Error"
extern const char* const ICE_OUTPUT_SIZE_WRONG;     // "ICE output buffer does not match the unpacked size"

// True when bytes start with the magic "ICE!" (exact case): the file is
// meant to be unpacked, and anything wrong after that is damage.
bool isIcePacked(const ymu8* bytes, yms32 size);

// Runs the header checks (length, magic, packed size, unpacked size and its
// limits, a non-zero last data byte). Null with unpackedSize set, or the
// message of the first check that fails (unpackedSize is then 0).
const char* readIceUnpackedSize(const ymu8* bytes, yms32 size, yms32& unpackedSize);

// Unpacks into the caller's buffer of exactly the size readIceUnpackedSize
// gives (another outSize, or a null out, gets ICE_OUTPUT_SIZE_WRONG). Null
// on success, else the message of the first failed check; out is then
// partly written and not to be used.
const char* depackIceInto(const ymu8* bytes, yms32 size, ymu8* out, yms32 outSize);

// Unpacks into a new malloc buffer of unpackedSize bytes that the caller
// frees. Null on success; else the message, with unpacked null and
// unpackedSize 0. "MALLOC Error" when the buffer cannot be had.
const char* unpackIce(const ymu8* bytes, yms32 size, ymu8*& unpacked, yms32& unpackedSize);

#endif
