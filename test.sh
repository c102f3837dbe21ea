#!/usr/bin/env bash
# Installs what the tests need, builds with the tests and runs them, stage by
# stage (all of them unless told otherwise):
#   release   the Release build in build-test/ and its whole suite
#   install   an install from build-test/, the library's examples built
#             against it, the exported symbols, the man pages, the .deb
#   tsan      the threads test under ThreadSanitizer (build-tsan/)
#   sanitize  the whole suite under ASan/UBSan/LSan (build-sanitize/)
#   fuzz      short runs of the fuzz targets (./fuzz.sh --ci): a fixed count
#             of inputs each from seed 1, so every machine tries the same;
#             a finding fails it only when it fails again run alone
#   valgrind  memcheck over end-to-end renders of every song kind and over
#             the malformed-file corpus (from build-test/)
# Usage: ./test.sh [--only STAGE,...] [--skip STAGE,...] [--help]
# The install and valgrind stages build build-test/ themselves when the
# release stage is not run. Builds and tests use the cores the run may use
# (nproc), and no verdict depends on the machine's speed: pinned to two
# cores (taskset -c 0,1 ./test.sh) it takes longer and gives the same
# answers. Exits 1 when any stage fails, 2 on a wrong command line.
set -euo pipefail
cd "$(dirname "$0")"

STAGES=(release install tsan sanitize fuzz valgrind)
TEST_BUILD=build-test

usage() {
  awk 'NR > 1 && !/^#/ { exit } NR > 1' "$0" | sed 's/^# \{0,1\}//'
}

# isStage NAME: true when NAME is one of STAGES.
isStage() {
  local stage
  for stage in "${STAGES[@]}"; do
    [ "$stage" = "$1" ] && return 0
  done
  return 1
}

