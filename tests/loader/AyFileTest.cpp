// The ".ay" (ZXAYEMUL) file: every field from files the test builds, each
// pointer and block fault with its message or note, the kind's facts and
// texts, the Latin-1 to UTF-8 table, and every file of the AY sample.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AyFile.h"
#include "DecodedSongAccess.h"
#include "KindDecoders.h"
#include "Latin1Text.h"
#include "SampleFolder.h"
#include "SongDecoder.h"
#include "TestSongs.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What a built song holds; the builder lays every record out and points
// at it, so that a case changes one thing and sees one fault.
struct BlockSpec {
    // The decoder takes an address word of 0 as the end of the block list, so a block given
    // address 0 would hide itself and the blocks after it.
    uint16_t address;
    // Stored as given, not derived from data.size(), so that a case can claim more bytes than it
    // supplies: 13 claimed with 4 present exercises the cut at the file end.
    uint16_t length;  // the Length word
    Bytes data;       // the bytes the offset points at
};

// The defaults describe a song that can start, so a test sets just the fields it is about. In the
// file the channels and the two register values are single bytes; the other numbers become
// big-endian words.
struct SongSpec {
    std::string name = "Song";
    uint8_t channels[4] = {0, 1, 2, 3};
    // Counted in frames of 20 ms, as is the fade. 0 means that the length is unknown, and the
    // decoder then reports a duration of 0 even when a fade is given.
    uint16_t length = 0;
    uint16_t fade = 0;
    uint8_t hiReg = 0;
    uint8_t loReg = 0;
    uint16_t stack = 0;
    // 0 here asks the decoder to start at the first block's address instead, which it reports
    // through initFromFirstBlock.
    uint16_t init = 0x8000;
    uint16_t interrupt = 0x8003;
    // 0xC9 is RET on the Z80. The block loads at 0x8000, so init finds its RET in the first byte,
    // and interrupt finds one at 0x8003, the fourth.
    std::vector<BlockSpec> blocks = {{0x8000, 4, {0xC9, 0x00, 0x00, 0xC9}}};
};

struct FileSpec {
    uint8_t fileVersion = 0;
    uint8_t playerVersion = 3;
    std::string author = "Author";
    std::string misc = "Misc";
    // Zero-based, and written without a check against the number of songs, so 1 selects the second
    // song as the default.
    uint8_t firstSong = 0;
    // Must hold 1 to 256 songs: build stores the size minus one in a single byte, so an empty list
    // would be written as 255 and read as 256 songs.
    std::vector<SongSpec> songs = {SongSpec()};
    // Bytes after the header, so that every record lies at an odd offset.
    bool oddOffsets = false;
    // Bytes between the records and the block data (to push data beyond a
    // signed offset's reach).
    size_t dataPadding = 0;
};

// A built file and where its fields lie, by name ("songTable",
// "song0.data", "song0.points", "song0.blocks", "song0.block1", ...).
struct Built {
    // Cases edit this buffer in place, cut it or append to it. The map below holds offsets, not
    // pointers, so its entries stay usable when an append moves the buffer.
    Bytes file;
    std::map<std::string, size_t> at;

    // at() throws on an unknown name, so a mistyped field name stops the test; the map's own
    // operator[] would add the name with offset 0 and let the case change the file id.
    size_t operator[](const std::string& name) const { return at.at(name); }
    // Overwrites two bytes that already exist, high byte first. It does not grow the file, so
    // offset + 1 must lie below file.size().
    void word(size_t offset, uint16_t value) {
        file[offset] = uint8_t(value >> 8);
        file[offset + 1] = uint8_t(value);
    }
    // Points the pointer field at offset to target.
    void point(size_t field, int64_t target) { word(field, uint16_t(int16_t(target - int64_t(field)))); }
};

// The same big-endian store as Built::word, for a plain buffer: the two bytes must have been
// appended before the call.
void putWord(Bytes& b, size_t offset, uint16_t value) {
    b[offset] = uint8_t(value >> 8);
    b[offset + 1] = uint8_t(value);
}

// Appends the records in one pass: header, song table, each song's data, points and block list,
// then texts, padding and block bytes. Pointers aim at records further on, so they are noted by
// name and filled in at the end. The default spec gives 73 bytes: song table at 20, song data at
// 24, points at 38, block list at 44, author at 52, misc at 59, name at 64 and block bytes at 69.
Built build(const FileSpec& spec) {
    Built built;
    Bytes& b = built.file;
    std::vector<std::pair<size_t, std::string>> pointers;  // field, target name
    // Appends count zero words and returns the offset of the first; an offset stays right when a
    // later append reallocates b. A pointer word that is never registered below keeps its 0, which
    // the decoder reads as absent.
    auto words = [&b](size_t count) {
        const size_t start = b.size();
        b.resize(b.size() + 2 * count, 0);
        return start;
    };
    // The target is named because it usually has no offset yet. The name must be in built.at by
    // the time the final loop resolves it, or the lookup throws.
    auto pointer = [&](size_t field, const std::string& target) { pointers.push_back({field, target}); };

    for (char c : std::string("ZXAYEMUL")) b.push_back(uint8_t(c));
    b.push_back(spec.fileVersion);
    b.push_back(spec.playerVersion);
    words(3);  // special player (0), author, misc
    // Eight id bytes and two version bytes put the three words at 10, 12 and 14. The two song
    // bytes follow at 16 and 17 and the song table pointer at 18, which makes a header of 20
    // bytes. The fault cases write to these offsets directly.
    pointer(12, "author");
    pointer(14, "misc");
    // The file holds the index of the last song, not the count: two songs are stored as 1.
    b.push_back(uint8_t(spec.songs.size() - 1));
    b.push_back(spec.firstSong);
    words(1);
    pointer(18, "songTable");
    if (spec.oddOffsets) b.push_back(0xEE);

    built.at["songTable"] = b.size();
    // The table entries need a loop of their own because they must lie back to back, four bytes
    // each: the name pointer, then the data pointer. The records they lead to follow in the next
    // loop.
    for (size_t s = 0; s < spec.songs.size(); s++) {
        const std::string song = "song" + std::to_string(s);
        built.at[song + ".entry"] = words(2);
        pointer(built[song + ".entry"], song + ".name");
        pointer(built[song + ".entry"] + 2, song + ".data");
    }
    for (size_t s = 0; s < spec.songs.size(); s++) {
        const SongSpec& songSpec = spec.songs[s];
        const std::string song = "song" + std::to_string(s);
        // The data record takes 14 bytes: four channel bytes, length at 4, fade at 6, the two
        // register bytes at 8 and 9, then the pointers to the points at 10 and to the block list
        // at 12. Cases reach the pointers as song1.data + 10 and + 12.
        const size_t data = built.at[song + ".data"] = b.size();
        b.insert(b.end(), songSpec.channels, songSpec.channels + 4);
        words(2);
        putWord(b, data + 4, songSpec.length);
        putWord(b, data + 6, songSpec.fade);
        b.push_back(songSpec.hiReg);
        b.push_back(songSpec.loReg);
        words(2);
        pointer(data + 10, song + ".points");
        pointer(data + 12, song + ".blocks");
        // Three words: stack, init and interrupt. The pointer to them was noted just above, before
        // this offset was known.
        const size_t points = built.at[song + ".points"] = words(3);
        putWord(b, points, songSpec.stack);
        putWord(b, points + 2, songSpec.init);
        putWord(b, points + 4, songSpec.interrupt);
        built.at[song + ".blocks"] = b.size();
        for (size_t k = 0; k < songSpec.blocks.size(); k++) {
            const std::string block = song + ".block" + std::to_string(k);
            // An entry is six bytes: address, length, and the pointer to the block's bytes at + 4.
            // Nothing else is appended inside this loop, so the entries stay adjacent as the list
            // requires.
            const size_t entry = built.at[block] = words(3);
            putWord(b, entry, songSpec.blocks[k].address);
            putWord(b, entry + 2, songSpec.blocks[k].length);
            pointer(entry + 4, block + ".bytes");
        }
        built.at[song + ".end"] = words(1);  // the 0 address
    }
    auto text = [&](const std::string& name, const std::string& value) {
        built.at[name] = b.size();
        b.insert(b.end(), value.begin(), value.end());
        b.push_back(0);
    };
    text("author", spec.author);
    text("misc", spec.misc);
    for (size_t s = 0; s < spec.songs.size(); s++) text("song" + std::to_string(s) + ".name", spec.songs[s].name);
    b.resize(b.size() + spec.dataPadding, 0);
    // Block bytes come last and in order, so the last block of the last song ends the file. A
    // Length word larger than that block's data therefore runs past the file end and not into some
    // other record.
    for (size_t s = 0; s < spec.songs.size(); s++) {
        for (size_t k = 0; k < spec.songs[s].blocks.size(); k++) {
            built.at["song" + std::to_string(s) + ".block" + std::to_string(k) + ".bytes"] = b.size();
            const Bytes& data = spec.songs[s].blocks[k].data;
            b.insert(b.end(), data.begin(), data.end());
        }
    }
    // A pointer is stored relative to the position of its own field. In the default file the
    // author field at 12 aims at 52 and so holds 40.
    for (const auto& entry : pointers) built.point(entry.first, int64_t(built[entry.second]));
    return built;
}

