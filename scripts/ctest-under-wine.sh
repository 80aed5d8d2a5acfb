#!/usr/bin/env bash
# Runs ctest with a fresh Wine prefix; called by test.sh inside xvfb-run.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$TOP/build}
export WINE_LOG_DIR="$BUILD_DIR/wine-logs"
. "$TOP/scripts/wine-session.sh"
trap wine_session_stop EXIT

T0=$SECONDS
wine_session_start
echo "test: Wine prefix ready in $((SECONDS - T0)) s ($WINEPREFIX)"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" "$@"