# stageList OPTION LIST: the names of a comma-separated LIST, one a line;
# refuses a name that is no stage.
stageList() {
  local name names
  IFS=, read -r -a names <<<"$2"
  [ ${#names[@]} -gt 0 ] || { echo "test.sh: $1 needs a list of stages: ${STAGES[*]}" >&2; return 1; }
  for name in "${names[@]}"; do
    isStage "$name" || { echo "test.sh: $1: no stage '$name'; the stages are: ${STAGES[*]}" >&2; return 1; }
    echo "$name"
  done
}

only=() skip=()
while [ $# -gt 0 ]; do
  case $1 in
    --only|--skip)
      [ $# -ge 2 ] || { echo "test.sh: $1 needs a list of stages: ${STAGES[*]}" >&2; exit 2; }
      list=$(stageList "$1" "$2") || exit 2
      if [ "$1" = --only ]; then mapfile -t -O ${#only[@]} only <<<"$list"; else mapfile -t -O ${#skip[@]} skip <<<"$list"; fi
      shift 2 ;;
    --only=*|--skip=*)
      set -- "${1%%=*}" "${1#*=}" "${@:2}" ;;
    -h|--help) usage; exit 0 ;;
    *) echo "test.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
done

# The stages to run, in their fixed order.
selected=()
for stage in "${STAGES[@]}"; do
  wanted=1
  if [ ${#only[@]} -gt 0 ]; then
    wanted=0
    for name in "${only[@]}"; do [ "$name" = "$stage" ] && wanted=1; done
  fi
  for name in "${skip[@]+"${skip[@]}"}"; do [ "$name" = "$stage" ] && wanted=0; done
  [ $wanted -eq 1 ] && selected+=("$stage")
done
if [ ${#selected[@]} -eq 0 ]; then
  echo "test.sh: no stage left to run" >&2
  exit 2
fi

tools/ensure-packages.sh cmake make g++ pkg-config libncurses-dev libasound2-dev libgtest-dev \
  libbenchmark-dev tmux alsa-oss jlha-utils lhasa sox valgrind clang \
  man-db dpkg-dev fakeroot file lintian python3 binutils-m68k-linux-gnu zlib1g-dev

jobs=$(nproc)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# configure DIR CMAKE_OPTION...: configures DIR; its output goes to a log
# that is shown only when the configure fails.
configure() {
  local dir=$1
  shift
  local log="$scratch/configure-${dir//\//_}.log"
  if cmake -S . -B "$dir" "$@" >"$log" 2>&1; then
    return 0
  fi
  cat "$log" >&2
  echo "test.sh: configuring $dir failed" >&2
  return 1
}

testBuildReady=0
# buildTests: the Release build with tests and benchmarks in build-test/,
# done once per run.
buildTests() {
  [ $testBuildReady -eq 1 ] && return 0
  configure "$TEST_BUILD" -DCMAKE_BUILD_TYPE=Release -DCHIPTOON_TESTS=ON -DCHIPTOON_BENCH=ON || return 1
  cmake --build "$TEST_BUILD" -j"$jobs" || return 1
  testBuildReady=1
}

stage_release() {
  echo "== Release build and tests ($TEST_BUILD)"
  buildTests || return 1
  (cd "$TEST_BUILD" && ctest --output-on-failure -j"$jobs")
}

stage_install() {
  echo "== Install, library users and the Debian package"
  # From the Release build: a scratch prefix, both examples built against
  # it alone, the exported symbols, the man pages, the .deb.
  buildTests || return 1
  tests/install/check-install.sh "$TEST_BUILD"
}

stage_tsan() {
  echo "== ThreadSanitizer build of the threads test"
  # Only the library and the threads test, in a folder of their own; any
  # report ends the run with an error.
  configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DCHIPTOON_TESTS=ON -DCHIPTOON_TSAN=ON || return 1
  cmake --build build-tsan -j"$jobs" --target threads_tests || return 1
  TSAN_OPTIONS=halt_on_error=1:exitcode=66 build-tsan/threads_tests --gtest_brief=1
}

# In a subshell, so that the sanitizer settings end with the stage.
stage_sanitize() (
  echo "== Sanitizer build and tests (ASan, UBSan, LSan)"
  # Every finding ends the process with an error: leaks at exit (LSan), any
  # undefined behaviour (no recovery, halt on the first report).
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # First make sure this machine's sanitizers do catch a leak and an
  # overflow, so a quiet suite means a clean one.
  printf '#include <stdlib.h>\nint main() { void* volatile p = malloc(64); p = 0; return 0; }\n' \
    >"$scratch/leak.cpp"
  printf '#include <limits.h>\nint main(int argc, char**) { int x = INT_MAX; x += argc; return x == 0; }\n' \
    >"$scratch/overflow.cpp"
  status=0
  for canary in "leak:LeakSanitizer: detected memory leaks" "overflow:runtime error: signed integer overflow"; do
    name=${canary%%:*}
    g++ -fsanitize=address,undefined -fno-sanitize-recover=all -g "$scratch/$name.cpp" -o "$scratch/$name" ||
      return 1
    # In a subshell that waits for it, so that the abort it ends with is
    # reported into its log, not here.
    if ( "$scratch/$name"; exit $? ) 2>"$scratch/$name.log" || ! grep -q "${canary#*:}" "$scratch/$name.log"; then
      echo "test.sh: the sanitizers missed a planted $name; their findings cannot be trusted" >&2
      status=1
    fi
  done
  configure build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCHIPTOON_TESTS=ON -DCHIPTOON_SANITIZE=ON || return 1
  cmake --build build-sanitize -j"$jobs" || return 1
  # libaoss is preloaded into the player under test, ahead of the ASan runtime.
  (cd build-sanitize && ctest --output-on-failure -j"$jobs") || status=1
  return $status
)

stage_fuzz() {
  echo "== Fuzz targets, short runs (clang, ASan, UBSan)"
  ./fuzz.sh --ci
}

# memcheckRender LABEL RENDER-ARGUMENTS...: renders under memcheck into the
# scratch folder; says "clean" or shows the findings and fails.
memcheckRender() {
  local label=$1
  shift
  if valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
      "$TEST_BUILD/chiptoon-render" "$@" "$scratch/render.wav" 2>"$scratch/valgrind.log"; then
    echo "  clean: $label"
  else
    cat "$scratch/valgrind.log" >&2
    echo "  valgrind: findings in $label" >&2
    return 1
  fi
}

stage_valgrind() {
  echo "== valgrind memcheck over end-to-end renders, one song of each kind"
  buildTests || return 1
  local status=0 song
  # Small songs of the kinds the project has no full song of come from the
  # fuzz seeds; --loop makes every render 3 s long.
  local seeds=tests/fuzz/corpus/SongLoadFuzzer
  # SNDH: two small programs of the seeds and, where ../shared/sndh-sample
  # is, three real files (a plain 50 Hz tune, a Timer A effect tune, an
  # ICE-packed one), read by path.
  local sample=${CHIPTOON_SNDH_SAMPLE_DIR:-../shared/sndh-sample} sndh=()
  for name in c75d1681f0d25819a44c6aaa7b5fa798590348a7 52870d506b56d4eac64114c47a8cb8627f806650 \
      5428381df23972f077868f739e7e5ad4373d3d02; do
    [ -f "$sample/$name.sndh" ] && sndh+=("$sample/$name.sndh")
  done
  # .ay: where ../shared/ay-sample is, an AY tune written through partly
  # decoded ports and a beeper tune (its second track), read by path.
  local aySample=${CHIPTOON_AY_SAMPLE_DIR:-../shared/ay-sample}
  for name in 8205c96fe546a0d3907e7c9e5afd30bcaae177b9:1 eece54588689c2c625db0927766b46a0c583cef8:2; do
    song=$aySample/${name%:*}.ay
    [ -f "$song" ] || continue
    memcheckRender "$song track ${name#*:}" --stereo --track "${name#*:}" --seconds 3 "$song" || status=1
  done
  for song in "$seeds/ym2.ym" "$seeds/ym3.ym" "$seeds/ym3b.ym" "$seeds/ym5-effects.ym" \
      songs/chiptoon-demo.ym songs/chiptoon-demo.lha songs/samples/digimix.mix \
      songs/samples/tracker8.ymt songs/samples/tracker4.ymt \
      "$seeds/timer-a.sndh" "$seeds/tracks.sndh.ice" "${sndh[@]}"; do
    memcheckRender "$song" --loop --seconds 3 "$song" || status=1
  done
  # The malformed-file corpus under memcheck too: it sees reads of bytes
  # that were never written, which the address sanitizer does not.
  if ! valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
      "$TEST_BUILD/loader_tests" --gtest_filter='MalformedCorpus.*' --gtest_brief=1 \
      >"$scratch/valgrind.log" 2>&1; then
    cat "$scratch/valgrind.log" >&2
    echo "  valgrind: findings in the malformed-file corpus" >&2
    status=1
  else
    echo "  clean: the malformed-file corpus"
  fi
  return $status
}

failed=()
for stage in "${selected[@]}"; do
  if ! "stage_$stage"; then
    echo "test.sh: stage $stage FAILED" >&2
    failed+=("$stage")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: FAILED (stages: ${failed[*]}; ran: ${selected[*]})" >&2
  exit 1
fi
echo "test.sh: all passed (stages: ${selected[*]})"
