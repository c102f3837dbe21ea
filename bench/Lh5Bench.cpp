// LH5 depacking speed on a 1 MB member packed by jlha at bench time, and the
// same member unpacked by lhasa for comparison. lhasa's figure is the time
// of `lhasa -pq` on the big archive minus that on a one-byte-member archive,
// so process start-up cancels out; each figure is the fastest of its runs.
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "Lh5Depacker.h"

namespace {

typedef std::vector<uint8_t> Bytes;

const size_t MEMBER_SIZE = 1 << 20;
const int LHASA_RUNS = 15;

// next() drops the low 8 bits because they repeat quickly in a generator that wraps at 2^32 (the
// lowest just alternates), and callers take small remainders such as % 2.
struct Lcg {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// Alternating pieces of text and of register-major frame streams, the two
// things song archives mostly hold.
Bytes benchContent() {
    static const char* const words[] = {"square", "noise", "envelope", "frame", "loop", "digidrum",
                                        "buzzer", "the", "a", "chip", "voice", "timer"};
    // The fixed seed gives the same member on every run, so figures from different runs can be
    // compared.
    Lcg rng{2024};
    Bytes out;
    while (out.size() < MEMBER_SIZE) {
        const size_t piece = 4000 + rng.next() % 20000;
        if (rng.next() % 2 == 0) {
            for (size_t i = 0; i < piece;) {
                const char* word = words[rng.next() % 12];
                // i counts letters here and the separator below, so a text piece may pass its
                // drawn length by part of a word.
                for (; *word; word++, i++) out.push_back((uint8_t)*word);
                out.push_back(rng.next() % 9 == 0 ? '\n' : ' ');
                i++;
            }
        } else {
            uint8_t value = (uint8_t)rng.next();
            for (size_t i = 0; i < piece; i++) {
                // About one byte in six moves the value by -3 to +3, wrapping as a byte: 1 with a
                // draw of 0 becomes 254. The rest repeat it, which gives the packer runs to find.
                if (rng.next() % 6 == 0) value = (uint8_t)(value + rng.next() % 7 - 3);
                if (rng.next() % 500 == 0) value = (uint8_t)rng.next();
                out.push_back(value);
            }
        }
    }
    // The last piece usually runs past the target; unpack() passes exactly MEMBER_SIZE as the
    // output length.
    out.resize(MEMBER_SIZE);
    return out;
}

// A file that can't be opened gives an empty vector, which the caller's size test turns into an
// error.
Bytes readFile(const std::string& path) {
    Bytes bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    fclose(file);
    return bytes;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered bytes may reach the disk only in fclose, so its result counts too; it comes first
    // in the test so that the file is closed even after a short write.
    return fclose(file) == 0 && ok;
}

int32_t littleEndian32(const Bytes& b, size_t at) {
    return (int32_t)((uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24);
}

// The two archives in a private directory, made once per run.
struct BenchArchives {
    // Empty means every step succeeded. Otherwise the constructor stopped early and packed is
    // still null, so the benchmarks test this before they unpack.
    std::string error;
    std::string dir;
    Bytes content;
    Bytes archive;
    // Points into archive's storage, so archive must not change once this is set.
    const uint8_t* packed = nullptr;
    int32_t packedSize = 0;

    BenchArchives() {
        if (system("command -v jlha >/dev/null 2>&1") != 0) {
            error = "jlha is not installed";
            return;
        }
        char name[] = "/tmp/chiptoon-lh5bench-XXXXXX";
        if (!mkdtemp(name)) {
            error = "no temporary directory";
            return;
        }
        // Set only once the directory exists, so the destructor has nothing to remove after an
        // earlier failure.
        dir = name;
        content = benchContent();
        if (!writeFile(dir + "/big.bin", content) || !writeFile(dir + "/tiny.bin", Bytes(1, 'x')) ||
            system(("cd " + dir + " && jlha c0o5q big.lha big.bin >/dev/null 2>&1 && jlha c0o5q tiny.lha tiny.bin >/dev/null 2>&1")
                       .c_str()) != 0) {
            error = "jlha failed";
            return;
        }
        archive = readFile(dir + "/big.lha");
        if (archive.size() < 24 || memcmp(archive.data() + 2, "-lh5-", 5) != 0) {
            error = "jlha did not write an -lh5- member";
            return;
        }
        // The packed data follows 22 fixed header bytes, the name, whose length is byte 21, and a
        // two-byte checksum. For big.bin, with 7 letters, it starts at 24 + 7 = 31.
        packed = archive.data() + 24 + archive[21];
        packedSize = littleEndian32(archive, 7);
    }
    ~BenchArchives() {
        if (!dir.empty() && system(("rm -rf " + dir).c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
};

// Built on the first call, so packing happens only if a benchmark here runs, and both share the
// result. The directory is removed when the program exits normally.
const BenchArchives& archives() {
    static BenchArchives made;
    return made;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Fastest of LHASA_RUNS runs of `lhasa -pq` on the archive, start-up included.
double fastestLhasa(const std::string& archive) {
    const std::string command = "lhasa -pq " + archive + " >/dev/null";
    double best = 1e9;
    for (int run = 0; run < LHASA_RUNS; run++) {
        const auto start = std::chrono::steady_clock::now();
        // A failed run gives -1, which no real time can be; the caller tests for a negative
        // result.
        if (system(command.c_str()) != 0) return -1;
        const double took = secondsSince(start);
        if (took < best) best = took;
    }
    return best;
}

// Both benchmarks call archives() before their loops, so the packing never falls inside a timed
// call.
bool unpack(Lh5Depacker* depacker, uint8_t* out) {
    const BenchArchives& a = archives();
    return depacker->depack(a.packed, a.packedSize, out, (int32_t)MEMBER_SIZE);
}

void Lh5Depack1MB(benchmark::State& state) {
    const BenchArchives& a = archives();
    if (!a.error.empty()) {
        state.SkipWithError(a.error.c_str());
        return;
    }
    Lh5Depacker* depacker = (Lh5Depacker*)malloc(sizeof(Lh5Depacker));
    Bytes out(MEMBER_SIZE);
    bool ok = true;
    for (auto _ : state) {
        // unpack() stands before && so that it still runs, and is timed, after an earlier failure.
        ok = unpack(depacker, out.data()) && ok;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    free(depacker);
    // The comparison stays outside the timed loop. It sees the last iteration's bytes, while ok
    // covers the result of every iteration.
    if (!ok || out != a.content) state.SkipWithError("unpacked bytes differ from the original");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)MEMBER_SIZE);
    state.counters["packed_kb"] = a.packedSize / 1024.0;
}
BENCHMARK(Lh5Depack1MB)->Name("Lh5/Depack1MB")->Unit(benchmark::kMillisecond);

// ratio = our time / lhasa's time for the same member; below 1 is faster.
void Lh5VersusLhasa(benchmark::State& state) {
    const BenchArchives& a = archives();
    if (!a.error.empty()) {
        state.SkipWithError(a.error.c_str());
        return;
    }
    if (system("command -v lhasa >/dev/null 2>&1") != 0) {
        state.SkipWithError("lhasa is not installed");
        return;
    }
    Lh5Depacker* depacker = (Lh5Depacker*)malloc(sizeof(Lh5Depacker));
    Bytes out(MEMBER_SIZE);
    // Both minimums last across all iterations; the huge start value lets the first measurement
    // replace it.
    double ours = 1e9, lhasa = 1e9;
    for (auto _ : state) {
        for (int run = 0; run < LHASA_RUNS; run++) {
            const auto start = std::chrono::steady_clock::now();
            unpack(depacker, out.data());
            benchmark::ClobberMemory();
            const double took = secondsSince(start);
            if (took < ours) ours = took;
        }
        const double big = fastestLhasa(a.dir + "/big.lha");
        const double tiny = fastestLhasa(a.dir + "/tiny.lha");
        if (big < 0 || tiny < 0) {
            state.SkipWithError("lhasa failed");
            break;
        }
        // With 9 ms for the big archive and 2 ms for the tiny one, 7 ms count as unpacking.
        if (big - tiny < lhasa) lhasa = big - tiny;
    }
    free(depacker);
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["lhasa_ms"] = lhasa * 1e3;
    // Timing noise can make the difference zero or negative; the ratio is then reported as 0
    // instead of a meaningless quotient.
    state.counters["ratio"] = lhasa > 0 ? ours / lhasa : 0;
}
// The count is fixed because one iteration already makes 15 unpackings and 30 lhasa runs. The
// result is in the counters, as the benchmark's own time covers all of these together.
BENCHMARK(Lh5VersusLhasa)->Name("Lh5/VersusLhasa")->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
