#!/usr/bin/env bash
# Packs songs/chiptoon-demo.ym into songs/chiptoon-demo.lha as a level-0
# "-lh5-" archive, the form most song files come in. Run it again whenever
# the demo song changes (a loader test compares the two). jlha is called by
# that name: on Debian the bare `lha` may be lhasa, which cannot create.
set -euo pipefail
cd "$(dirname "$0")/../songs"
../tools/ensure-packages.sh jlha-utils
rm -f chiptoon-demo.lha
jlha c0o5q chiptoon-demo.lha chiptoon-demo.ym >/dev/null
ls -l chiptoon-demo.ym chiptoon-demo.lha
