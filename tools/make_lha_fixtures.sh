#!/usr/bin/env bash
# Writes the small LHA archives the loader tests use when jlha is absent:
# a short "YM3!" song and that song packed as level-0 "-lh5-", as level-1
# and level-2 "-lh5-" and as level-0 "-lh6-". Needs python3 and jlha
# (jlha-utils), called by that name: the bare `lha` may be lhasa, which
# cannot create archives.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-packages.sh jlha-utils
out=tests/loader/fixtures/lha
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 128 frames at 50 Hz: an arpeggio on channel A over a slow bass on B,
# register-major as "YM3!" stores them.
python3 - "$work/tiny.ym" <<'PY'
import sys
sys.path.insert(0, "tools")
import songfiles
arpeggio = [284, 225, 190, 142]
frames = []
for f in range(128):
    frame = [0] * 14
    a = arpeggio[(f // 3) % 4]
    b = 1136 if (f // 32) % 2 == 0 else 851
    frame[0], frame[1] = a & 0xFF, a >> 8
    frame[2], frame[3] = b & 0xFF, b >> 8
    frame[7] = 0x3C
    frame[8] = 15 - (f % 6)
    frame[9] = 12
    frame[13] = 0xFF
    frames.append(bytes(frame))
with open(sys.argv[1], "wb") as song:
    song.write(songfiles.short_dump(b"YM3!", frames))
PY
touch -d '2024-01-01 12:00:00' "$work/tiny.ym"

pack() {  # pack OPTIONS ARCHIVE
  (cd "$work" && jlha "$1" "$2" tiny.ym >/dev/null)
  cp "$work/$2" "$out/$2"
}
cp "$work/tiny.ym" "$out/tiny.ym"
pack c0o5q tiny-lh5-level0.lha
pack c1o5q tiny-lh5-level1.lha
pack c2o5q tiny-lh5-level2.lha
pack c0o6q tiny-lh6-level0.lha
ls -l "$out"
