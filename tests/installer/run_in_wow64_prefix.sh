#!/usr/bin/env bash
# Runs a test program in a 64-bit (WoW64) Wine prefix made for this run and removed after it,
# with its own wineserver; the suite's 32-bit prefix is left alone. Arguments: the program and
# its arguments. The X display and the locale come from the caller.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WINE_LOG_DIR="${WINE_LOG_DIR:-${TMPDIR:-/tmp}}/wow64"
. "$TOP/scripts/wine-session.sh"
trap wine_session_stop EXIT

T0=$SECONDS
WINE_SESSION_ARCH=win64 wine_session_start
# A program that crashes ends at once instead of waiting in the debugger.
wine cmd /c "reg delete \"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug\" /v Debugger /f & reg delete \"HKLM\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug\" /v Debugger /f" \
  >>"$WINE_LOG_DIR/wineboot.log" 2>&1 </dev/null || true
echo "wow64 prefix ready in $((SECONDS - T0)) s"
# The program's output goes through a file: a Wine process of this prefix that outlives the
# server must not hold ctest's pipe open.
set +e
wine "$@" >"$WINE_SESSION_DIR/program.out" 2>&1 </dev/null
status=$?
set -e
cat "$WINE_SESSION_DIR/program.out"
exit $status
