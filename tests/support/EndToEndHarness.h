// Runs the real chiptoon and chiptoon-render binaries: plain runs with
// captured output, a paced audio sink (ALSA "file" plugin -> FIFO read by a
// thread at a bounded rate, reached through the player's own ALSA output or
// through libaoss from its OSS output) and a private tmux server as the
// terminal.
#ifndef CHIPTOON_TESTS_ENDTOENDHARNESS_H
#define CHIPTOON_TESTS_ENDTOENDHARNESS_H

#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSongs.h"

namespace e2e {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

enum : size_t {
    SAMPLE_RATE = 44100,
    BYTES_PER_SAMPLE = 2,
    BLOCK_SAMPLES = 4096,
    BLOCK_BYTES = BLOCK_SAMPLES * BYTES_PER_SAMPLE,
};

// Generous: the tests run in parallel and under sanitizers.
const double DEFAULT_DEADLINE_SECONDS = 30.0;

inline std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void writeFile(const std::string& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}

using testsongs::readFile;

inline std::string readText(const std::string& path) {
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

inline bool fileExists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// Polls until the condition holds or the deadline passes; the last test
// of the condition decides.
inline bool waitUntil(const std::function<bool()>& condition,
                      double seconds = DEFAULT_DEADLINE_SECONDS) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

struct TempDir {
    std::string path;

    TempDir() {
        char pattern[] = "/tmp/chiptoon-e2e-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made ? made : "";
    }
    ~TempDir() {
        if (!path.empty()) {
            const std::string command = "rm -rf " + shellQuote(path);
            if (system(command.c_str()) != 0) {
                // Nothing to do: a leftover temp directory harms no test.
            }
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }
};

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

struct RunOptions {
    std::vector<std::string> environment;  // extra NAME=value entries
    int stdinFd = -1;                      // default: /dev/null
    int stdoutFd = -1;                     // default: captured
};

inline void drainInto(int fd, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, size_t(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
}

// The current environment with NAME=value entries added or replaced.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const std::string& change : changes) {
            const std::string name = change.substr(0, change.find('=') + 1);
            replaced = replaced || text.compare(0, name.size(), name) == 0;
        }
        if (!replaced) {
            entries.push_back(text);
        }
    }
    entries.insert(entries.end(), changes.begin(), changes.end());
    return entries;
}

inline std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(&text[0]);
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Runs a program to its end and collects its output and status.
inline ProcessResult runProgram(std::vector<std::string> argv,
                                const RunOptions& options = RunOptions()) {
    ProcessResult result;
    // Everything the child needs is built before fork: other threads of
    // the test may hold the allocator's lock at that moment.
    std::vector<std::string> environment = environmentWith(options.environment);
    const std::vector<char*> args = pointersTo(argv);
    const std::vector<char*> envp = pointersTo(environment);
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0) {
        return result;
    }
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    const pid_t child = fork();
    if (child == 0) {
        const int input = options.stdinFd >= 0 ? options.stdinFd : open("/dev/null", O_RDONLY);
        dup2(input, STDIN_FILENO);
        dup2(options.stdoutFd >= 0 ? options.stdoutFd : outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    // Drain stderr on a thread so that neither pipe can fill and block.
    std::thread errReader([&] { drainInto(errPipe[0], result.err); });
    drainInto(outPipe[0], result.out);
    errReader.join();
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

inline std::string findLibaoss() {
    glob_t found;
    std::string path;
    if (glob("/usr/lib/*/libaoss.so*", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
        path = found.gl_pathv[0];
    } else if (glob("/usr/lib/libaoss.so*", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
        path = found.gl_pathv[0];
    }
    globfree(&found);
    return path;
}

inline bool haveTmux() {
    return system("tmux -V >/dev/null 2>&1") == 0;
}

// How the player's samples reach the sink.
enum class AudioRoute {
    // OSS writes to /dev/dsp, carried to ALSA by a preloaded libaoss.
    OssThroughLibaoss,
    // No /dev/dsp and nothing preloaded: the player's own ALSA output.
    Alsa,
};

inline const char* routeName(AudioRoute route) {
    return route == AudioRoute::Alsa ? "Alsa" : "OssThroughLibaoss";
}

// Why the terminal tests cannot run here over the route, or null when
// they can.
inline const char* missingTerminalTools(AudioRoute route = AudioRoute::OssThroughLibaoss) {
    if (!haveTmux()) {
        return "tmux is not installed";
    }
    if (route == AudioRoute::OssThroughLibaoss && findLibaoss().empty()) {
        return "libaoss (alsa-oss) is not installed";
    }
    if (route == AudioRoute::Alsa && access("/dev/dsp", F_OK) == 0) {
        return "this system has a /dev/dsp, which the player would take before ALSA";
    }
    return nullptr;
}

// Leak-check suppressions for the preloaded OSS emulation, whose own
// allocations outlive the player; the player's leaks are still reported.
inline std::string writeLeakSuppressions(const TempDir& dir) {
    const std::string path = dir.file("lsan.supp");
    writeFile(path, "leak:libaoss.so\nleak:libalsatoss.so\nleak:libasound.so\n");
    return path;
}

// Where the player's samples end up: ALSA's default device, the "file"
// plugin over "null", writing into a FIFO that a thread reads at a bounded
// rate, so the blocking write paces the player like a sound card would.
struct AudioSink {
    std::string configPath;
    std::string fifoPath;

    explicit AudioSink(const TempDir& dir, double speed = 4.0)
        : configPath(dir.file("asound.conf")), fifoPath(dir.file("dsp.fifo")), speed_(speed) {
        writeFile(configPath, "pcm.!default {\n"
                              "  type file\n"
                              "  slave.pcm \"sinkNull\"\n"
                              "  file \"" + fifoPath + "\"\n"
                              "  format \"raw\"\n"
                              "}\n"
                              "pcm.sinkNull { type null }\n");
        mkfifo(fifoPath.c_str(), 0600);
        // Non-blocking, so that opening needs no writer; poll reports data
        // or, once a writer came and went, the hang-up.
        fd_ = open(fifoPath.c_str(), O_RDONLY | O_NONBLOCK);
        reader_ = std::thread([this] { readLoop(); });
    }
    ~AudioSink() {
        stop_ = true;
        reader_.join();
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    AudioSink(const AudioSink&) = delete;
    AudioSink& operator=(const AudioSink&) = delete;

    // Multiples of real time at which the "device" consumes samples.
    void setSpeed(double speed) { speed_ = speed; }
    size_t byteCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_.size();
    }
    Bytes bytes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }
    // The writer (the player) has closed the device.
    bool closed() const { return closed_; }
    bool waitForBytes(size_t count, double seconds = DEFAULT_DEADLINE_SECONDS) const {
        return waitUntil([&] { return byteCount() >= count; }, seconds);
    }

  private:
    void readLoop() {
        const size_t bytesPerSecond = SAMPLE_RATE * BYTES_PER_SAMPLE;
        double allowance = BLOCK_BYTES;
        auto last = Clock::now();
        std::vector<uint8_t> buffer(BLOCK_BYTES);
        while (!stop_ && !closed_ && fd_ >= 0) {
            const auto now = Clock::now();
            allowance += std::chrono::duration<double>(now - last).count() * bytesPerSecond * speed_;
            last = now;
            // Caps a burst after an idle stretch at about two blocks.
            if (allowance > 2.0 * BLOCK_BYTES) {
                allowance = 2.0 * BLOCK_BYTES;
            }
            if (allowance < 1.0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            pollfd waiting = {fd_, POLLIN, 0};
            if (poll(&waiting, 1, 20) <= 0) {
                continue;
            }
            const size_t want = std::min(buffer.size(), size_t(allowance));
            const ssize_t got = read(fd_, buffer.data(), want);
            if (got > 0) {
                allowance -= double(got);
                std::lock_guard<std::mutex> lock(mutex_);
                bytes_.insert(bytes_.end(), buffer.begin(), buffer.begin() + got);
            } else if (got == 0) {
                closed_ = true;
            }
        }
    }

    std::atomic<double> speed_;
    int fd_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closed_{false};
    mutable std::mutex mutex_;
    Bytes bytes_;
};

// A private tmux server (own socket, no user configuration) with one
// session of a fixed size.
struct Tmux {
    std::string socket;

    Tmux() {
        static std::atomic<int> serial{0};
        socket = "chiptoon-e2e-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    }
    ~Tmux() { run({"kill-server"}); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    ProcessResult run(const std::vector<std::string>& arguments) const {
        // -u: the panel's texts come back as UTF-8 whatever the test's locale.
        std::vector<std::string> argv = {tmuxPath(), "-u", "-f", "/dev/null", "-L", socket};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        RunOptions options;
        options.environment = {"TMUX="};
        return runProgram(argv, options);
    }
    bool start(int columns, int lines, const std::string& shellCommand) const {
        return run({"new-session", "-d", "-s", "main", "-x", std::to_string(columns), "-y",
                    std::to_string(lines), shellCommand})
                   .status == 0;
    }
    // The pane as lines, without trailing blanks (textAt pads them back).
    std::vector<std::string> screen() const {
        const ProcessResult shown = run({"capture-pane", "-p", "-t", "main"});
        std::vector<std::string> lines;
        std::istringstream in(shown.out);
        std::string line;
        while (std::getline(in, line)) {
            line.erase(line.find_last_not_of(' ') + 1);
            lines.push_back(line);
        }
        return lines;
    }
    std::string screenText() const {
        std::string text;
        for (const std::string& line : screen()) {
            text += line + "\n";
        }
        return text;
    }
    // Keys in tmux send-keys names ("q", "Escape") or, with literal, as text.
    void sendKeys(const std::string& keys, bool literal = false) const {
        if (literal) {
            run({"send-keys", "-t", "main", "-l", keys});
        } else {
            run({"send-keys", "-t", "main", keys});
        }
    }
    std::string paneFormat(const std::string& format) const {
        std::string value = run({"display-message", "-p", "-t", "main", format}).out;
        while (!value.empty() && value.back() == '\n') {
            value.pop_back();
        }
        return value;
    }

  private:
    static std::string tmuxPath() {
        const char* candidates[] = {"/usr/bin/tmux", "/usr/local/bin/tmux", "/bin/tmux"};
        for (const char* candidate : candidates) {
            if (access(candidate, X_OK) == 0) {
                return candidate;
            }
        }
        return "tmux";
    }
};

// Text of a screen line at a column; blanks past the line's end.
inline std::string textAt(const std::vector<std::string>& screen, size_t row, size_t column,
                          size_t length) {
    std::string line = row < screen.size() ? screen[row] : std::string();
    if (line.size() < column + length) {
        line.resize(column + length, ' ');
    }
    return line.substr(column, length);
}

// Text of a screen line at a column, counting UTF-8 characters (one
// column each, as every character of the panel is); blanks past the end.
inline std::string columnsAt(const std::vector<std::string>& screen, size_t row, size_t column,
                             size_t length) {
    const std::string line = row < screen.size() ? screen[row] : std::string();
    std::vector<std::string> cells;
    for (size_t at = 0; at < line.size();) {
        size_t next = at + 1;
        while (next < line.size() && (uint8_t(line[next]) & 0xC0) == 0x80) ++next;
        cells.push_back(line.substr(at, next - at));
        at = next;
    }
    cells.resize(std::max(cells.size(), column + length), " ");
    std::string text;
    for (size_t i = column; i < column + length; ++i) text += cells[i];
    return text;
}

// The real player in a tmux terminal, its audio going to an AudioSink over
// the chosen route.
// The wrapper script records the exit status and the terminal modes
// before and after, then keeps the pane open for inspection.
struct PlayerRun {
    TempDir dir;
    AudioSink sink;
    Tmux tmux;

    AudioRoute route;
    // The player's locale, which decides how its song texts reach the terminal.
    std::string locale = "C.UTF-8";

    explicit PlayerRun(double speed = 4.0, AudioRoute audioRoute = AudioRoute::OssThroughLibaoss)
        : sink(dir, speed), route(audioRoute) {}

    bool start(const std::vector<std::string>& arguments, int columns, int lines) {
        const std::string suppressions = writeLeakSuppressions(dir);
        const std::string preload =
            route == AudioRoute::OssThroughLibaoss ? " LD_PRELOAD=" + shellQuote(findLibaoss()) : "";
        std::string command = "LSAN_OPTIONS=\"${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0:suppressions=" +
                              suppressions + "\"" + preload +
                              " ALSA_CONFIG_PATH=" + shellQuote(sink.configPath) +
                              " LC_ALL=" + shellQuote(locale) + " " +
                              shellQuote(CHIPTOON_PLAYER_PATH);
        for (const std::string& argument : arguments) {
            command += " " + shellQuote(argument);
        }
        // Standard error apart, so that a test sees sanitizer reports and
        // write errors instead of having them mixed into the panel.
        command += " 2> " + shellQuote(dir.file("stderr.log"));
        const std::string script =
            "stty -g > " + shellQuote(dir.file("stty.before")) + "\n" + command + "\n" +
            "echo $? > " + shellQuote(dir.file("status.part")) + "\n" +
            "stty -g > " + shellQuote(dir.file("stty.after")) + "\n" +
            "mv " + shellQuote(dir.file("status.part")) + " " + shellQuote(dir.file("status")) + "\n" +
            "echo '[player ended]'\n" +
            "exec sleep 600\n";
        writeFile(dir.file("run.sh"), script);
        return tmux.start(columns, lines, "sh " + shellQuote(dir.file("run.sh")));
    }
    bool ended() const { return fileExists(dir.file("status")); }
    // Exit status once the player has ended, -1 if it does not end in time.
    int waitForExit(double seconds = DEFAULT_DEADLINE_SECONDS) const {
        if (!waitUntil([&] { return ended(); }, seconds)) {
            return -1;
        }
        return atoi(readText(dir.file("status")).c_str());
    }
    std::string stderrText() const { return readText(dir.file("stderr.log")); }
    bool terminalModesRestored() const {
        const std::string before = readText(dir.file("stty.before"));
        return !before.empty() && before == readText(dir.file("stty.after"));
    }
    std::vector<std::string> screen() const { return tmux.screen(); }
    // Waits until the panel shows text at (row, column) of the screen.
    bool waitForText(size_t row, size_t column, const std::string& text,
                     double seconds = DEFAULT_DEADLINE_SECONDS) const {
        return waitUntil([&] { return textAt(screen(), row, column, text.size()) == text; },
                         seconds);
    }
};

}  // namespace e2e

#endif
