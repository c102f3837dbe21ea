#!/usr/bin/env bash
# Builds chiptoon (Release, into build/) and plays SONG, or the demo song.
set -euo pipefail
cd "$(dirname "$0")"

tools/ensure-packages.sh cmake make g++ pkg-config libncurses-dev alsa-oss

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target chiptoon -j"$(nproc)" >/dev/null

song=${1:-songs/chiptoon-demo.ym}
if [ $# -gt 1 ]; then
  exec build/chiptoon "$@"
fi
if [ $# -eq 0 ] && [ ! -e "$song" ]; then
  exec build/chiptoon
fi

# Without an OSS device, let libaoss carry the OSS calls to ALSA's default device.
if [ ! -e /dev/dsp ]; then
  aoss=$(ls /usr/lib/*/libaoss.so* /usr/lib/libaoss.so* 2>/dev/null | head -n 1 || true)
  if [ -n "$aoss" ]; then
    exec env LD_PRELOAD="$aoss${LD_PRELOAD:+:$LD_PRELOAD}" build/chiptoon "$song"
  fi
fi
exec build/chiptoon "$song"
