// Loading a song from a file or memory: reading the bytes, the tag
// dispatch, the register-dump decoders and de-interleaving.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ReadCursor.h"
#include "SongFileReader.h"
#include "SongPlayer.h"
#include "SongSignature.h"

namespace {

// Both loads drop the previous song, put the new bytes in fileData and hand over to
// decodeLoadedBytes, which unpacks them, lets decodeSong pick a decoder by tag and marks the song
// ready. The decoders write straight into the SongPlayer's fields. Register dumps finish in
// deInterleave, which swaps stream-ordered file bytes for one row per frame. For these dumps
// frameData points into the buffer fileData owns, so only fileData is freed. Failures travel as
// false, with the reason left in setLastError.
const yms32 SIGNATURE_OFFSET = 4;
const yms32 SIGNATURE_LENGTH = 8;
const yms32 HEADER_START = SIGNATURE_OFFSET + SIGNATURE_LENGTH;
const yms32 TAG_LENGTH = 4;
const yms32 SHORT_FRAME_SIZE = 14;
const yms32 LONG_FRAME_SIZE = 16;
const ymu32 DEFAULT_CHIP_CLOCK = 2000000;
const yms32 DEFAULT_FRAME_RATE = 50;
// Keeps 16 x frame count below 2^31.
const ymu32 MAX_LONG_FRAMES = 134217727;
const char PLAYER_TEXT[] = "YM-Chip driver.";

// Levels that widen a 4-bit drum step to a byte (after >> 7).
const ymu16 drumLevels[16] = {62,   161,  265,  377,  580,   774,   1155,  1575,
                              2260, 3088, 4570, 6233, 9330, 13187, 21220, 32767};
// Step 15 gives 32767 >> 7 = 255, step 8 gives 2260 >> 7 = 17 and step 0 gives 62 >> 7 = 0, so
// each result fits a byte.
const yms32 DRUM_LEVEL_SHIFT = 7;

// Reads four bytes unchecked; decodeSong rules out shorter files first.
bool hasTag(const ymu8* bytes, const char* tag) { return memcmp(bytes, tag, TAG_LENGTH) == 0; }

// Bytes 10 01 00 00 (hex) give 16 + 256 = 272. Each byte is widened to unsigned before its shift,
// since a top byte of 0x80 or more would not fit a signed int after << 24.
ymu32 readLittleEndian32(const ymu8* bytes) {
    return static_cast<ymu32>(bytes[0]) | (static_cast<ymu32>(bytes[1]) << 8) |
           (static_cast<ymu32>(bytes[2]) << 16) | (static_cast<ymu32>(bytes[3]) << 24);
}

// Takes the pointer by reference so the owner's field becomes null and a second release does
// nothing.
void releaseText(char*& text) {
    free(text);
    text = nullptr;
}

}  // namespace

// Shared end of both loads: unpack and decode fileData, then make the song
// ready to play from its start.
bool SongPlayer::decodeLoadedBytes() {
    if (!depackFile()) return false;
    if (!decodeSong()) {
        // failDecode leaves fileData alone; a failed decode gives the buffer back here.
        free(fileData);
        fileData = nullptr;
        return false;
    }
    chip.reset();
    // Set only after decoding has succeeded; unload cleared it at the start of the load.
    ready = 1;
    paused = 0;
    return true;
}

bool SongPlayer::loadFile(const char* path) {
    stop();
    unload();
    checkTypeSizes();

    // On failure readSongFile leaves fileData null, so there is nothing to free here.
    if (const char* problem = readSongFile(path, fileData, fileSize)) {
        setLastError(problem);
        return false;
    }
    return decodeLoadedBytes();
}

