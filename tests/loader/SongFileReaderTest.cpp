// Reading a whole song file: plain files, paths that are not files, and
// streams that cannot seek, read to their end.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "EndToEndSongs.h"
#include "SongFileReader.h"
#include "TestSongs.h"
#include "songHandle.h"

namespace {

using testsongs::Bytes;

// The tests put known bytes behind a path and check what comes back: a file in a temporary folder
// that lasts as long as its Dir object, or a pipe that a writer thread fills while the test reads.
// readSong calls readSongFile and turns its outcome into a value that can be compared after the
// buffer is freed. The last test goes through a song handle instead, for the messages of failed
// loads and the rendered sound.
struct Dir {
    std::string path;
    Dir() {
        char pattern[] = "/tmp/chiptoon-reader-XXXXXX";
        path = mkdtemp(pattern) ? pattern : "";
    }
    ~Dir() {
        if (system(("rm -rf '" + path + "'").c_str()) != 0) {
            // A leftover temp folder harms no test.
        }
    }
    std::string file(const char* name) const { return path + "/" + name; }
};

void writeFile(const std::string& path, const Bytes& bytes) {
    FILE* out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    // An empty vector may have a null data pointer, so nothing is written then; fopen has already
    // created the empty file.
    if (!bytes.empty()) {
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    }
    ASSERT_EQ(fclose(out), 0);
}

struct ReadResult {
    const char* problem;
    Bytes bytes;
    // Tells an empty buffer from no buffer at all, since bytes is empty in both cases.
    bool bufferGiven;
};

ReadResult readSong(const std::string& path) {
    ymu8* bytes = nullptr;
    yms32 size = -1;
    ReadResult result;
    result.problem = readSongFile(path.c_str(), bytes, size);
    result.bufferGiven = bytes != nullptr;
    // The bytes are copied before the buffer is freed; size counts only when a buffer came back.
    if (bytes) result.bytes.assign(bytes, bytes + size);
    free(bytes);
    return result;
}

// Reads the bytes written, in pieces, into the read end of a pipe, as a
// shell's <(command) hands them over.
ReadResult readThroughPipe(const Bytes& content, size_t extraZeros = 0) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    // A pipe holds only a limited amount, so a single thread could block in write with nobody
    // reading yet.
    std::thread writer([&] {
        const size_t piece = 5000;
        for (size_t at = 0; at < content.size(); at += piece) {
            // The last piece may be short: 12000 bytes go out as 5000, 5000 and 2000.
            const size_t count = std::min(piece, content.size() - at);
            if (write(ends[1], content.data() + at, count) != ssize_t(count)) break;
        }
        std::vector<ymu8> zeros(1 << 20, 0);
        for (size_t left = extraZeros; left > 0;) {
            const size_t count = std::min(zeros.size(), left);
            const ssize_t done = write(ends[1], zeros.data(), count);
            if (done <= 0) break;
            // write may take fewer bytes than asked, so only those it took are counted off.
            left -= size_t(done);
        }
        // A reader meets the end of the stream only once the write end is closed; left open, it
        // would wait for more bytes.
        close(ends[1]);
    });
    const ReadResult result = readSong("/dev/fd/" + std::to_string(ends[0]));
    close(ends[0]);  // a refused stream stops reading early: unblock the writer
    // The thread uses ends and content by reference, so it must finish before this function
    // returns.
    writer.join();
    return result;
}

TEST(SongFileReader, PathsThatAreNoFileGiveFileNotFound) {
    Dir dir;
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"missing file", dir.file("missing.ym")},
        {"directory", dir.path},
        {"directory with a slash", dir.path + "/"},
        {"file below a file", "/dev/null/song.ym"},
    };
    for (const Case& c : cases) {
        const ReadResult result = readSong(c.path);
        EXPECT_STREQ(result.problem, "File not Found") << c.what;
        EXPECT_FALSE(result.bufferGiven) << c.what;
    }
    // A null path is passed directly, because readSong takes a std::string, which cannot be built
    // from null.
    ymu8* bytes = nullptr;
    yms32 size = 0;
    EXPECT_STREQ(readSongFile(nullptr, bytes, size), "File not Found");
}

TEST(SongFileReader, FilesAndStreamsGiveTheirExactBytes) {
    Dir dir;
    const Bytes song = e2e::ym3Song(20000);  // 280 KiB: the stream buffer grows
    writeFile(dir.file("song.ym"), song);
    writeFile(dir.file("empty.ym"), Bytes());

    struct Case {
        const char* what;
        ReadResult result;
        Bytes expected;
    };
    const Case cases[] = {
        {"regular file", readSong(dir.file("song.ym")), song},
        {"empty file", readSong(dir.file("empty.ym")), Bytes()},
        {"pipe", readThroughPipe(song), song},
        {"empty pipe", readThroughPipe(Bytes()), Bytes()},
        {"character device", readSong("/dev/null"), Bytes()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.problem, nullptr) << c.what << ": " << c.result.problem;
        EXPECT_TRUE(c.result.bufferGiven) << c.what << ": even an empty file gets a buffer";
        EXPECT_TRUE(c.result.bytes == c.expected) << c.what << ": " << c.result.bytes.size() << " bytes";
    }
}

TEST(SongFileReader, AStreamMayHoldUpTo64MiB) {
    // That is 67,108,864 bytes, 64 full blocks of the writer's zeros; the refused stream has a
    // single byte more.
    const size_t limit = size_t(64) << 20;
    const ReadResult exact = readThroughPipe(Bytes(), limit);
    EXPECT_EQ(exact.problem, nullptr);
    EXPECT_EQ(exact.bytes.size(), limit);
    const ReadResult over = readThroughPipe(Bytes(), limit + 1);
    EXPECT_STREQ(over.problem, "MALLOC Error");
    EXPECT_FALSE(over.bufferGiven);
}

TEST(SongFileReader, LoadingAPathThatIsNoSongFileGivesItsMessage) {
    Dir dir;
    const Bytes song = e2e::ym3Song(150);
    SongHandle handle = songCreate();
    struct Case {
        const char* what;
        std::string path;
        const char* error;
    };
    // The directory fails in the reading itself, while /dev/null reads as zero bytes without a
    // problem and is refused afterwards for its size.
    const Case cases[] = {
        {"directory", dir.path, "File not Found"},
        {"empty stream", "/dev/null", "File too small"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(songLoadFile(handle, c.path.c_str()), 0) << c.what;
        EXPECT_STREQ(songGetLastError(handle), c.error) << c.what;
    }
    // A song through a pipe plays like the same song from memory.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        if (write(ends[1], song.data(), song.size()) != ssize_t(song.size())) ADD_FAILURE();
        close(ends[1]);
    });
    const std::string pipePath = "/dev/fd/" + std::to_string(ends[0]);
    const bool loaded = songLoadFile(handle, pipePath.c_str()) == 1;
    // Joined before the assertion below: leaving the test with a thread still joinable would end
    // the whole process.
    writer.join();
    close(ends[0]);
    ASSERT_TRUE(loaded) << songGetLastError(handle);
    SongHandle fromMemory = songCreate();
    ASSERT_EQ(songLoadMemory(fromMemory, song.data(), int32_t(song.size())), 1);
    for (int block = 0; block < 8; block++) {
        int16_t piped[4096], direct[4096];
        songRender(handle, piped, 4096);
        songRender(fromMemory, direct, 4096);
        ASSERT_EQ(memcmp(piped, direct, sizeof piped), 0) << "block " << block;
    }
    songDestroy(fromMemory);
    songDestroy(handle);
}

}  // namespace
