#!/usr/bin/env bash
# Installs what the tests need, builds with the tests and runs all of them:
# the Release suite, then the same suite under ASan/UBSan/LSan.
set -euo pipefail
cd "$(dirname "$0")"

tools/ensure-packages.sh cmake make g++ pkg-config libncurses-dev libgtest-dev \
  libbenchmark-dev tmux alsa-oss jlha-utils lhasa sox valgrind

jobs=$(nproc)
status=0

echo "== Release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCHIPTOON_TESTS=ON -DCHIPTOON_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs") || status=1

echo "== Sanitizer build and tests (ASan, UBSan, LSan)"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCHIPTOON_TESTS=ON -DCHIPTOON_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
# libaoss is preloaded into the player under test, ahead of the ASan runtime.
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j"$jobs") || status=1

if [ $status -ne 0 ]; then
  echo "test.sh: FAILED" >&2
else
  echo "test.sh: all passed"
fi
exit $status
