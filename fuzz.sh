#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) into build-fuzz and runs
# them.
#   ./fuzz.sh [--time S | --runs N] [--jobs J] [--keep] [TARGET...]
#       long runs on J cores (default: all) per target, one target after the
#       other; the grown corpus stays in $CHIPTOON_FUZZ_DIR (default
#       /tmp/chiptoon-fuzz) unless --keep merges it into tests/fuzz/corpus/.
#   ./fuzz.sh --ci [TARGET...]
#       the short run of ./test.sh: the targets side by side, one process
#       each, from the committed seeds only, seed 1 and a fixed number of
#       inputs per target (about 45 s each on a 15-core machine), so that
#       every machine tries the same inputs; each prints its "Done N runs"
#       and the coverage it reached, which two runs can compare.
# Targets: SongLoadFuzzer Lh5DepackFuzzer FormatDecoderFuzzer IceDepackFuzzer
# SndhHeaderFuzzer SndhRunFuzzer SndhPlayFuzzer M68000Fuzzer Z80Fuzzer AyFileFuzzer
# ZxMachineFuzzer (default: all).
# A crash, leak, time-out or out-of-memory input is run again alone with the
# target binary; only one that does it again fails the run (exit 1), and the
# command that reproduces it is printed, for turning it into a
# tests/corpus/ case. One that does not is reported and kept, not counted.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

ALL_TARGETS=(SongLoadFuzzer Lh5DepackFuzzer FormatDecoderFuzzer IceDepackFuzzer SndhHeaderFuzzer SndhRunFuzzer SndhPlayFuzzer M68000Fuzzer Z80Fuzzer AyFileFuzzer ZxMachineFuzzer)
BUILD=build-fuzz
WORK=${CHIPTOON_FUZZ_DIR:-/tmp/chiptoon-fuzz}

# Inputs each target tries in the short run: about 45 s on one core of this
# 15-core machine under the fuzz build (its rate falls as the corpus grows).
# A count, not a time, so that a slow machine tries the same inputs and
# takes longer.
ciRuns() {
  case "$1" in
    SongLoadFuzzer) echo 50000 ;;
    Lh5DepackFuzzer) echo 120000 ;;
    FormatDecoderFuzzer) echo 1200000 ;;
    IceDepackFuzzer) echo 700000 ;;
    SndhHeaderFuzzer) echo 1500000 ;;
    SndhRunFuzzer) echo 400000 ;;
    SndhPlayFuzzer) echo 55000 ;;
    M68000Fuzzer) echo 200000 ;;
    Z80Fuzzer) echo 300000 ;;
    AyFileFuzzer) echo 300000 ;;
    ZxMachineFuzzer) echo 60000 ;;
    *) echo 100000 ;;
  esac
}

# Options of a target's short run. SndhPlayFuzzer's comparisons include
# heap addresses (the handle's vectors, compared as pointers), which differ
# from run to run even with fixed addresses; the values libFuzzer takes
# from comparisons would make its inputs differ too, so its short run goes
# without them (its seeds hold the tags; long runs keep them).
ciOptions() {
  case "$1" in
    SndhPlayFuzzer) echo "-use_cmp=0" ;;
    *) echo "" ;;
  esac
}

# Longest input each target takes: whole songs need room for the sample
# songs; the decoders and the LH5 stream do their work in a few kilobytes.
maxLength() {
  case "$1" in
    SongLoadFuzzer) echo 20000 ;;
    M68000Fuzzer) echo 8192 ;;  # the registers and the first 8 KiB of memory
    SndhRunFuzzer) echo 8192 ;;  # a tune's code and tables; packed, a larger one
    *) echo 8192 ;;
  esac
}

mode=long seconds=600 runs= jobs=$(nproc) keep=0 targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --ci) mode=ci ;;
    --time) seconds=$2; shift ;;
    --runs) runs=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --keep) keep=1 ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1") ;;
  esac
  shift
