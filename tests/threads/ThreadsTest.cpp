// Song objects on several threads: eight threads start together, and each
// creates, loads, renders and destroys song objects of its own. Every
// thread's samples must equal a render of the same song made alone (in a
// child process, so that the first song objects of this process are the
// threads' own), and a ThreadSanitizer build of this test (./test.sh) must
// report nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "songHandle.h"

namespace {

const std::string SOURCE_DIR = CHIPTOON_SOURCE_DIR;
const int THREAD_COUNT = 8;
const int ROUNDS = 2;             // song objects per thread, one after the other
const int32_t BLOCK = 4096;
const int32_t RENDER_SAMPLES = 3 * 44100;

// One song of each kind, and both ways of loading a register dump.
const char* const SONGS[] = {
    "songs/chiptoon-demo.ym",
    "songs/chiptoon-demo.lha",
    "songs/samples/digimix.mix",
    "songs/samples/tracker8.ymt",
    "songs/samples/tracker4.ymt",
    "tests/fuzz/corpus/SongLoadFuzzer/ym2.ym",
    "tests/fuzz/corpus/SongLoadFuzzer/ym5-effects.ym",
    "tests/fuzz/corpus/SongLoadFuzzer/ym6-effects.ym.lha",
};
const int SONG_COUNT = sizeof SONGS / sizeof SONGS[0];

struct Render {
    bool loaded = false;
    std::string error;
    std::vector<int16_t> samples;
};

Render renderSong(const char* song) {
    Render result;
    SongHandle handle = songCreate();
    if (!handle) {
        result.error = "songCreate failed";
        return result;
    }
    songSetLoopMode(handle, 1);
    result.loaded = songLoadFile(handle, (SOURCE_DIR + "/" + song).c_str()) == 1;
    result.error = songGetLastError(handle);
    result.samples.resize(RENDER_SAMPLES);
    for (int32_t done = 0; done < RENDER_SAMPLES; done += BLOCK) {
        const int32_t n = RENDER_SAMPLES - done < BLOCK ? RENDER_SAMPLES - done : BLOCK;
        songRender(handle, result.samples.data() + done, n);
    }
    songDestroy(handle);
    return result;
}

const char* songFor(int thread, int round) { return SONGS[(thread + round * 3) % SONG_COUNT]; }

bool writeAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, void* data, size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Every song of SONGS rendered one after the other by a child process;
// empty when the child could not deliver them.
std::vector<Render> rendersAlone() {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        close(pipeEnds[0]);
        bool written = true;
        for (const char* song : SONGS) {
            const Render render = renderSong(song);
            const int32_t loaded = render.loaded ? 1 : 0;
            written = written && writeAll(pipeEnds[1], &loaded, sizeof loaded) &&
                      writeAll(pipeEnds[1], render.samples.data(), render.samples.size() * sizeof(int16_t));
        }
        _exit(written ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::vector<Render> renders(SONG_COUNT);
    bool complete = true;
    for (Render& render : renders) {
        int32_t loaded = 0;
        render.samples.resize(RENDER_SAMPLES);
        complete = complete && readAll(pipeEnds[0], &loaded, sizeof loaded) &&
                   readAll(pipeEnds[0], render.samples.data(), render.samples.size() * sizeof(int16_t));
        render.loaded = loaded == 1;
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return renders;
}

int songIndex(const char* song) {
    for (int i = 0; i < SONG_COUNT; i++)
        if (SONGS[i] == song) return i;
    return -1;
}

TEST(Threads, SongObjectsOnEightThreadsRenderAsAlone) {
    const std::vector<Render> alone = rendersAlone();
    ASSERT_EQ(size_t(SONG_COUNT), alone.size()) << "the child process did not deliver its renders";
    std::vector<std::vector<Render>> renders(THREAD_COUNT, std::vector<Render>(ROUNDS));
    std::atomic<int> waiting(THREAD_COUNT);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREAD_COUNT; t++) {
        threads.emplace_back([t, &renders, &waiting] {
            // Everyone starts at once, so the first song objects of the
            // process are made side by side.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            for (int round = 0; round < ROUNDS; round++) renders[t][round] = renderSong(songFor(t, round));
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < THREAD_COUNT; t++) {
        for (int round = 0; round < ROUNDS; round++) {
            const char* song = songFor(t, round);
            SCOPED_TRACE(testing::Message() << "thread " << t << ", round " << round << ": " << song);
            const Render& reference = alone[size_t(songIndex(song))];
            const Render& threaded = renders[t][round];
            ASSERT_TRUE(reference.loaded);
            EXPECT_TRUE(threaded.loaded) << threaded.error;
            EXPECT_TRUE(threaded.samples == reference.samples);
        }
    }
}

}  // namespace