// The file's decoded form; the views point into its own copy.
struct Decoded {
    // The views in ay are raw pointers into this vector's buffer. Moving a Decoded hands the
    // buffer over and keeps them valid; a copy would get a new buffer while its views still
    // pointed at the old one.
    Bytes file;
    AyData ay;
    const char* error;
};

// Decodes from d.file and not from the argument, because callers pass temporaries such as
// build(spec).file that are gone after the call. Returning d by value elides or moves it, so the
// views survive.
Decoded decode(const Bytes& file) {
    Decoded d;
    d.file = file;
    d.error = decodeAyFile(d.file.data(), int32_t(d.file.size()), d.ay);
    return d;
}

// Uses the stored length and not a NUL, since a text that runs to the file end has no terminator
// behind it.
std::string str(const AyText& t) { return std::string(reinterpret_cast<const char*>(t.bytes), size_t(t.length)); }
// A null message means success. Turning it into words lets a fault and its absence be compared as
// strings, where building a std::string from a null pointer would be undefined.
std::string text(const char* message) { return message ? message : "(none)"; }

// The kind's decoder on a song that owns a copy of file, as decodeSongFile
// would call it once the kind is listed.
const char* decodeKind(const Bytes& file, DecodedSong& song) {
    // The bytes have to be in place before decodeAy, which is given nothing but the song and
    // leaves a payload that points into them.
    song.bytes.reset(static_cast<ymu8*>(malloc(file.size())));
    memcpy(song.bytes.get(), file.data(), file.size());
    song.byteCount = int32_t(file.size());
    return decodeAy(song);
}

std::string sampleFolder() { return SampleFolder::ay().path; }
std::vector<std::string> sampleFiles() { return SampleFolder::ay().files(".ay"); }

}  // namespace

TEST(AyFile, ProbeWantsZxayAtTheStart) {
    const Bytes file = build(FileSpec()).file;
    EXPECT_TRUE(probeAyFile(file.data(), int32_t(file.size())));
    // Four bytes are enough for a yes and three are not, so the probe cannot depend on the type in
    // bytes 4 to 7.
    EXPECT_TRUE(probeAyFile(file.data(), 4));
    EXPECT_FALSE(probeAyFile(file.data(), 3));
    EXPECT_FALSE(probeAyFile(nullptr, 0));
    Bytes lower = file;
    lower[0] = 'z';
    EXPECT_FALSE(probeAyFile(lower.data(), int32_t(lower.size())));
    // One byte in front shifts the id to offset 1: the probe must look at the start and not search
    // for it.
    Bytes moved = file;
    moved.insert(moved.begin(), 0);
    EXPECT_FALSE(probeAyFile(moved.data(), int32_t(moved.size())));
    Bytes amad = file;
    memcpy(amad.data() + 4, "AMAD", 4);
    EXPECT_TRUE(probeAyFile(amad.data(), int32_t(amad.size()))) << "the decoder names the other types";
}

