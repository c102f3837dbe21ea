#!/usr/bin/env bash
# Builds the benchmarks (Release) into build-bench and runs them: speed with
# Google Benchmark, instructions per output sample with callgrind.
#   ./bench.sh            every section
#   ./bench.sh chip ...   only the named sections (./bench.sh --help lists them)
#   AGAINST=REV ./bench.sh whole   the whole-program section also renders the
#                         demo with the build of git revision REV, side by side
# Each component adds one section function below and its name to SECTIONS.
set -euo pipefail
cd "$(dirname "$0")"

BUILD=build-bench
CALLGRIND_SAMPLES=441000  # ten seconds of output at 44100 Hz

build() {
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DCHIPTOON_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j"$(nproc)" --target chiptoon_bench chiptoon_callgrind >/dev/null
}

# benchNsPerSample FILTER: runs the matching benchmarks and prints, for each,
# its name and its per_sample counter (seconds per output sample) in ns.
benchNsPerSample() {
  local json="$BUILD/bench-$$.json"
  "$BUILD/chiptoon_bench" --benchmark_filter="$1" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_out="$json" --benchmark_out_format=json \
    >/dev/null 2>"$BUILD/bench.log"
  # Median of the repetitions; one JSON field per line in benchmark's output.
  awk -F'"' '
    /"name":/ { name = $4 }
    /"aggregate_name":/ { aggregate = $4 }
    /"per_sample":/ { if (aggregate == "median") { split($3, v, /[:,]/); sub(/_median$/, "", name); printf "  %-32s %8.2f ns per output sample\n", name, v[2] * 1e9 } }
  ' "$json"
  rm -f "$json"
}

# instructionsPerSample CASE: callgrind instruction count of the case's
# measured span over CALLGRIND_SAMPLES output samples, per sample.
instructionsPerSample() {
  local out="$BUILD/callgrind-$1.out" log="$BUILD/callgrind-$1.log"
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
    "$BUILD/chiptoon_callgrind" "$1" "$CALLGRIND_SAMPLES" 2>"$log"
  local collected
  collected=$(awk '/Collected :/ { print $NF }' "$log")
  [ -n "$collected" ] || { echo "bench.sh: no callgrind count for $1 (see $log)" >&2; return 1; }
  awk -v n="$collected" -v s="$CALLGRIND_SAMPLES" -v c="$1" \
    'BEGIN { printf "  %-32s %8.1f instructions per output sample\n", c, n / s }'
}

section_chip() {
  echo "== Chip emulator"
  benchNsPerSample '^Chip/'
  instructionsPerSample chip-three-tones
  instructionsPerSample chip-special-voices
  instructionsPerSample chip-timed-writes
}

# ---- Sample engines: tracker mixer and Digi-Mix player ----
# On the songs of tools/make_sample_songs.py, in loop mode: tracker8 (short
# waveform loops, about 5 of 8 voices sounding), tracker8-bench (tracker-size
# instruments, all 8 sounding) and digimix. Each tracker case prints how many
# voices were active on average (its callgrind log), so the count is also
# given per active voice.
perActiveVoice() {
  local log="$BUILD/callgrind-$1.log"
  awk -v n="$(awk '/Collected :/ { print $NF }' "$log")" \
    -v s="$CALLGRIND_SAMPLES" -v v="$(awk '/active voices per sample:/ { print $NF }' "$log")" -v c="$1" \
    'BEGIN { printf "  %-32s %8.2f instructions per output sample per active voice (%.2f active)\n", c, n / s / v, v }'
}

section_samples() {
  echo "== Sample engines"
  benchNsPerSample '^Samples/'
  local tracker
  # The -portable cases are the same songs through the passes a processor
  # without AVX2 takes.
  for tracker in tracker8 tracker8-bench tracker8-portable tracker8-bench-portable; do
    instructionsPerSample "$tracker"
    perActiveVoice "$tracker"
  done
  instructionsPerSample digimix
  instructionsPerSample digimix-portable
}