done
[ ${#targets[@]} -gt 0 ] || targets=("${ALL_TARGETS[@]}")

clangMajor() { clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1; }
tools/ensure-packages.sh clang
tools/ensure-packages.sh "libclang-rt-$(clangMajor)-dev"

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHIPTOON_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target "${targets[@]}" >/dev/null

# Common libFuzzer options: hangs and memory blow-ups are findings too. Each
# target bounds the work of one input to well under a second under the
# sanitizers, so the 10 s time-out means a hang, not a slow machine.
baseOptions() {
  echo "-max_len=$(maxLength "$1") -timeout=10 -rss_limit_mb=2048 -print_final_stats=1"
}

# Whether a folder holds a finding input.
hasFindings() {
  local file
  for file in "$1"/crash-* "$1"/leak-* "$1"/timeout-* "$1"/oom-*; do
    [ -e "$file" ] && return 0
  done
  return 1
}

# Runs each finding input in a folder again, alone, with TARGET's binary;
# prints the command that reproduces each one that fails again and
# returns 1 when there is such a one. Inputs that pass alone are reported.
checkFindings() {
  local target=$1 folder=$2 found=0 file command log
  for file in "$folder"/crash-* "$folder"/leak-* "$folder"/timeout-* "$folder"/oom-*; do
    [ -e "$file" ] || continue
    command="$ROOT/$BUILD/$target $(baseOptions "$target") $file"
    log="$folder/alone-${file##*/}.log"
    # shellcheck disable=SC2086
    if $command >"$log" 2>&1; then
      echo "  $target: $file did not fail again when run alone (log: $log); not counted" >&2
    else
      echo "  $target: finding $file fails again alone; reproduce with:" >&2
      echo "    $command" >&2
      found=1
    fi
  done
  return $found
}

# The short run of one target; its status is its result.
ciRun() {
  local target=$1 dir status=0 runs finished reached
  runs=$(ciRuns "$target")
  dir=$(mktemp -d)
  mkdir -p "$dir/corpus"
  # The seeds by name, in one fixed order: read from a folder they would come
  # in the order of its directory listing, which differs from folder to
  # folder, and libFuzzer's order of equal-sized inputs with it.
  local seeds
  seeds=$(find "$ROOT/tests/fuzz/corpus/$target" -type f | LC_ALL=C sort | paste -sd, -)
  # shellcheck disable=SC2046
  # The same inputs on every machine and at every speed: -reload=0, so the
  # corpus folder is not read again every second; and the addresses not
  # randomised (setarch -R), since the mutations take values from the
  # target's comparisons, pointers included.
  (cd "$dir" && "${FIXED_ADDRESSES[@]}" "$ROOT/$BUILD/$target" $(baseOptions "$target") -seed=1 \
      -runs="$runs" -reload=0 $(ciOptions "$target") -seed_inputs="$seeds" -artifact_prefix="$dir/" corpus \
      >"$dir/fuzz.log" 2>&1) || status=1
  finished=$(grep -E '^Done [0-9]+ runs' "$dir/fuzz.log" || echo 'no end of run')
  # The coverage the run ended with: the same on every machine.
  reached=$(sed -n 's/^#[0-9]*[[:space:]]*DONE[[:space:]]*\(cov: [0-9]* ft: [0-9]* corp: [0-9]*\).*/\1/p' "$dir/fuzz.log")
  echo "== fuzz $target, $runs runs, seed 1: $finished${reached:+; $reached}"
  if [ $status -ne 0 ]; then
    if hasFindings "$dir"; then
      # The run stops at its first finding; only one that fails again counts.
      checkFindings "$target" "$dir" && status=0
    else
      tail -n 40 "$dir/fuzz.log" >&2
      echo "  $target: the run failed without leaving a finding input" >&2
    fi
  fi
  if [ $status -eq 0 ] && ! hasFindings "$dir"; then
    rm -rf "$dir"
  else
    echo "  $target: inputs and log kept in $dir" >&2
  fi
  return $status
}

status=0
if [ "$mode" = ci ]; then
  FIXED_ADDRESSES=(setarch "$(uname -m)" -R)
  if ! "${FIXED_ADDRESSES[@]}" true 2>/dev/null; then
    echo "fuzz.sh: setarch -R does not work here: address randomisation stays on, and a run's inputs may differ from another machine's" >&2
    FIXED_ADDRESSES=(env)
  fi
  # The targets run side by side; each keeps its fixed seed.
  pids=()
  for target in "${targets[@]}"; do
    ciRun "$target" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  exit $status
fi

for target in "${targets[@]}"; do
  seeds="$ROOT/tests/fuzz/corpus/$target"
  binary="$ROOT/$BUILD/$target"
  dir="$WORK/$target"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp -n "$seeds"/* "$dir/corpus/"
  rm -f "$dir"/fuzz-*.log
  limit=(-max_total_time="$seconds")
  [ -n "$runs" ] && limit=(-runs=$(( (runs + jobs - 1) / jobs )))
  if [ -n "$runs" ]; then length="$runs runs"; else length="$seconds s"; fi
  echo "== fuzz $target on $jobs cores ($length), corpus $dir/corpus"
  # shellcheck disable=SC2046
  (cd "$dir" && "$binary" $(baseOptions "$target") "${limit[@]}" -jobs="$jobs" -workers="$jobs" \
      -artifact_prefix="$dir/artifacts/" corpus >"$dir/run.log" 2>&1) || true
  total=$(cat "$dir"/fuzz-*.log 2>/dev/null | awk '/^Done [0-9]+ runs/ { sum += $2 } END { print sum + 0 }')
  echo "  $total executions in total; corpus: $(ls "$dir/corpus" | wc -l) inputs"
  echo "$(date -u +%FT%TZ) $target $total" >>"$WORK/executions.log"
  checkFindings "$target" "$dir/artifacts" || status=1
  if [ $keep -eq 1 ]; then
    merged=$(mktemp -d)
    "$binary" -merge=1 -max_len="$(maxLength "$target")" "$merged" "$seeds" "$dir/corpus" >/dev/null 2>&1
    rm -f "$seeds"/*
    cp "$merged"/* "$seeds/"
    rm -rf "$merged"
    echo "  tests/fuzz/corpus/$target now holds $(ls "$seeds" | wc -l) inputs"
  fi
done
exit $status