TEST(AyFile, DecodesEveryFieldOfABuiltFile) {
    FileSpec spec;
    spec.fileVersion = 5;
    spec.playerVersion = 2;
    spec.author = "Tim Follin";
    spec.misc = "Agent X II (c) 1987";
    spec.firstSong = 1;
    SongSpec first;
    first.name = "Title (AY)";
    // A swapped order, so that a decoder which ignored these bytes and filled in 0, 1, 2, 3 would
    // fail.
    first.channels[0] = 1, first.channels[1] = 0, first.channels[2] = 3, first.channels[3] = 2;
    first.length = 3000;
    first.fade = 50;
    first.hiReg = 0x12;
    first.loReg = 0x34;
    first.stack = 0xFF00;
    first.init = 0x9000;
    first.interrupt = 0x9003;
    // The blocks differ in size and address so that mixing them up shows. The second loads at
    // 0x0038, where the Z80 jumps on an interrupt in mode 1.
    first.blocks = {{0x9000, 6, {1, 2, 3, 4, 5, 6}}, {0x0038, 2, {0xF5, 0xC9}}};
    SongSpec second;
    second.name = "In Game";
    second.length = 0;
    // A fade without a length, to show that the fade alone does not make a duration.
    second.fade = 500;
    second.init = 0;  // runs the first block
    second.interrupt = 0;
    second.blocks = {{0xA000, 3, {7, 8, 9}}};
    spec.songs = {first, second};
    const Built built = build(spec);
    const Decoded d = decode(built.file);
    ASSERT_EQ(d.error, nullptr) << d.error;
    const AyData& ay = d.ay;
    // The decoder keeps a pointer to the caller's buffer and copies nothing here, which is why
    // Decoded carries the bytes along with the result.
    EXPECT_EQ(ay.file, d.file.data());
    EXPECT_EQ(ay.fileSize, int32_t(d.file.size()));
    EXPECT_EQ(ay.fileVersion, 5);
    EXPECT_EQ(ay.playerVersion, 2);
    EXPECT_EQ(ay.specialPlayerOffset, -1) << "pointer 0 is absent";
    EXPECT_EQ(str(ay.author), "Tim Follin");
    EXPECT_EQ(str(ay.misc), "Agent X II (c) 1987");
    EXPECT_EQ(ay.songCount, 2);
    EXPECT_EQ(ay.firstSong, 1);
    EXPECT_EQ(ay.songTableOffset, int32_t(built["songTable"]));
    EXPECT_EQ(ay.machine, AY_MACHINE_SPECTRUM);
    EXPECT_EQ(ay.notes, 0u);

    const AySong& a = ay.songs[0];
    EXPECT_TRUE(a.canStart()) << a.fault;
    EXPECT_EQ(str(a.name), "Title (AY)");
    EXPECT_EQ(a.channelMap[0], 1);
    EXPECT_EQ(a.channelMap[1], 0);
    EXPECT_EQ(a.channelMap[2], 3);
    EXPECT_EQ(a.channelMap[3], 2);
    EXPECT_EQ(a.lengthFrames, 3000);
    EXPECT_EQ(a.fadeFrames, 50);
    EXPECT_EQ(a.durationMs, 61000) << "(3000 + 50) frames of 20 ms";
    EXPECT_EQ(a.hiReg, 0x12);
    EXPECT_EQ(a.loReg, 0x34);
    EXPECT_EQ(a.stack, 0xFF00);
    EXPECT_EQ(a.init, 0x9000);
    EXPECT_EQ(a.interrupt, 0x9003);
    EXPECT_FALSE(a.initFromFirstBlock);
    EXPECT_EQ(a.dataOffset, int32_t(built["song0.data"]));
    EXPECT_EQ(a.pointsOffset, int32_t(built["song0.points"]));
    EXPECT_EQ(a.blockListOffset, int32_t(built["song0.blocks"]));
    EXPECT_EQ(a.blockCount, 2);
    EXPECT_EQ(a.loadedBlockCount, 2);
    EXPECT_EQ(a.notes, 0u);
    const AyBlock code = ay.block(0, 0);
    EXPECT_EQ(code.address, 0x9000);
    EXPECT_EQ(code.fileLength, 6);
    EXPECT_EQ(code.length, 6);
    EXPECT_EQ(code.offset, int32_t(built["song0.block0.bytes"]));
    // Follows the decoded offset to the block's sixth and last byte, so a wrong offset is caught
    // by content as well as by position.
    EXPECT_EQ(d.file[size_t(code.offset) + 5], 6);
    const AyBlock rom = ay.block(0, 1);
    EXPECT_EQ(rom.address, 0x0038);
    EXPECT_EQ(rom.length, 2);
    EXPECT_EQ(rom.offset, int32_t(built["song0.block1.bytes"]));
    EXPECT_FALSE(ay.block(0, 2).loads()) << "past the list";
    EXPECT_FALSE(ay.block(2, 0).loads()) << "past the songs";
    EXPECT_FALSE(ay.block(-1, 0).loads());

    const AySong& b = ay.songs[1];
    EXPECT_TRUE(b.canStart()) << b.fault;
    EXPECT_EQ(str(b.name), "In Game");
    EXPECT_EQ(b.lengthFrames, 0);
    EXPECT_EQ(b.fadeFrames, 500);
    EXPECT_EQ(b.durationMs, 0) << "an unknown length has no duration, fade or not";
    EXPECT_EQ(b.init, 0xA000) << "init 0 runs the first block";
    EXPECT_TRUE(b.initFromFirstBlock);
    EXPECT_EQ(b.interrupt, 0);
    // Blocks are numbered within their song: block(1, 0) is the first block of song 1 although
    // song 0 has two of its own.
    EXPECT_EQ(ay.block(1, 0).offset, int32_t(built["song1.block0.bytes"]));
}

TEST(AyFile, WordsAtOddOffsetsReadTheSame) {
    FileSpec spec;
    // One filler byte moves the song table from 20 to 21. The records before the texts have even
    // sizes, so they all stay at odd offsets; the points, for example, lie at 39.
    spec.oddOffsets = true;
    spec.songs[0].length = 0x1234;
    spec.songs[0].stack = 0xABCD;
    const Built built = build(spec);
    // Checks the builder, not the decoder: if the layout changed so that these records became
    // even, the test would pass without testing odd reads.
    ASSERT_EQ(built["songTable"] % 2, 1u);
    ASSERT_EQ(built["song0.points"] % 2, 1u);
    const Decoded d = decode(built.file);
    ASSERT_EQ(d.error, nullptr) << d.error;
    EXPECT_EQ(d.ay.songs[0].lengthFrames, 0x1234);
    EXPECT_EQ(d.ay.songs[0].stack, 0xABCD);
    EXPECT_EQ(d.ay.block(0, 0).length, 4);
}

