#!/usr/bin/env bash
# Installs what the tests need, builds with the tests and runs all of them:
# the Release suite, the same suite under ASan/UBSan/LSan, short runs of the
# fuzz targets, and valgrind over end-to-end renders of every song kind.
set -euo pipefail
cd "$(dirname "$0")"

tools/ensure-packages.sh cmake make g++ pkg-config libncurses-dev libasound2-dev libgtest-dev \
  libbenchmark-dev tmux alsa-oss jlha-utils lhasa sox valgrind clang \
  man-db dpkg-dev fakeroot file lintian python3 binutils-m68k-linux-gnu

jobs=$(nproc)
status=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== Release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCHIPTOON_TESTS=ON -DCHIPTOON_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs") || status=1

echo "== Install, library users and the Debian package"
# From the Release build above: a scratch prefix, both examples built
# against it alone, the exported symbols, the man pages, the .deb.
tests/install/check-install.sh build || status=1

echo "== ThreadSanitizer build of the threads test"
# Only the library and the threads test, in a folder of their own; any
# report ends the run with an error.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DCHIPTOON_TESTS=ON -DCHIPTOON_TSAN=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target threads_tests
TSAN_OPTIONS=halt_on_error=1:exitcode=66 build-tsan/threads_tests --gtest_brief=1 || status=1

echo "== Sanitizer build and tests (ASan, UBSan, LSan)"
# Every finding ends the process with an error: leaks at exit (LSan), any
# undefined behaviour (no recovery, halt on the first report).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# First make sure this machine's sanitizers do catch a leak and an overflow,
# so a quiet suite means a clean one.
printf '#include <stdlib.h>\nint main() { void* volatile p = malloc(64); p = 0; return 0; }\n' >"$scratch/leak.cpp"
printf '#include <limits.h>\nint main(int argc, char**) { int x = INT_MAX; x += argc; return x == 0; }\n' \
  >"$scratch/overflow.cpp"
for canary in "leak:LeakSanitizer: detected memory leaks" "overflow:runtime error: signed integer overflow"; do
  name=${canary%%:*}
  g++ -fsanitize=address,undefined -fno-sanitize-recover=all -g "$scratch/$name.cpp" -o "$scratch/$name"
  # In a subshell that waits for it, so that the abort it ends with is
  # reported into its log, not here.
  if ( "$scratch/$name"; exit $? ) 2>"$scratch/$name.log" || ! grep -q "${canary#*:}" "$scratch/$name.log"; then
    echo "test.sh: the sanitizers missed a planted $name; their findings cannot be trusted" >&2
    status=1
  fi
done
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCHIPTOON_TESTS=ON -DCHIPTOON_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
# libaoss is preloaded into the player under test, ahead of the ASan runtime.
(cd build-sanitize && ctest --output-on-failure -j"$jobs") || status=1
unset ASAN_OPTIONS UBSAN_OPTIONS

echo "== Fuzz targets, short runs (clang, ASan, UBSan)"
./fuzz.sh --ci || status=1

echo "== valgrind memcheck over end-to-end renders, one song of each kind"
# Small songs of the kinds the project has no full song of come from the
# fuzz seeds; --loop makes every render 3 s long.
seeds=tests/fuzz/corpus/SongLoadFuzzer
for song in "$seeds/ym2.ym" "$seeds/ym3.ym" "$seeds/ym3b.ym" "$seeds/ym5-effects.ym" \
    songs/chiptoon-demo.ym songs/chiptoon-demo.lha songs/samples/digimix.mix \
    songs/samples/tracker8.ymt songs/samples/tracker4.ymt; do
  if valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
      build/chiptoon-render --loop --seconds 3 "$song" "$scratch/render.wav" 2>"$scratch/valgrind.log"; then
    echo "  clean: $song"
  else
    cat "$scratch/valgrind.log" >&2
    echo "  valgrind: findings in $song" >&2
    status=1
  fi
done
# The malformed-file corpus under memcheck too: it sees reads of bytes that
# were never written, which the address sanitizer does not.
if ! valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
    build/loader_tests --gtest_filter='MalformedCorpus.*' --gtest_brief=1 >"$scratch/valgrind.log" 2>&1; then
  cat "$scratch/valgrind.log" >&2
  echo "  valgrind: findings in the malformed-file corpus" >&2
  status=1
else
  echo "  clean: the malformed-file corpus"
fi

if [ $status -ne 0 ]; then
  echo "test.sh: FAILED" >&2
else
  echo "test.sh: all passed"
fi
exit $status