# ---- LH5 depacking: a 1 MB member packed by jlha at bench time; the ratio is
# our depack time over lhasa's (its start-up subtracted) ----
section_lh5() {
  echo "== LH5 depacking"
  tools/ensure-packages.sh jlha-utils lhasa
  "$BUILD/chiptoon_bench" --benchmark_filter='^Lh5/' --benchmark_counters_tabular=true
}

# ---- Whole program: chiptoon-render on one song of each kind (speed as a
# multiple of real time, instructions per output sample, peak memory) ----
section_whole() {
  echo "== Whole program"
  bench/whole_program.sh "$BUILD" ${AGAINST:+--against "$AGAINST"}
}

# ---- 68000 core: a replay-like loop in flat RAM (bench/CpuReplayLoop.h):
# emulated clock cycles per host second and the multiple of a real 8 MHz ST
# (Google Benchmark), host instructions per emulated instruction (callgrind) ----
CPU_CALLGRIND_CYCLES=16025600  # 100 PAL frames of the ST
# coreFigures TITLE FILTER CASE BUDGET SCALE UNIT MACHINE: a CPU core's
# replay loop, its speed (Google Benchmark: the emulated clock in UNIT, SCALE
# Hz each, and the multiple of MACHINE) and its host instructions per
# emulated instruction (callgrind, CASE run for BUDGET clock cycles).
coreFigures() {
  local title=$1 filter=$2 case=$3 budget=$4 scale=$5 unit=$6 machine=$7
  local json="$BUILD/bench-$case-$$.json"
  "$BUILD/chiptoon_bench" --benchmark_filter="$filter" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_out="$json" --benchmark_out_format=json \
    >/dev/null 2>"$BUILD/bench.log"
  if grep -q '"error_occurred": true' "$json"; then
    echo "bench.sh: the $title benchmark failed: $(grep -m1 '"error_message"' "$json")" >&2
    return 1
  fi
  awk -F'"' -v name="$case" -v scale="$scale" -v unit="$unit" -v machine="$machine" '
    /"aggregate_name":/ { aggregate = $4 }
    /"emulated_Hz":/ { if (aggregate == "median") { split($3, v, /[:,]/); hz = v[2] } }
    /"realtime_multiple":/ { if (aggregate == "median") { split($3, v, /[:,]/); printf "  %-32s %8.3f %s emulated, %6.0f times a real %s\n", name, hz / scale, unit, v[2], machine } }
  ' "$json"
  rm -f "$json"
  local out="$BUILD/callgrind-$case.out" log="$BUILD/callgrind-$case.log"
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
    "$BUILD/chiptoon_callgrind" "$case" "$budget" >"$log.stdout" 2>"$log" ||
    { echo "bench.sh: the $title callgrind case failed (see $log)" >&2; return 1; }
  local collected emulated
  collected=$(awk '/Collected :/ { print $NF }' "$log")
  emulated=$(awk '/instructions in/ { print $1 }' "$log.stdout")
  [ -n "$collected" ] && [ -n "$emulated" ] || { echo "bench.sh: no callgrind count for the $title (see $log)" >&2; return 1; }
  awk -v name="$case" -v n="$collected" -v e="$emulated" \
    'BEGIN { printf "  %-32s %8.1f host instructions per emulated instruction (%d host for %d emulated)\n", name, n / e, n, e }'
}

section_cpu() {
  echo "== 68000 core"
  coreFigures 68000 '^cpuReplayLoop' cpu-replay-loop "$CPU_CALLGRIND_CYCLES" 1e9 GHz "8 MHz 68000"
}

