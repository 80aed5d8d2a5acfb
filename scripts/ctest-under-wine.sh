#!/usr/bin/env bash
# Runs ctest with a fresh Wine prefix and a PulseAudio daemon of its own; called by test.sh
# inside xvfb-run.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$TOP/build}
export WINE_LOG_DIR="$BUILD_DIR/wine-logs"
. "$TOP/scripts/wine-session.sh"
. "$TOP/scripts/pulse-session.sh"
trap 'wine_session_stop; pulse_session_stop' EXIT

T0=$SECONDS
pulse_session_start
wine_session_start
echo "test: Wine prefix ready in $((SECONDS - T0)) s ($WINEPREFIX)"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" "$@"
