#!/usr/bin/env bash
# Whole-program figures of chiptoon-render, one song of each kind:
#   speed    song seconds rendered per wall second (long --loop render to
#            /dev/null, fastest of RUNS, so start-up does not count)
#   Ir       instructions per output sample of the whole process (callgrind
#            total over a CALLGRIND_SECONDS render, start-up included)
#   RSS      peak resident memory of the speed render (/usr/bin/time -v)
# then the LH5 depacking benchmark (the depacker against lhasa).
# The demo song is the "YM6!" case; the other register-dump kinds are the
# demo's frames rewritten in their formats, the sample kinds are the
# project's songs/samples/.
#   bench/whole_program.sh [BUILD]   (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build-bench}
SPEED_SECONDS=3600
CALLGRIND_SECONDS=60
RUNS=3
RATE=44100
BLOCK=4096

tools/ensure-packages.sh valgrind time lhasa jlha-utils python3
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DCHIPTOON_BENCH=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target chiptoon-render chiptoon_bench >/dev/null
render="$BUILD/chiptoon-render"
songs=$(mktemp -d)
trap 'rm -rf "$songs"' EXIT

# The demo's 16-byte frames as "YM5!" (same header; slot 1 acts as SID and
# slot 2 as digidrum), "YM3!"/"YM3b" (registers 0-13, loop at the demo's
# loop frame) and "YM2!" (registers 0-13, envelope bytes kept, a built-in
# drum on every fourth frame that starts a digidrum in the demo).
python3 - songs/chiptoon-demo.ym "$songs" <<'PY'
import struct, sys
source, folder = sys.argv[1], sys.argv[2]
data = open(source, "rb").read()
frames, attributes, drums = struct.unpack(">IIH", data[12:22])
loop = struct.unpack(">I", data[28:32])[0]
at = 34 + struct.unpack(">H", data[32:34])[0]
for _ in range(drums):
    at += 4 + struct.unpack(">I", data[at:at + 4])[0]
for _ in range(3):
    at = data.index(b"\0", at) + 1
streams = [data[at + r * frames: at + (r + 1) * frames] for r in range(16)]
rows = [bytearray(streams[r][f] for r in range(16)) for f in range(frames)]
def register_major(width, rows):
    return bytes(row[r] for r in range(width) for row in rows)
open(folder + "/demo.ym5", "wb").write(b"YM5!" + data[4:at] + register_major(16, rows))
short = []
for row in rows:
    row = bytearray(row[:14])
    for r in (1, 3):
        row[r] &= 0x0F
    for r in (6, 8, 9, 10):
        row[r] &= 0x1F
    short.append(row)
open(folder + "/demo.ym3", "wb").write(b"YM3!" + register_major(14, short))
open(folder + "/demo.ym3b", "wb").write(b"YM3b" + register_major(14, short) + struct.pack("<I", loop))
ym2 = []
for f, (row, full) in enumerate(zip(short, rows)):
    row = bytearray(row)
    if (full[3] >> 6) == 1 and (full[3] & 0x30) and f % 4 == 0:
        row[10], row[12] = 0x80 | (f % 40), 0x40
    ym2.append(row)
open(folder + "/demo.ym2", "wb").write(b"YM2!" + register_major(14, ym2))
PY

# samples written for S seconds: whole blocks of BLOCK samples.
samplesFor() { echo $(( ($1 * RATE + BLOCK - 1) / BLOCK * BLOCK )); }

measure() {  # measure LABEL SONG
  local label=$1 song=$2 best="" rss=0 log="$songs/time.log"
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -v "$render" --loop --seconds "$SPEED_SECONDS" "$song" /dev/null 2>"$log"
    local wall kb
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$log")
    kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
    [ "$kb" -gt "$rss" ] && rss=$kb
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$wall; fi
  done
  local out="$songs/callgrind.out" cglog="$songs/callgrind.log" collected
  valgrind --tool=callgrind --callgrind-out-file="$out" \
    "$render" --loop --seconds "$CALLGRIND_SECONDS" "$song" /dev/null 2>"$cglog"
  collected=$(awk '/Collected :/ { print $NF }' "$cglog")
  awk -v label="$label" -v wall="$best" -v seconds="$SPEED_SECONDS" -v ir="$collected" \
      -v samples="$(samplesFor "$CALLGRIND_SECONDS")" -v rss="$rss" -v rendered="$(samplesFor "$SPEED_SECONDS")" \
    'BEGIN { printf "  %-22s %9.0f x real time %8.1f Ir/sample %7.2f MB peak RSS\n", label,
             rendered / 44100 / wall, ir / samples, rss / 1024 }'
}

echo "== Whole program: chiptoon-render to /dev/null"
echo "  (${SPEED_SECONDS} s --loop renders, fastest of $RUNS; Ir over ${CALLGRIND_SECONDS} s; start-up included in Ir)"
measure "YM2! (demo as YM2)" "$songs/demo.ym2"
measure "YM3! (demo as YM3)" "$songs/demo.ym3"
measure "YM3b (demo as YM3b)" "$songs/demo.ym3b"
measure "YM5! (demo as YM5)" "$songs/demo.ym5"
measure "YM6! demo" songs/chiptoon-demo.ym
measure "YM6! demo, LH5-packed" songs/chiptoon-demo.lha
measure "MIX1 digimix.mix" songs/samples/digimix.mix
measure "YMT1 tracker8.ymt" songs/samples/tracker8.ymt
measure "YMT2 tracker4.ymt" songs/samples/tracker4.ymt

echo "== LH5 depacking against lhasa"
"$BUILD/chiptoon_bench" --benchmark_filter='^Lh5/' --benchmark_counters_tabular=true 2>/dev/null
