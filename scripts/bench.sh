#!/usr/bin/env bash
# Every benchmark of the suite: host set-up, dependencies and build as scripts/test.sh does,
# then each benchmark program under Wine on a private X display, and one table of the ratios
# they measured side by side. Each program's own detail is printed as it runs and kept in
# BUILD_DIR/bench-logs.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$TOP/build}

T0=$SECONDS
bash "$TOP/scripts/build.sh"
echo "bench: set-up and build took $((SECONDS - T0)) s"
# xvfb-run picks a free display number itself.
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$TOP/scripts/bench-under-wine.sh"
echo "bench: total $((SECONDS - T0)) s"
