#!/usr/bin/env bash
# Regenerates the sample host directory examples/bbs from examples/bbs.host.
# usage: tools/make_sample.sh [BUILD_DIR]   (default build/dev; korva-make-host
# is built there first)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/dev}
[[ -f $build/CMakeCache.txt ]] || { echo "make_sample.sh: $build is not a configured build folder (try: cmake --preset dev)" >&2; exit 2; }
cmake --build "$build" --target korva-make-host
"$build/korva-make-host" "$top/examples/bbs.host" "$top/examples/bbs"
mkdir -p "$top/examples/bbs/BULL"
touch "$top/examples/bbs/BULL/.keep"
echo "wrote $top/examples/bbs: $(ls "$top/examples/bbs" | tr '\n' ' ')"
