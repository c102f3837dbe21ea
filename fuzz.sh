#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) into build-fuzz and runs
# them.
#   ./fuzz.sh [--time S | --runs N] [--jobs J] [--keep] [TARGET...]
#       long runs on J cores (default: all) per target, one target after the
#       other; the grown corpus stays in $CHIPTOON_FUZZ_DIR (default
#       /tmp/chiptoon-fuzz) unless --keep merges it into tests/fuzz/corpus/.
#   ./fuzz.sh --ci [TARGET...]
#       the short run of ./test.sh: one process, seed 1, 60 s, from the
#       committed seeds only.
# Targets: SongLoadFuzzer Lh5DepackFuzzer FormatDecoderFuzzer IceDepackFuzzer
# SndhHeaderFuzzer SndhRunFuzzer SndhPlayFuzzer M68000Fuzzer (default: all).
# Exits 1 when any run leaves a crash, leak, time-out or out-of-memory input;
# the inputs are listed for turning into tests/corpus/ cases.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

ALL_TARGETS=(SongLoadFuzzer Lh5DepackFuzzer FormatDecoderFuzzer IceDepackFuzzer SndhHeaderFuzzer SndhRunFuzzer SndhPlayFuzzer M68000Fuzzer Z80Fuzzer AyFileFuzzer ZxMachineFuzzer)
BUILD=build-fuzz
WORK=${CHIPTOON_FUZZ_DIR:-/tmp/chiptoon-fuzz}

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
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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

# Common libFuzzer options: hangs and memory blow-ups are findings too.
baseOptions() {
  echo "-max_len=$(maxLength "$1") -timeout=10 -rss_limit_mb=2048 -print_final_stats=1"
}

# Lists the finding inputs in a folder; returns 1 when there are any.
reportFindings() {
  local found=0 file
  for file in "$1"/crash-* "$1"/leak-* "$1"/timeout-* "$1"/oom-* "$1"/slow-unit-*; do
    [ -e "$file" ] || continue
    case "$file" in */slow-unit-*) continue ;; esac
    echo "  finding: $file" >&2
    found=1
  done
  return $found
}

# The short run of one target; its status is its result.
ciRun() {
  local target=$1 dir status=0
  dir=$(mktemp -d)
  mkdir -p "$dir/corpus"
  cp "$ROOT/tests/fuzz/corpus/$target"/* "$dir/corpus/"
  # shellcheck disable=SC2046
  if ! (cd "$dir" && "$ROOT/$BUILD/$target" $(baseOptions "$target") -seed=1 -max_total_time=60 \
      -artifact_prefix="$dir/" corpus >"$dir/fuzz.log" 2>&1); then
    tail -n 40 "$dir/fuzz.log" >&2
    status=1
  fi
  echo "== fuzz $target, 60 s, seed 1: $(grep -E '^Done [0-9]+ runs' "$dir/fuzz.log" || echo 'no end of run')"
  reportFindings "$dir" || status=1
  if [ $status -eq 0 ]; then rm -rf "$dir"; else echo "  inputs and log kept in $dir" >&2; fi
  return $status
}

status=0
if [ "$mode" = ci ]; then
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
  echo "== fuzz $target on $jobs cores (${runs:+$runs runs}${runs:-$seconds s}), corpus $dir/corpus"
  # shellcheck disable=SC2046
  (cd "$dir" && "$binary" $(baseOptions "$target") "${limit[@]}" -jobs="$jobs" -workers="$jobs" \
      -artifact_prefix="$dir/artifacts/" corpus >"$dir/run.log" 2>&1) || true
  total=$(cat "$dir"/fuzz-*.log 2>/dev/null | awk '/^Done [0-9]+ runs/ { sum += $2 } END { print sum + 0 }')
  echo "  $total executions in total; corpus: $(ls "$dir/corpus" | wc -l) inputs"
  echo "$(date -u +%FT%TZ) $target $total" >>"$WORK/executions.log"
  reportFindings "$dir/artifacts" || status=1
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