# ---- The real-time multiples of one sample benchmark (AySampleBench.cpp,
# SndhSampleBench.cpp): median and slowest file, and the STE tunes' median
# when the benchmark counts them. Returns 1 (after saying so) when it was
# skipped, so that the section stops there. ----
sampleRealTime() {
  local benchmark="$1" tag="$2" name="$3"
  local json="$BUILD/bench-$tag-$$.json"
  "$BUILD/chiptoon_bench" --benchmark_filter="^$benchmark" --benchmark_out="$json" \
    --benchmark_out_format=json >/dev/null 2>"$BUILD/bench.log"
  if grep -q '"error_occurred": true' "$json"; then
    echo "  skipped: $(grep -m1 '"error_message"' "$json" | cut -d'"' -f4)"
    rm -f "$json"
    return 1
  fi
  awk -F'"' -v name="$name" '
    /"label":/ { label = $4 }
    /"files":/ { split($3, v, /[:,]/); files = v[2] }
    /"median_multiple":/ { split($3, v, /[:,]/); median = v[2] }
    /"slowest_multiple":/ { split($3, v, /[:,]/); slowest = v[2] }
    /"ste_files":/ { split($3, v, /[:,]/); steFiles = v[2]; ste = 1 }
    /"ste_median_multiple":/ { split($3, v, /[:,]/); steMedian = v[2] }
    END {
      printf "  %-32s %8.0f times real time, median of %d files\n  %-32s %8.0f times real time (%s)\n", name, median, files, "", slowest, label
      if (ste) printf "  %-32s %8.0f times real time, median of the %d using the STE sound\n", "", steMedian, steFiles
    }
  ' "$json"
  rm -f "$json"
}

# ---- SNDH: the engine over the SNDH sample (../shared/sndh-sample, read by
# path; CHIPTOON_SNDH_SAMPLE_DIR for another folder): the real-time multiple
# of rendering 60 s of every file's default track (median and slowest, and
# the median of the tunes that sound through the STE's DMA or microwire), and
# instructions per output sample of a plain 50 Hz tune and a timer-effect
# tune (bench/callgrind/SndhCallgrind.cpp says which and why) ----
section_sndh() {
  echo "== SNDH engine"
  sampleRealTime sndhSampleRealTime sndh sndh-sample-60s || return 0
  instructionsPerSample sndh-plain-50hz
  instructionsPerSample sndh-timer-effect
}

# ---- .ay: the engine over the .ay sample (../shared/ay-sample, read by
# path; CHIPTOON_AY_SAMPLE_DIR for another folder): the real-time multiple
# of rendering 60 s of every file's default song (median and slowest) ----
section_ay-sample() {
  echo "== .ay engine"
  sampleRealTime aySampleRealTime ay ay-sample-60s || return 0
}

# ---- Z80 core (the .ay machines' CPU): a replay-like loop in flat RAM
# (bench/Z80ReplayLoop.h): emulated T-states per host second and the multiple
# of a 3.5 MHz Spectrum (Google Benchmark), host instructions per emulated
# instruction (callgrind) ----
Z80_CALLGRIND_TSTATES=3494400  # 50 frames of the 48K Spectrum (69,888 T-states each)
section_ay() {
  echo "== Z80 core"
  coreFigures Z80 '^z80ReplayLoop' z80-replay-loop "$Z80_CALLGRIND_TSTATES" 1e6 MHz "3.5 MHz Z80"
}

SECTIONS=(chip samples lh5 cpu sndh ay ay-sample whole)

if [ "${1:-}" = "--help" ]; then
  awk 'NR > 1 && !/^#/ { exit } NR > 1' "$0" | sed 's/^# \{0,1\}//'
  echo "Sections: ${SECTIONS[*]}"
  exit 0
fi
for section in "$@"; do
  if ! declare -F "section_$section" >/dev/null; then
    echo "bench.sh: no section '$section' (sections: ${SECTIONS[*]})" >&2
    exit 2
  fi
done
build
if [ $# -gt 0 ]; then SECTIONS=("$@"); fi
for section in "${SECTIONS[@]}"; do
  "section_$section"
done
