#!/usr/bin/env bash
# Builds chiptoon (Release, into build/) and plays SONG, or the demo song.
set -euo pipefail
cd "$(dirname "$0")"

tools/ensure-packages.sh cmake make g++ pkg-config libncurses-dev libasound2-dev

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target chiptoon -j"$(nproc)" >/dev/null

# Without /dev/dsp the player itself plays through ALSA's default device.
# To carry its OSS calls to ALSA instead, run it under aoss (alsa-oss):
#   aoss build/chiptoon SONG
if [ $# -eq 0 ] && [ -e songs/chiptoon-demo.ym ]; then
  set -- songs/chiptoon-demo.ym
fi
exec build/chiptoon "$@"