TEST(AyFile, FileFaultsAreRefusedWithTheirMessage) {
    struct Case {
        const char* what;
        std::function<void(Built&)> change;
        const char* message;
    };
    // The unchanged file has two songs and 114 bytes. The short table starts 7 bytes before the
    // end, one less than its two entries of 4 need. Writing 255 at byte 16 claims 256 songs, a
    // table of 1024 bytes. Default song 2 is one past the last, since the songs are 0 and 1.
    // Cutting to 19 bytes leaves the header one byte short.
    const Case cases[] = {
        {"shorter than the header", [](Built& b) { b.file.resize(19); }, AY_TOO_SHORT},
        {"another file id", [](Built& b) { b.file[3] = 'X'; }, AY_NOT_AY},
        {"type AMAD", [](Built& b) { memcpy(b.file.data() + 4, "AMAD", 4); }, AY_NOT_EMUL},
        {"song table pointer 0", [](Built& b) { b.word(18, 0); }, AY_SONG_TABLE_OUTSIDE},
        {"song table past the end", [](Built& b) { b.point(18, int64_t(b.file.size())); }, AY_SONG_TABLE_OUTSIDE},
        {"song table before the start", [](Built& b) { b.point(18, -2); }, AY_SONG_TABLE_OUTSIDE},
        {"song table too short for its entries",
         [](Built& b) { b.point(18, int64_t(b.file.size()) - 4 * 2 + 1); }, AY_SONG_TABLE_OUTSIDE},
        {"256 songs in a small file", [](Built& b) { b.file[16] = 255; }, AY_SONG_TABLE_OUTSIDE},
        {"default song past the last", [](Built& b) { b.file[17] = 2; }, AY_FIRST_SONG_OUT_OF_RANGE},
    };
    FileSpec spec;
    spec.songs = {SongSpec(), SongSpec()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Built built = build(spec);
        c.change(built);
        const Decoded d = decode(built.file);
        EXPECT_EQ(text(d.error), text(c.message));
        // The kind's decoder has to pass the same message on, not replace it with one of its own.
        DecodedSong song;
        EXPECT_EQ(text(decodeKind(built.file, song)), text(c.message));
    }
    const Decoded fits = decode(build(spec).file);
    EXPECT_EQ(fits.error, nullptr) << "the unchanged file decodes";
    AyData none;
    // A null file of size 0 is refused by its size, with the message for a short file.
    EXPECT_EQ(text(decodeAyFile(nullptr, 0, none)), text(AY_TOO_SHORT));
}

TEST(AyFile, SongFaultsStopThatSongOnly) {
    struct Case {
        const char* what;
        std::function<void(Built&)> change;  // on song 1 of two
        const char* fault;
    };
    // The cut cases miss by one byte: a data record of 14 bytes gets 13, and points of 6 bytes get
    // 5. A faulty song is still listed with its fault, while decodeAyFile itself succeeds.
    const Case cases[] = {
        {"song data pointer 0", [](Built& b) { b.word(b["song1.entry"] + 2, 0); }, AY_SONG_DATA_OUTSIDE},
        {"song data cut by the file end",
         [](Built& b) { b.point(b["song1.entry"] + 2, int64_t(b.file.size()) - 13); }, AY_SONG_DATA_OUTSIDE},
        {"song data before the start", [](Built& b) { b.point(b["song1.entry"] + 2, -2); }, AY_SONG_DATA_OUTSIDE},
        {"points pointer 0", [](Built& b) { b.word(b["song1.data"] + 10, 0); }, AY_POINTS_MISSING},
        {"points cut by the file end",
         [](Built& b) { b.point(b["song1.data"] + 10, int64_t(b.file.size()) - 5); }, AY_POINTS_MISSING},
        {"block list pointer 0", [](Built& b) { b.word(b["song1.data"] + 12, 0); }, AY_BLOCK_LIST_OUTSIDE},
        {"block list past the end",
         [](Built& b) { b.point(b["song1.data"] + 12, int64_t(b.file.size())); }, AY_BLOCK_LIST_OUTSIDE},
        {"first block address 0", [](Built& b) { b.word(b["song1.block0"], 0); }, AY_NO_BLOCKS},
        {"a block of length 0", [](Built& b) { b.word(b["song1.block1"] + 2, 0); }, AY_BLOCK_ZERO_LENGTH},
        {"every block outside the file",
         [](Built& b) {
             // 0x7FFF is positive whether read signed or unsigned, so it lands far past the end of
             // this small file either way. The second block's 0 is an absent pointer. With neither
             // block loadable the song has nothing to run.
             b.word(b["song1.block0"] + 4, 0x7FFF);
             b.word(b["song1.block1"] + 4, 0);
         },
         AY_NO_BLOCK_INSIDE},
    };
    FileSpec spec;
    SongSpec twoBlocks;
    // Two blocks, so that a fault in the second one, the length of 0, can be told from a fault in
    // the first.
    twoBlocks.blocks = {{0x8000, 2, {1, 2}}, {0x9000, 2, {3, 4}}};
    spec.songs = {SongSpec(), twoBlocks};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Built built = build(spec);
        c.change(built);
        const Decoded d = decode(built.file);
        ASSERT_EQ(d.error, nullptr) << d.error;
        EXPECT_TRUE(d.ay.songs[0].canStart()) << "the other song is untouched";
        EXPECT_EQ(text(d.ay.songs[1].fault), text(c.fault));
        DecodedSong song;
        EXPECT_EQ(text(decodeKind(built.file, song)), "(none)") << "the default song starts";
        // Byte 17 selects the default song. With the faulty song chosen the kind's decoder must
        // refuse the file, although the same bytes with song 0 as default were accepted just
        // above.
        built.file[17] = 1;
        DecodedSong second;
        EXPECT_EQ(text(decodeKind(built.file, second)), text(c.fault)) << "the default song cannot start";
    }
}

