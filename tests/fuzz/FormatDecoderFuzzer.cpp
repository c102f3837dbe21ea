// Each song decoder behind a valid tag (and "PeLoRiN!" where the kind has
// one), so that inputs spend their bytes on the headers, tables and frames
// instead of on finding a tag. The first input byte picks the tag. The
// decoder runs alone, without a song object; what it decodes is walked end
// to end, so that every view it hands out is checked against its memory.
//
// One input's work: one decode and one walk, both bounded by the input's
// size (-max_len): a decoder refuses counts that its bytes cannot hold, and
// nothing here unpacks or plays.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <variant>
#include <vector>

#include "SongDecoder.h"

namespace {

// One choice of wrapper for the input. TAG_LENGTH characters of the tag go into the file, without
// its terminator.
struct Kind {
    const char* tag;
    bool hasSignature;
};

// The position in the table is what the first input byte selects, so adding or moving rows changes
// the tag that a saved input gets. With ten rows, byte 23 picks row 3, "YM4!".
const Kind KINDS[] = {
    {"YM2!", false}, {"YM3!", false}, {"YM3b", false}, {"YM4!", false}, {"YM5!", true},
    {"YM6!", true},  {"MIX1", true},  {"YMT1", true},  {"YMT2", true},
    {"SNDH", false},  // at offset 12, after the input's first 12 bytes
};
const size_t KIND_COUNT = sizeof KINDS / sizeof KINDS[0];
const char SIGNATURE[] = "PeLoRiN!";
const size_t TAG_LENGTH = 4;

// Unlike assert, this stays active when NDEBUG is defined; the abort makes libFuzzer keep the
// input, and the text says which check failed.
void require(bool holds, const char* what) {
    if (!holds) {
        fprintf(stderr, "decoder fuzz check failed: %s\n", what);
        abort();
    }
}

// Sums the bytes, so that each one is read (and the sum is used).
volatile unsigned sink;
// A null pointer is fine with size 0, since the loop then reads nothing.
void touch(const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    unsigned sum = 0;
    for (size_t i = 0; i < size; i++) sum += bytes[i];
    sink = sum;
}

// Expects a song that decoded successfully. The kind decides which payload must be present: SNDH
// and Digi-Mix songs return early, and the frame and sample checks below serve register dumps and
// trackers.
void walkDecodedSong(const DecodedSong& song) {
    for (const char* text : {song.name, song.author, song.comment, song.type, song.player}) {
        require(text != nullptr, "a text is null");
        touch(text, strlen(text));
    }
    const SongFacts& facts = song.facts;
    require(facts.frameCount >= 0, "negative frame count");
    if (isSndhKind(facts.kind)) {
        // get_if gives null instead of throwing when the variant holds another payload, so a
        // mismatch ends in a named check.
        const SndhData* sndh = std::get_if<SndhData>(&song.payload);
        require(sndh != nullptr, "SNDH song without its header");
        const SndhHeader& header = sndh->header;
        require(header.trackCount >= 1 && header.trackCount <= SNDH_MAX_TRACKS, "SNDH track count");
        require(header.defaultTrack >= 1 && header.defaultTrack <= header.trackCount, "SNDH default track");
        require(header.initOffset >= 0 && header.initOffset < song.byteCount, "INIT inside the file");
        require(header.playOffset >= 0 && header.playOffset < song.byteCount, "PLAY inside the file");
        for (const char* text : {sndh->year, sndh->ripper, sndh->converter, sndh->timerName, sndh->rateText})
            touch(text, strlen(text));
        // Goes through the whole array, past trackCount, because unused slots must hold readable
        // text too.
        for (yms32 track = 0; track < SNDH_MAX_TRACKS; track++) {
            require(sndh->trackFlags[track] != nullptr, "SNDH flags are never null");
            touch(sndh->trackFlags[track], strlen(sndh->trackFlags[track]));
        }
        return;
    }
    if (isDigiMixKind(facts.kind)) {
        const DigiMixData* mix = std::get_if<DigiMixData>(&song.payload);
        require(mix && mix->blockCount > 0 && mix->blocks && mix->samples, "Digi-Mix song without blocks");
        bool anyPlays = false;
        for (yms32 b = 0; b < mix->blockCount; b++) {
            const MixBlock& block = mix->blocks[b];
            // An empty block is skipped without looking at its start, but at least one block must
            // have a positive length.
            if (block.length > 0) {
                anyPlays = true;
                touch(mix->samples + block.start, block.length);
            }
        }
        require(anyPlays, "no Digi-Mix block plays");
        return;
    }
    const RegisterDumpData* dump = std::get_if<RegisterDumpData>(&song.payload);
    const TrackerData* tracker = std::get_if<TrackerData>(&song.payload);
    require(isTrackerKind(facts.kind) ? tracker != nullptr : dump != nullptr, "the payload is not the kind's");
    // The check above guarantees that the expected payload exists, so tracker is not null whenever
    // dump is.
    const ymu8* frames = dump ? dump->frames : tracker->frames;
    const yms32 frameSize = dump ? dump->frameSize : tracker->frameSize;
    require(facts.frameCount == 0 || frames, "frames missing");
    // frameCount was checked to be non-negative, so the cast cannot wrap; widening both factors
    // first avoids a signed overflow in the product.
    touch(frames, size_t(facts.frameCount) * size_t(frameSize));
    for (yms32 s = 0; s < song.sampleCount; s++) {
        const DrumOrInstrument& sample = song.samples[s];
        require(sample.repeatLength <= sample.size, "repeat length beyond the sample");
        if (sample.size > 0) touch(sample.data, sample.size);
    }
    if (isTrackerKind(facts.kind)) {
        require(tracker->voiceCount >= 1 && tracker->voiceCount <= MAX_TRACKER_VOICES, "tracker voice count");
        // Four bytes per voice and frame: 4 voices need a frame size of 16.
        require(tracker->frameSize == 4 * tracker->voiceCount, "tracker frame size");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Kind& kind = KINDS[data[0] % KIND_COUNT];
    std::vector<uint8_t> file(kind.tag, kind.tag + TAG_LENGTH);
    if (kind.hasSignature) file.insert(file.end(), SIGNATURE, SIGNATURE + strlen(SIGNATURE));
    file.insert(file.end(), data + 1, data + size);
    if (memcmp(kind.tag, "SNDH", TAG_LENGTH) == 0) {
        // The magic follows the three entry branches.
        const size_t branches = std::min<size_t>(12, size - 1);
        // Starts the file over, as SNDH has its magic after the branches. An input of 5 bytes
        // leaves 4 for the branches, padded with 8 zeros, then the magic: 16 bytes in all.
        file.assign(data + 1, data + 1 + branches);
        file.resize(12, 0);
        file.insert(file.end(), kind.tag, kind.tag + TAG_LENGTH);
        file.insert(file.end(), data + 1 + branches, data + size);
    }
    // A larger size would not fit the signed 32-bit length passed to the decoder.
    if (file.size() > 0x7FFFFFFF) return 0;

    DecodedSong song;
    const char* message = decodeSongFile(file.data(), static_cast<yms32>(file.size()), song);
    // A refusal is a normal outcome, provided it gives a reason; a null message means success.
    if (message) {
        require(*message != '\0', "a failure without a message");
        return 0;
    }
    walkDecodedSong(song);
    return 0;
}