// Works on a private copy: the decoder may free and replace fileData, which must therefore come
// from malloc and not be the caller's memory. Null data is accepted only with size 0.
bool SongPlayer::loadMemory(const void* data, yms32 size) {
    stop();
    unload();
    checkTypeSizes();

    if (size < 0 || (size > 0 && !data)) {
        setLastError("MALLOC Error");
        return false;
    }
    fileSize = size;
    // malloc(0) may return null, which would look like a failed allocation, hence one byte at
    // least.
    fileData = static_cast<ymu8*>(malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (!fileData) {
        setLastError("MALLOC Error");
        return false;
    }
    if (size > 0) memcpy(fileData, data, static_cast<size_t>(size));
    return decodeLoadedBytes();
}

// Can be repeated, because each freed pointer is set to null and free ignores null. frameData and
// mixBlockData are only cleared, not freed.
void SongPlayer::unload() {
    ready = 0;
    paused = 1;
    songEnded = 0;
    releaseText(nameText);
    releaseText(authorText);
    releaseText(commentText);
    releaseText(typeText);
    releaseText(playerText);
    free(fileData);
    fileData = nullptr;
    frameData = nullptr;
    if (drums) {
        // Each drum has its own buffer, so these go before the table, and while drumCount still
        // tells its length.
        for (yms32 i = 0; i < drumCount; i++) free(drums[i].data);
    }
    drumCount = 0;
    free(drums);
    drums = nullptr;
    free(mixSamples);
    mixSamples = nullptr;
    free(mixBlocks);
    mixBlocks = nullptr;
    mixBlockData = nullptr;
}

// Undoes a half-finished decode and returns false, so a decoder can leave with "return
// failDecode(...)". Texts or drums not yet reached are null and pass through free harmlessly.
bool SongPlayer::failDecode(const char* message) {
    setLastError(message);
    if (drums) {
        for (yms32 i = 0; i < drumCount; i++) free(drums[i].data);
    }
    free(drums);
    drums = nullptr;
    drumCount = 0;
    releaseText(nameText);
    releaseText(authorText);
    releaseText(commentText);
    releaseText(typeText);
    releaseText(playerText);
    free(mixBlocks);
    mixBlocks = nullptr;
    free(mixSamples);
    mixSamples = nullptr;
    mixBlockData = nullptr;
    return false;
}

bool SongPlayer::decodeSong() {
    // Four bytes are needed before any tag can be compared.
    if (fileSize <= 3) {
        setLastError("File too small");
        return false;
    }
    const ymu8* tag = fileData;
    if (hasTag(tag, "YM2!")) return decodeRegisterDump14(SongKind::Ym2, "YM 2", "Converted by Pelorin.");
    if (hasTag(tag, "YM3!")) return decodeRegisterDump14(SongKind::Ym3, "YM 3", "");
    if (hasTag(tag, "YM3b")) return decodeYm3b();
    if (hasTag(tag, "YM4!")) {
        setLastError("No more YM4! support. Use YM5! format.");
        return false;
    }
    const bool ym5 = hasTag(tag, "YM5!"), ym6 = hasTag(tag, "YM6!");
    const bool mix1 = hasTag(tag, "MIX1");
    const bool ymt1 = hasTag(tag, "YMT1"), ymt2 = hasTag(tag, "YMT2");
    if (!(ym5 || ym6 || mix1 || ymt1 || ymt2)) {
        setLastError("Unknown YM format !");
        return false;
    }
    // The signature fills bytes 4 to 11, so at least 12 bytes must be there before it is checked.
    // The YM2 and YM3 kinds have left by now, as they carry none.
    if (fileSize <= HEADER_START - 1) {
        setLastError("File too small");
        return false;
    }
    if (!isSongSignature(fileData + SIGNATURE_OFFSET)) {
        setLastError("Not a valid YM format !");
        return false;
    }
    if (mix1) return decodeDigiMix();
    if (ymt1 || ymt2) return decodeTracker(ymt2);
    return decodeYm5Or6(ym6);
}

namespace {

// Fills the five texts of a register dump without a header of its own.
bool setFixedTexts(SongPlayer& song, const char* comment, const char* typeName) {
    // All five copies are tried before the single check below; if one fails, the caller's
    // failDecode releases the others.
    song.nameText = copyText("Unknown");
    song.authorText = copyText("Unknown");
    song.commentText = copyText(comment);
    song.typeText = copyText(typeName);
    song.playerText = copyText(PLAYER_TEXT);
    return song.nameText && song.authorText && song.commentText && song.typeText && song.playerText;
}

// Frames of the headerless kinds start right after the tag.
void setHeaderlessDefaults(SongPlayer& song) {
    song.chip.setClock(DEFAULT_CHIP_CLOCK);
    song.setFrameRate(DEFAULT_FRAME_RATE);
    song.frameData = song.fileData + TAG_LENGTH;
    song.frameSize = SHORT_FRAME_SIZE;
    song.drumCount = 0;
    // The Interleaved bit is what makes deInterleave do its work later; without it the streams
    // would be played as if they were rows.
    song.setAttributes(SongAttributes::Interleaved | SongAttributes::Seekable);
}

}  // namespace

bool SongPlayer::decodeRegisterDump14(SongKind songKind, const char* typeName, const char* comment) {
    kind = songKind;
    // Rounds down: a file of 40 bytes has 36 after the tag, giving 2 frames and 8 unused bytes.
    // Fewer than 18 bytes gives 0 frames and is refused below.
    frameCount = (fileSize - TAG_LENGTH) / SHORT_FRAME_SIZE;
    if (fileSize < TAG_LENGTH + SHORT_FRAME_SIZE) {
        setLastError("No frames in file");
        return false;
    }
    loopFrame = 0;
    // Must come before deInterleave, which relies on the frameData, frameSize and attributes set
    // here.
    setHeaderlessDefaults(*this);
    if (!setFixedTexts(*this, comment, typeName)) return failDecode("MALLOC Error");
    return deInterleave();
}

bool SongPlayer::decodeYm3b() {
    const yms32 loopFieldSize = 4;
    kind = SongKind::Ym3;
    frameCount = (fileSize - TAG_LENGTH - loopFieldSize) / SHORT_FRAME_SIZE;
    if (fileSize < TAG_LENGTH + SHORT_FRAME_SIZE + loopFieldSize) {
        setLastError("No frames in file");
        return false;
    }
    // The loop frame is the last four bytes of the file, wherever the frames end; the frame count
    // above leaves them out.
    loopFrame = static_cast<yms32>(readLittleEndian32(fileData + fileSize - loopFieldSize));
    setHeaderlessDefaults(*this);
    if (!setFixedTexts(*this, "", "YM 3b (loop)")) return failDecode("MALLOC Error");
    return deInterleave();
}

// Reads the header fields in file order, then the drums, the three texts and the frames, all
// through one cursor, so no read can be moved or dropped without shifting what follows.
bool SongPlayer::decodeYm5Or6(bool isYm6) {
    ReadCursor cursor = {fileData + HEADER_START, fileSize - HEADER_START};
    const ymu32 framesInHeader = readU32(cursor);
    setAttributes(readU32(cursor));
    drumCount = readU16(cursor);
    chip.setClock(readU32(cursor));
    setFrameRate(readU16(cursor));
    loopFrame = static_cast<yms32>(readU32(cursor));
    const yms32 extraSize = readU16(cursor);
    cursor.skip(extraSize);
    // Stored only once checked, so it never turns negative.
    frameCount = 0;
    if (cursor.bytesLeft <= 0) {
        // No drum table exists yet, so the count just read must not outlive this failure.
        drumCount = 0;
        setLastError("File too small");
        return false;
    }

    if (drumCount > 0) {
        // Zeroed, so failDecode can free every entry even when the loop stops halfway; a drum of
        // size 0 also keeps its null data.
        drums = static_cast<DrumSample*>(calloc(static_cast<size_t>(drumCount), sizeof(DrumSample)));
        if (!drums) return failDecode("MALLOC Error");
        for (yms32 i = 0; i < drumCount; i++) {
            const ymu32 size = readU32(cursor);
            if (cursor.bytesLeft <= 0) return failDecode("File too small");
            if (size == 0) continue;
            // Refused before the size is cast to a signed number for skip, where it would turn
            // negative.
            if (size >= 0x80000000u) return failDecode("To big drumtab");
            if (static_cast<ymu32>(cursor.bytesLeft) < size) return failDecode("File too small");
            DrumSample& drum = drums[i];
            // Copied because deInterleave frees the file buffer, and because the 4-bit steps are
            // widened in place.
            drum.data = copyBytes(cursor.position, size);
            if (!drum.data) return failDecode("MALLOC Error");
            drum.size = size;
            if (attributes & SongAttributes::FourBitDrums) {
                for (ymu32 j = 0; j < size; j++)
                    drum.data[j] = static_cast<ymu8>(drumLevels[drum.data[j] & 15] >> DRUM_LEVEL_SHIFT);
            }
            cursor.skip(static_cast<yms32>(size));
        }
    }

    if (!readSongTexts(cursor)) return failDecode("MALLOC Error");
    if (cursor.bytesLeft <= 0) return failDecode("File too small");

    kind = isYm6 ? SongKind::Ym6 : SongKind::Ym5;
    typeText = copyText(isYm6 ? "YM 6" : "YM 5");
    if (!typeText) return failDecode("MALLOC Error");
    // Comes before the cast and the multiplication below, as both need a count within this limit:
    // 16 x 134217727 = 2147483632 still fits.
    if (framesInHeader > MAX_LONG_FRAMES) return failDecode("Too many frames");
    frameCount = static_cast<yms32>(framesInHeader);
    if (cursor.bytesLeft < LONG_FRAME_SIZE * frameCount) return failDecode("File too small");
    // Such a song cannot be paced: no frame slot, or a division by zero.
    if (frameRate <= 0 || frameRate > outputRate) return failDecode("Invalid frame rate");

    // Points into fileData, which has to stay allocated when the frames are not interleaved.
    frameData = const_cast<ymu8*>(cursor.position);
    frameSize = LONG_FRAME_SIZE;
    // A file stored frame-major is played as stored; the drum bits have
    // done their work.
    setAttributes((attributes & SongAttributes::Interleaved) | SongAttributes::Seekable);
    playerText = copyText(PLAYER_TEXT);
    if (!playerText) return failDecode("MALLOC Error");
    return deInterleave();
}

// Stops at the first text that cannot be had; the caller's failDecode releases those already read.
bool SongPlayer::readSongTexts(ReadCursor& cursor) {
    nameText = readText(cursor);
    if (!nameText) return false;
    authorText = readText(cursor);
    if (!authorText) return false;
    commentText = readText(cursor);
    return commentText != nullptr;
}

// Turns streams (all values of register 0, then of register 1, ...) into rows. With 2 frames of 14
// bytes, the byte at 3 x 2 + 1 = 7 (stream 3, frame 1) moves to 1 x 14 + 3 = 17. Callers have
// checked that rowSize x frames bytes are present at frameData.
bool SongPlayer::deInterleave() {
    if (!(attributes & SongAttributes::Interleaved)) return true;
    const size_t rowSize = static_cast<size_t>(frameSize);
    const size_t frames = static_cast<size_t>(frameCount);
    ymu8* rows = static_cast<ymu8*>(malloc(rowSize * frames > 0 ? rowSize * frames : 1));
    if (!rows) {
        setLastError("Malloc error in deInterleave()\n");
        return false;
    }
    for (size_t stream = 0; stream < rowSize; stream++) {
        const ymu8* source = frameData + stream * frames;
        for (size_t frame = 0; frame < frames; frame++) rows[frame * rowSize + stream] = source[frame];
    }
    // Only now can the old buffer go, since the loop above was reading from it. The rows become
    // the new fileData, so unload frees them once.
    free(fileData);
    fileData = frameData = rows;
    // Marks the frames as rows, so another call would return at once and not scramble them.
    attributes &= ~static_cast<ymu32>(SongAttributes::Interleaved);
    return true;
}