TEST(AyFile, BlocksAreCutAndMendedAsTheFormatSays) {
    struct Case {
        const char* what;
        BlockSpec block;
        size_t dataPadding;
        std::function<void(Built&)> change;
        int32_t length;
        int64_t offsetFromData;  // from the block's bytes as built; -1: skipped
        uint32_t notes;
    };
    const auto none = [](Built&) {};
    const Bytes four = {1, 2, 3, 4};
    // The memory ends at 0x10000: a block at 0xFFFE has room for 2 of its 4 bytes, while one at
    // 0xFFFC ends exactly there and is not cut. From 0xC000 there is room for 16384 bytes, so a
    // length of 65347 is cut to that, and then to 4 when the file holds no more. Each cut leaves
    // its own note, so both bits may be set together.
    const Case cases[] = {
        {"inside everything", {0x8000, 4, four}, 0, none, 4, 0, 0},
        {"past 64 KiB", {0xFFFE, 4, four}, 0, none, 2, 0, AY_NOTE_CLIPPED_AT_64K},
        {"ending at 64 KiB", {0xFFFC, 4, four}, 0, none, 4, 0, 0},
        {"past the file end", {0x8000, 13, four}, 0, none, 4, 0, AY_NOTE_CLIPPED_AT_FILE_END},
        {"0xC000 + 65,347 bytes: cut twice", {0xC000, 65347, four}, 0, none, 4, 0,
         AY_NOTE_CLIPPED_AT_64K | AY_NOTE_CLIPPED_AT_FILE_END},
        {"0xC000 + 65,347 bytes, 16 KiB there", {0xC000, 65347, Bytes(20000, 7)}, 0, none, 16384, 0,
         AY_NOTE_CLIPPED_AT_64K},
        {"signed offset outside, unsigned inside", {0x8000, 4, four}, 40000, none, 4, 0,
         AY_NOTE_OFFSET_READ_UNSIGNED},
        {"offset outside either way", {0x8000, 4, four}, 0,
         [](Built& b) { b.word(b["song0.block1"] + 4, 0x7FFF); }, 0, -1, AY_NOTE_BLOCK_OUTSIDE_SKIPPED},
        {"offset before the start", {0x8000, 4, four}, 0,
         [](Built& b) { b.point(b["song0.block1"] + 4, -1); }, 0, -1, AY_NOTE_BLOCK_OUTSIDE_SKIPPED},
        {"offset 0", {0x8000, 4, four}, 0, [](Built& b) { b.word(b["song0.block1"] + 4, 0); }, 0, -1,
         AY_NOTE_BLOCK_OUTSIDE_SKIPPED},
        {"offset at the file end", {0x8000, 4, four}, 0,
         [](Built& b) { b.point(b["song0.block1"] + 4, int64_t(b.file.size())); }, 0, -1,
         AY_NOTE_BLOCK_OUTSIDE_SKIPPED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileSpec spec;
        spec.dataPadding = c.dataPadding;
        // A good block ahead of it keeps the song startable when this one
        // is skipped; this one's bytes end the file.
        spec.songs[0].blocks = {{0x7000, 1, {0xC9}}, c.block};
        Built built = build(spec);
        c.change(built);
        if (c.dataPadding > 0) {
            // With the padding, the field at 54 aims at 40076, a distance of 40022. Read as signed
            // that is -25514, which lands before the file; read as unsigned it fits. Without this
            // distance over 0x8000 the case would not reach the second reading.
            ASSERT_GT(built["song0.block1.bytes"] - (built["song0.block1"] + 4), 0x8000u);
        }
        const Decoded d = decode(built.file);
        ASSERT_EQ(d.error, nullptr) << d.error;
        const AySong& song = d.ay.songs[0];
        EXPECT_TRUE(song.canStart()) << song.fault;
        EXPECT_EQ(song.blockCount, 2);
        const AyBlock block = d.ay.block(0, 1);
        EXPECT_EQ(block.address, c.block.address);
        // fileLength keeps the word as it stands in the file, while length is what remains after
        // the cuts, so the two differ when a block was clipped.
        EXPECT_EQ(block.fileLength, c.block.length);
        EXPECT_EQ(block.length, c.length);
        // A skipped block reports offset -1. A loaded one must start where the builder put its
        // bytes, because cutting takes bytes from the end and never from the start.
        EXPECT_EQ(block.offset, c.offsetFromData < 0 ? -1 : int32_t(built["song0.block1.bytes"] + c.offsetFromData));
        EXPECT_EQ(block.notes, c.notes);
        // Equality holds because the block ahead adds no other bit. In the padded case it too lies
        // beyond the signed reach and sets the same unsigned note.
        EXPECT_EQ(song.notes, c.notes) << "the song gathers its blocks' notes";
        // blockCount counts the entries in the list, loadedBlockCount those with bytes to load, so
        // skipping one lowers just the second.
        EXPECT_EQ(song.loadedBlockCount, c.offsetFromData < 0 ? 1 : 2);
        if (block.loads()) {
            EXPECT_LE(int64_t(block.offset) + block.length, int64_t(d.file.size()));
        }
    }
}

TEST(AyFile, AListWithoutItsEndStopsAtTheFileEnd) {
    FileSpec spec;
    spec.songs[0].blocks = {{0x8000, 2, {1, 2}}, {0x9000, 2, {3, 4}}};
    Built built = build(spec);
    // The list's two entries moved to the end of the file, followed by the
    // bytes of a case: a third entry cut short, or the 0 address as the
    // file's last bytes.
    struct Case {
        Bytes tail;
        uint32_t notes;
    };
    // The list ends at a whole 0 word. A single 0 byte at the file end is not one, so it counts as
    // unterminated, while two 0 bytes end the list and the 0x12 after them is not looked at. A
    // third entry with 5 of its 6 bytes is dropped.
    const Case cases[] = {
        {{}, AY_NOTE_BLOCK_LIST_UNTERMINATED},
        {{0x40}, AY_NOTE_BLOCK_LIST_UNTERMINATED},
        {{0x40, 0x00}, AY_NOTE_BLOCK_LIST_UNTERMINATED},
        {{0x40, 0x00, 0x00, 0x02, 0x00}, AY_NOTE_BLOCK_LIST_UNTERMINATED},
        {{0x00}, AY_NOTE_BLOCK_LIST_UNTERMINATED},
        {{0x00, 0x00}, 0},
        {{0x00, 0x00, 0x12}, 0},
    };
    const size_t list = built["song0.blocks"];
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.tail));
        Built moved = built;
        // The new list starts where the file ends now, at 79 in this layout. It has to be taken
        // before the copies make the file longer.
        const size_t newList = moved.file.size();
        for (size_t k = 0; k < 2; k++) {
            const size_t entry = list + 6 * k;
            // Turns the relative pointer back into a file offset, reading the two bytes as a
            // signed big-endian word and adding the field's own position.
            const int64_t target = int64_t(entry + 4) + int16_t((moved.file[entry + 4] << 8) | moved.file[entry + 5]);
            moved.file.insert(moved.file.end(), moved.file.begin() + int64_t(entry), moved.file.begin() + int64_t(entry) + 4);
            moved.file.resize(moved.file.size() + 2);
            // The copied entry needs a new value, since the distance depends on where the field
            // lies. The first block's bytes at 75 were 27 past the old field at 48 and are now 8
            // before the new one at 83.
            moved.point(moved.file.size() - 2, target);
        }
        moved.file.insert(moved.file.end(), c.tail.begin(), c.tail.end());
        moved.point(moved["song0.data"] + 12, int64_t(newList));
        const Decoded d = decode(moved.file);
        ASSERT_EQ(d.error, nullptr) << d.error;
        const AySong& song = d.ay.songs[0];
        // The cut third entry is not counted, so the two whole entries stay usable and the song
        // keeps them.
        EXPECT_EQ(song.blockCount, 2);
        EXPECT_EQ(song.loadedBlockCount, 2);
        EXPECT_EQ(song.notes, c.notes);
        EXPECT_EQ(d.ay.block(0, 1).address, 0x9000);
        EXPECT_EQ(d.ay.block(0, 1).offset, int32_t(built["song0.block1.bytes"]));
    }
}

