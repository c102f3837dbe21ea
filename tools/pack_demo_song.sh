#!/usr/bin/env bash
# Packs songs/chiptoon-demo.ym into songs/chiptoon-demo.lha as a level-0
# "-lh5-" archive, the form most song files come in. Run it again whenever
# the demo song changes (a loader test compares the two). Needs lha (jlha).
set -euo pipefail
cd "$(dirname "$0")/../songs"
rm -f chiptoon-demo.lha
lha c0o5q chiptoon-demo.lha chiptoon-demo.ym >/dev/null
ls -l chiptoon-demo.ym chiptoon-demo.lha
