#!/usr/bin/env bash
# Plays every file of the SNDH sample (../shared/sndh-sample, or the folder
# CHIPTOON_SNDH_SAMPLE_DIR names) for longer than the suite does: the test
# SndhSample.EveryFilePlaysItsDefaultTrack with CHIPTOON_SNDH_SAMPLE_SECONDS.
#   tools/sndh-sample-run.sh [BUILD_DIR] [SECONDS]
# BUILD_DIR (default build-sanitize, the ASan/UBSan build of ./test.sh
# sanitize) must hold song_tests; SECONDS defaults to 60. Prints the counts
# of played, faulted and silent files and the hardware they touched that is
# not emulated; exits 1 when a file fails the test's checks or a sanitizer
# finds something.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-sanitize}
seconds=${2:-60}
[ -x "$build/song_tests" ] || { echo "sndh-sample-run.sh: no $build/song_tests; build it first" >&2; exit 2; }
CHIPTOON_SNDH_SAMPLE_SECONDS=$seconds "$build/song_tests" --gtest_filter='SndhSample.*' --gtest_brief=1