TEST(AyFile, TextsStopAtTheirNulTheFileEndOrTheBound) {
    struct Case {
        const char* what;
        std::function<void(Built&)> change;  // on the author pointer
        std::string author;
        uint32_t notes;
    };
    // Pointer 0 means no text and leaves no note, unlike a pointer outside the file. A pointer two
    // bytes late is followed as it stands and gives "thor". A text cut by the file end or by the
    // length bound keeps what was read and gets the same note for both.
    const Case cases[] = {
        {"as built", [](Built&) {}, "Author", 0},
        {"pointer 0", [](Built& b) { b.word(12, 0); }, "", 0},
        {"pointer past the end", [](Built& b) { b.point(12, int64_t(b.file.size())); }, "", AY_NOTE_TEXT_OUTSIDE},
        {"pointer before the start", [](Built& b) { b.point(12, -3); }, "", AY_NOTE_TEXT_OUTSIDE},
        {"a few bytes late", [](Built& b) { b.point(12, int64_t(b["author"]) + 2); }, "thor", 0},
        {"running to the file end",
         [](Built& b) {
             // Aimed before the append on purpose: the present size is the offset where the new
             // text will begin.
             b.point(12, int64_t(b.file.size()));
             for (char c : std::string("Tail")) b.file.push_back(uint8_t(c));
         },
         "Tail", AY_NOTE_TEXT_UNTERMINATED},
        {"longer than the bound",
         [](Built& b) {
             // 300 characters with a NUL behind them, so it is the bound and not the file end that
             // stops the reading.
             b.point(12, int64_t(b.file.size()));
             b.file.resize(b.file.size() + 300, 'x');
             b.file.push_back(0);
         },
         std::string(AY_MAX_TEXT_LENGTH, 'x'), AY_NOTE_TEXT_UNTERMINATED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Built built = build(FileSpec());
        c.change(built);
        const Decoded d = decode(built.file);
        ASSERT_EQ(d.error, nullptr) << d.error;
        EXPECT_EQ(str(d.ay.author), c.author);
        // The file's own notes, kept apart from those of its songs; the author and misc texts
        // belong to the file.
        EXPECT_EQ(d.ay.notes, c.notes);
        EXPECT_EQ(str(d.ay.misc), "Misc");
    }
    // A name is read the same way, through its own pointer.
    Built built = build(FileSpec());
    // The first word of a table entry is the name pointer. An absent name gives an empty text and
    // does not keep the file from decoding.
    built.word(built["song0.entry"], 0);
    EXPECT_TRUE(decode(built.file).ay.songs[0].name.empty());
}

TEST(AyKind, TheFileBecomesTheSongsFactsTextsAndPayload) {
    FileSpec spec;
    // The spaces have to be trimmed before the text is compared with "?", or this author would be
    // shown as it stands.
    spec.author = " ? ";
    spec.misc = "  Game (c) 1987\r\n";
    spec.firstSong = 1;
    SongSpec first;
    first.name = "One";
    first.length = 100;
    SongSpec second;
    second.name = "  Caf\xE9 (AY) ";
    second.length = 1500;
    // Song 1 is the default, so its 1500 + 50 frames make the frame count of 1550, and at 20 ms
    // each the 31000 ms expected below. Song 0 has 100 frames and no fade: 2000 ms.
    second.fade = 50;
    spec.songs = {first, second};
    const Bytes file = build(spec).file;
    DecodedSong song;
    ASSERT_EQ(nullptr, decodeKind(file, song));
    EXPECT_EQ(song.facts.kind, SongKind::Ay);
    EXPECT_EQ(song.facts.frameRate, 50);
    EXPECT_EQ(song.facts.frameCount, 1550) << "the default song's length and fade";
    EXPECT_EQ(song.facts.loopFrame, 0);
    EXPECT_TRUE(song.facts.seekable);
    EXPECT_STREQ(song.name, "Caf\xE9 (AY)") << "the default song's name, trimmed, Latin-1 as in the file";
    EXPECT_STREQ(song.author, "Unknown") << "\"?\" says unknown";
    EXPECT_STREQ(song.comment, "Game (c) 1987");
    EXPECT_STREQ(song.type, "ZX AY");
    EXPECT_STREQ(song.player, "ZX Spectrum Z80 replay");
    const AyData& ay = payloadOf<AyData>(song);
    // The payload refers to the bytes the song owns, so it can be used only as long as that song
    // lives.
    EXPECT_EQ(ay.file, song.bytes.get());
    EXPECT_EQ(ay.songCount, 2);
    // The payload keeps the trimmed text from the file; "Unknown" is put in its place only in the
    // song's own author field.
    EXPECT_STREQ(ay.authorText, "?");
    EXPECT_STREQ(ay.songs[0].nameText, "One");
    EXPECT_STREQ(ay.songs[1].nameText, "Caf\xE9 (AY)");
    EXPECT_EQ(ay.songs[0].durationMs, 2000);
    EXPECT_EQ(ay.songs[1].durationMs, 31000);

    // Unknown length: no frames; an empty name says unknown.
    spec.songs[1].length = 0;
    spec.songs[1].name = "";
    // A second spelling of an unknown author, which has to give the same text as "?".
    spec.author = "<?>";
    DecodedSong unknown;
    ASSERT_EQ(nullptr, decodeKind(build(spec).file, unknown));
    EXPECT_EQ(unknown.facts.frameCount, 0);
    EXPECT_STREQ(unknown.name, "Unknown");
    EXPECT_STREQ(unknown.author, "Unknown");
}

TEST(AyKind, TheKindListDecodesIt) {
    const Bytes file = build(FileSpec()).file;
    DecodedSong song;
    ASSERT_EQ(decodeSongFile(file.data(), int32_t(file.size()), song), nullptr);
    EXPECT_EQ(song.facts.kind, SongKind::Ay);
    EXPECT_TRUE(std::holds_alternative<AyData>(song.payload));
    // Another container type gets its own message, not the unknown kind's.
    Bytes other = file;
    memcpy(other.data() + 4, "AMAD", 4);
    DecodedSong refused;
    EXPECT_STREQ(decodeSongFile(other.data(), int32_t(other.size()), refused), AY_NOT_EMUL);
}

TEST(AyKind, TypeTextPerMachine) {
    // loadAndExercise compares the type with these exact strings to tell that a seek emulates the
    // program. If one of them changed there, its limit on seek times would no longer apply to such
    // songs.
    EXPECT_STREQ(ayTypeText(AY_MACHINE_SPECTRUM), "ZX AY");
    EXPECT_STREQ(ayTypeText(AY_MACHINE_CPC), "CPC AY");
}

TEST(Latin1Text, EachByteBecomesItsCodePoint) {
    struct Case {
        Bytes latin1;
        std::string utf8;
    };
    // Bytes below 0x80 stay as they are; the others become two. For 0xE9 the top two bits give
    // 0xC0 | 3 = 0xC3 and the low six give 0x80 | 0x29 = 0xA9. The pairs 0x7F and 0x80, and 0xBF
    // and 0xC0, lie on either side of a change in the lead byte.
    const Case cases[] = {
        {{'A', 'y', ' ', '1'}, "Ay 1"},
        {{0x7F}, "\x7F"},
        {{0x80}, "\xC2\x80"},
        {{0xA0}, "\xC2\xA0"},
        {{0xB4}, "\xC2\xB4"},  // the acute accent used as an apostrophe in song names
        {{0xBF}, "\xC2\xBF"},
        {{0xC0}, "\xC3\x80"},
        {{0xE9}, "\xC3\xA9"},
        {{0xFF}, "\xC3\xBF"},
        {{'I', 0xB4, 'm', '\r', '\n'}, "I\xC2\xB4m\r\n"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        char out[32];
        // The fill contains no NUL, so the string comparison below can match only if the converter
        // wrote the terminator itself.
        memset(out, 0x55, sizeof out);
        const int32_t length = latin1ToUtf8(c.latin1.data(), int32_t(c.latin1.size()), out, int32_t(sizeof out));
        EXPECT_EQ(length, int32_t(c.utf8.size()));
        EXPECT_EQ(std::string(out), c.utf8);
    }
}

TEST(Latin1Text, ASmallBufferKeepsWholeCharactersOnly) {
    const Bytes text = {'a', 0xE9, 'b'};  // UTF-8: 61 C3 A9 62
    struct Case {
        int32_t outSize;
        std::string kept;
    };
    // outSize includes the NUL. With 3 bytes there is room for two characters' worth, but after
    // "a" the accented letter needs two more, so it is left out whole; 4 bytes hold it.
    const Case cases[] = {{1, ""}, {2, "a"}, {3, "a"}, {4, "a\xC3\xA9"}, {5, "a\xC3\xA9" "b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outSize);
        char out[8];
        memset(out, 0x55, sizeof out);
        // The result is the full length without the NUL, 4 here, whatever was kept. A caller can
        // thus tell that the text was cut, or ask for the size first.
        EXPECT_EQ(latin1ToUtf8(text.data(), 3, out, c.outSize), 4);
        EXPECT_EQ(std::string(out), c.kept);
        // The largest outSize in the table is 5, so this index stays inside the 8 bytes of out.
        EXPECT_EQ(out[c.outSize], 0x55) << "nothing written past outSize";
    }
    EXPECT_EQ(latin1ToUtf8(text.data(), 3, nullptr, 0), 4) << "the size alone";
}

TEST(AySample, EveryFileDecodesOrNamesItsFault) {
    const std::vector<std::string> names = sampleFiles();
    // The sample is optional: without its files the test reports itself as skipped and does not
    // fail.
    if (names.empty()) GTEST_SKIP() << "no AY sample at " << sampleFolder();
    int decoded = 0, refused = 0, songs = 0, faultySongs = 0, multiSong = 0;
    std::map<uint32_t, int> songsWithNote;
    // Keyed by the first eight characters of the file name. Refused files are not entered, so the
    // checks on particular files further down pass them by.
    std::map<std::string, Decoded> byHash;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Decoded d = decode(testsongs::readFile(sampleFolder() + "/" + name));
        if (d.error) {
            refused++;
            printf("  refused %s: %s\n", name.c_str(), d.error);
            continue;
        }
        decoded++;
        songs += d.ay.songCount;
        if (d.ay.songCount > 1) multiSong++;
        for (int32_t s = 0; s < d.ay.songCount; s++) {
            const AySong& song = d.ay.songs[s];
            if (!song.canStart()) {
                faultySongs++;
                printf("  %s song %d cannot start: %s\n", name.c_str(), s, song.fault);
            }
            // Walks the note bits one at a time from 1 up to AY_NOTE_TEXT_UNTERMINATED. This
            // counts on that being the highest bit: a note added above it would need a new limit
            // here.
            for (uint32_t bit = 1; bit <= AY_NOTE_TEXT_UNTERMINATED; bit <<= 1)
                if (song.notes & bit) songsWithNote[bit]++;
            // Every block's bytes lie in the file and its memory.
            for (int32_t k = 0; k < song.blockCount; k++) {
                const AyBlock block = d.ay.block(s, k);
                // A skipped block has offset -1 and no bytes, so the range checks apply only to
                // blocks that load.
                if (!block.loads()) continue;
                EXPECT_LE(int64_t(block.offset) + block.length, int64_t(d.file.size()));
                EXPECT_LE(int64_t(block.address) + block.length, 65536);
                EXPECT_GT(block.length, 0);
            }
        }
        DecodedSong song;
        // For a file that decodes, the kind's decoder answers with the default song's fault, or
        // with null when that song can start. This reads d.file and so has to come before the move
        // below.
        EXPECT_EQ(text(decodeKind(d.file, song)), text(d.ay.songs[d.ay.firstSong].fault));
        // A move and not a copy: the views stored in ay must go along with the buffer they point
        // into.
        byHash[name.substr(0, 8)] = std::move(d);
    }
    printf("AY sample: %zu files, %d decode (%d with more than one song, %d songs), %d refused; "
           "%d songs cannot start\n",
           names.size(), decoded, multiSong, songs, refused, faultySongs);
    printf("  songs with notes: 64 KiB cut %d, file end cut %d, unsigned offset %d, skipped block %d, "
           "unterminated list %d\n",
           songsWithNote[AY_NOTE_CLIPPED_AT_64K], songsWithNote[AY_NOTE_CLIPPED_AT_FILE_END],
           songsWithNote[AY_NOTE_OFFSET_READ_UNSIGNED], songsWithNote[AY_NOTE_BLOCK_OUTSIDE_SKIPPED],
           songsWithNote[AY_NOTE_BLOCK_LIST_UNTERMINATED]);
    EXPECT_EQ(refused, 0) << "AY.md measured no file a reader must refuse";
    EXPECT_EQ(faultySongs, 0) << "nor a song that cannot start";

    // The awkward files AY.md §6.2 names, where the sample has them.
    auto find = [&byHash](const char* hash) -> const Decoded* {
        // Returns null for a file the sample lacks, so each check below runs only where its file
        // is present. The pointers stay valid because byHash is not changed from here on.
        auto it = byHash.find(hash);
        return it == byHash.end() ? nullptr : &it->second;
    };
    if (const Decoded* d = find("bc9e5ebd")) {
        // Songs 7 and 8: offsets meant unsigned; their blocks then run back
        // to back (7's after 6's, 8's after 7's) to exactly the file end.
        EXPECT_EQ(d->file.size(), 46216u);
        // -1 marks that no block has been seen yet: song 6 only supplies the first end position,
        // and songs 7 and 8 are checked against the one before.
        int64_t previousEnd = -1;
        for (int32_t s : {6, 7, 8}) {
            SCOPED_TRACE(s);
            const AySong& song = d->ay.songs[s];
            // Song 6 is the contrast: its offsets are within signed reach, so it must not carry
            // the note. The loop further down checks the same for the songs outside these three.
            EXPECT_EQ(bool(song.notes & AY_NOTE_OFFSET_READ_UNSIGNED), s != 6);
            EXPECT_FALSE(song.notes & AY_NOTE_BLOCK_OUTSIDE_SKIPPED);
            EXPECT_EQ(song.loadedBlockCount, song.blockCount);
            const AyBlock last = d->ay.block(s, song.blockCount - 1);
            if (previousEnd >= 0) {
                EXPECT_EQ(last.offset, previousEnd);
            }
            previousEnd = int64_t(last.offset) + last.length;
        }
        EXPECT_EQ(previousEnd, 46216);
        for (int32_t s = 0; s < d->ay.songCount; s++) {
            if (s != 7 && s != 8) {
                EXPECT_FALSE(d->ay.songs[s].notes & AY_NOTE_OFFSET_READ_UNSIGNED) << s;
            }
        }
    }
    if (const Decoded* d = find("56569fef")) {
        // A block 13 bytes past the file end; only that cut applies.
        const AySong& song = d->ay.songs[0];
        EXPECT_EQ(song.notes, uint32_t(AY_NOTE_CLIPPED_AT_FILE_END));
        // Without this flag a song in which no block was cut would pass, as the checks inside the
        // loop would not run at all.
        bool found = false;
        for (int32_t k = 0; k < song.blockCount; k++) {
            const AyBlock block = d->ay.block(0, k);
            if (!(block.notes & AY_NOTE_CLIPPED_AT_FILE_END)) continue;
            found = true;
            EXPECT_EQ(block.fileLength - block.length, 13);
            EXPECT_EQ(int64_t(block.offset) + block.length, int64_t(d->file.size()));
        }
        EXPECT_TRUE(found);
    }
    if (const Decoded* d = find("015b167d")) {
        // Author and misc pointers a few bytes late: shown as they land.
        EXPECT_NE(str(d->ay.author).find("& Converted by SLaM/Universal"), std::string::npos) << str(d->ay.author);
        EXPECT_NE(str(d->ay.author)[0], '&') << "the pointer lands inside a word";
        // rfind with position 0 can match only at the start, so this tests that the text begins
        // with these words, whatever follows them.
        EXPECT_EQ(str(d->ay.misc).rfind("LaM/Universal 10/02/1999", 0), 0u) << str(d->ay.misc);
    }
    if (const Decoded* d = find("d1833fc4")) {
        EXPECT_TRUE(d->ay.misc.empty()) << "misc pointer 0";
        EXPECT_FALSE(d->ay.notes & AY_NOTE_TEXT_OUTSIDE) << "0 is absent, not outside";
    }
    if (const Decoded* d = find("529240c8")) {
        bool overStub = false;
        for (int32_t k = 0; k < d->ay.songs[0].blockCount; k++) overStub |= d->ay.block(0, k).address == 0x0004;
        EXPECT_TRUE(overStub) << "a block at 0x0004, over the stub";
    }
    if (const Decoded* d = find("5897ad9d")) {
        EXPECT_EQ(d->ay.songCount, 10);
        // Zero-based: 9 is the last of the ten songs.
        EXPECT_EQ(d->ay.firstSong, 9) << "the one file whose default song is not the first";
    }
    const struct {
        const char* hash;
        int32_t songCount;
    } counts[] = {{"035958df", 23}, {"a3c5a00b", 27}};
    for (const auto& c : counts) {
        if (const Decoded* d = find(c.hash)) {
            EXPECT_EQ(d->ay.songCount, c.songCount) << c.hash;
        }
    }
    if (const Decoded* d = find("bafe4d76")) {
        EXPECT_EQ(d->ay.fileVersion, 5);
    }
    if (const Decoded* d = find("26f853e9")) {
        // A name with 0xB4, an acute accent used as an apostrophe.
        bool found = false;
        for (int32_t s = 0; s < d->ay.songCount; s++) {
            const std::string name = str(d->ay.songs[s].name);
            if (name.find('\xB4') == std::string::npos) continue;
            found = true;
            // A Latin-1 byte becomes at most two bytes of UTF-8, and a decoded name has at most
            // AY_MAX_TEXT_LENGTH bytes, so twice that and a NUL holds the whole converted name.
            char utf8[2 * AY_MAX_TEXT_LENGTH + 1];
            latin1ToUtf8(d->ay.songs[s].name.bytes, d->ay.songs[s].name.length, utf8, int32_t(sizeof utf8));
            EXPECT_NE(std::string(utf8).find("\xC2\xB4"), std::string::npos) << name;
        }
        EXPECT_TRUE(found);
    }
}

TEST(AySample, MultiSongFilesGiveTheirCountAndNames) {
    const std::vector<std::string> names = sampleFiles();
    if (names.empty()) GTEST_SKIP() << "no AY sample at " << sampleFolder();
    int shown = 0;
    for (const std::string& name : names) {
        const Decoded d = decode(testsongs::readFile(sampleFolder() + "/" + name));
        // A refused file has no songs to look at, so the error is tested before the count.
        if (d.error || d.ay.songCount < 2) continue;
        SCOPED_TRACE(name);
        // Names lie in the file and stop before any NUL.
        for (int32_t s = 0; s < d.ay.songCount; s++) {
            const AyText& t = d.ay.songs[s].name;
            // An absent name may have no position in the file, so it is left out of the pointer
            // comparisons.
            if (t.empty()) continue;
            EXPECT_GE(t.bytes, d.file.data());
            // Equal is allowed: a name without a NUL may run right up to the file end.
            EXPECT_LE(t.bytes + t.length, d.file.data() + d.file.size());
            EXPECT_EQ(memchr(t.bytes, 0, size_t(t.length)), nullptr);
        }
        // The increment happens for each multi-song file, while the printing stops after three.
        // shown therefore ends as their total, which the last check uses.
        if (shown++ < 3) {
            printf("  %s: %d songs:", name.substr(0, 8).c_str(), d.ay.songCount);
            for (int32_t s = 0; s < d.ay.songCount && s < 4; s++) printf(" \"%s\"", str(d.ay.songs[s].name).c_str());
            printf("%s\n", d.ay.songCount > 4 ? " ..." : "");
        }
    }
    EXPECT_GT(shown, 0) << "the sample has multi-song files";
}
