#!/usr/bin/env bash
# The whole test suite: host set-up, dependencies, build, then every test program under
# Wine in a private prefix on a private X display. Extra arguments go to ctest.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$TOP/build}

T0=$SECONDS
bash "$TOP/scripts/build.sh"
echo "test: set-up and build took $((SECONDS - T0)) s"
# xvfb-run picks a free display number itself.
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$TOP/scripts/ctest-under-wine.sh" "$@"
echo "test: total $((SECONDS - T0)) s"
