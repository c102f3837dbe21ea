#!/usr/bin/env bash
# Whole-program figures of chiptoon-render, one song of each kind:
#   speed    song seconds rendered per wall second (long --loop render to
#            /dev/null, fastest of RUNS, so start-up does not count)
#   Ir       instructions per output sample of the whole process (callgrind
#            total over a CALLGRIND_SECONDS render, start-up included)
#   RSS      peak resident memory of the speed render (/usr/bin/time -v)
#   marginal Ir per output sample between a short and a long render, so
#            start-up and loading drop out
# (The LH5 depacker against lhasa is bench.sh's lh5 section.)
# The demo song is the "YM6!" case; the other register-dump kinds are the
# demo's frames rewritten in their formats, the sample kinds are the
# project's songs/samples/.
# With --against REV the demo is also rendered by chiptoon-render built from
# the git revision REV, the two alternating run by run, and the ratio of
# their speeds is printed.
#   bench/whole_program.sh [BUILD] [--against REV]   (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=build-bench
AGAINST=""
while [ $# -gt 0 ]; do
  case $1 in
    --against) AGAINST=$2; shift 2 ;;
    *) BUILD=$1; shift ;;
  esac
done
SPEED_SECONDS=3600
CALLGRIND_SECONDS=60
MARGINAL_SHORT_SECONDS=10
RUNS=3
RATE=44100
BLOCK=4096

tools/ensure-packages.sh valgrind time python3
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DCHIPTOON_BENCH=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target chiptoon-render >/dev/null
render="$BUILD/chiptoon-render"
songs=$(mktemp -d)
trap 'rm -rf "$songs"' EXIT
if [ -n "$AGAINST" ]; then
  git archive "$AGAINST" | tar -x -C "$songs" --one-top-level=against
  cmake -S "$songs/against" -B "$songs/against/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$songs/against/build" -j"$(nproc)" --target chiptoon-render >/dev/null
fi

# The demo's 16-byte frames as "YM5!" (same header; slot 1 acts as SID and
# slot 2 as digidrum), "YM3!"/"YM3b" (registers 0-13, loop at the demo's
# loop frame) and "YM2!" (registers 0-13, envelope bytes kept, a built-in
# drum on every fourth frame that starts a digidrum in the demo).
python3 - songs/chiptoon-demo.ym "$songs" <<'PY'
import sys
sys.path.insert(0, "tools")
import songfiles
source, folder = sys.argv[1], sys.argv[2]
song = songfiles.read_long_dump(open(source, "rb").read())
song.ym6 = False
open(folder + "/demo.ym5", "wb").write(song.build())
short = []
for row in song.frames:
    row = bytearray(row[:14])
    for r in (1, 3):
        row[r] &= 0x0F
    for r in (6, 8, 9, 10):
        row[r] &= 0x1F
    short.append(row)
open(folder + "/demo.ym3", "wb").write(songfiles.short_dump(b"YM3!", short))
open(folder + "/demo.ym3b", "wb").write(songfiles.short_dump(b"YM3b", short, song.loop))
ym2 = []
for f, (row, full) in enumerate(zip(short, song.frames)):
    row = bytearray(row)
    if (full[3] >> 6) == 1 and (full[3] & 0x30) and f % 4 == 0:
        row[10], row[12] = 0x80 | (f % 40), 0x40
    ym2.append(row)
open(folder + "/demo.ym2", "wb").write(songfiles.short_dump(b"YM2!", ym2))
PY

# samples written for S seconds: whole blocks of BLOCK samples.
samplesFor() { echo $(( ($1 * RATE + BLOCK - 1) / BLOCK * BLOCK )); }

wallSeconds() {  # wallSeconds RENDERER SONG: one speed render, in seconds (peak RSS in $songs/rss)
  local log="$songs/time.log"
  /usr/bin/time -v "$1" --loop --seconds "$SPEED_SECONDS" "$2" /dev/null 2>"$log"
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$log" >"$songs/rss"
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$log"
}

callgrindTotal() {  # callgrindTotal SECONDS SONG: instructions of a whole render
  local out="$songs/callgrind.out" cglog="$songs/callgrind.log"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$render" --loop --seconds "$1" "$2" /dev/null 2>"$cglog"
  awk '/Collected :/ { print $NF }' "$cglog"
}

measure() {  # measure LABEL SONG
  local label=$1 song=$2 best="" rss=0 wall kb
  for _ in $(seq "$RUNS"); do
    wall=$(wallSeconds "$render" "$song")
    kb=$(cat "$songs/rss")
    [ "$kb" -gt "$rss" ] && rss=$kb
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$wall; fi
  done
  local collected
  collected=$(callgrindTotal "$CALLGRIND_SECONDS" "$song")
  local short
  short=$(callgrindTotal "$MARGINAL_SHORT_SECONDS" "$song")
  awk -v label="$label" -v wall="$best" -v seconds="$SPEED_SECONDS" -v ir="$collected" -v shortIr="$short" \
      -v samples="$(samplesFor "$CALLGRIND_SECONDS")" -v shortSamples="$(samplesFor "$MARGINAL_SHORT_SECONDS")" \
      -v rss="$rss" -v rendered="$(samplesFor "$SPEED_SECONDS")" \
    'BEGIN { printf "  %-22s %9.0f x real time %8.1f Ir/sample %8.1f marginal %7.2f MB peak RSS\n", label,
             rendered / 44100 / wall, ir / samples, (ir - shortIr) / (samples - shortSamples), rss / 1024 }'
}

# The demo rendered by this build and by the one from REV, alternating, fastest of RUNS each.
compareAgainst() {
  local ours="" theirs="" wall
  for _ in $(seq "$RUNS"); do
    wall=$(wallSeconds "$render" songs/chiptoon-demo.ym)
    if [ -z "$ours" ] || awk -v a="$wall" -v b="$ours" 'BEGIN { exit !(a < b) }'; then ours=$wall; fi
    wall=$(wallSeconds "$songs/against/build/chiptoon-render" songs/chiptoon-demo.ym)
    if [ -z "$theirs" ] || awk -v a="$wall" -v b="$theirs" 'BEGIN { exit !(a < b) }'; then theirs=$wall; fi
  done
  awk -v ours="$ours" -v theirs="$theirs" -v rendered="$(samplesFor "$SPEED_SECONDS")" -v rev="$AGAINST" \
    'BEGIN { printf "  YM6! demo: %.0f x real time here, %.0f x at %s: %.2f times as fast\n",
             rendered / 44100 / ours, rendered / 44100 / theirs, rev, theirs / ours }'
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

if [ -n "$AGAINST" ]; then
  echo "== Whole program against $AGAINST, side by side"
  compareAgainst
fi
