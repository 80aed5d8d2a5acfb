#!/usr/bin/env bash
# Runs a test program in a session of its own: an X display, a Wine prefix with its own
# wineserver and a PulseAudio daemon with a null sink, all made for this run and removed after
# it. A program that needs the screen, the keyboard focus or the sound device to itself so runs
# beside the rest of the suite instead of alone after it, and nothing of the suite's session
# (its windows, its typed keys, its sound, its atom table) reaches it.
#   run_in_own_session.sh [--wow64] PROGRAM [ARGUMENTS...]
# --wow64 makes the prefix a 64-bit (WoW64) one, where the same 32-bit program sees a 64-bit
# system as on the users' machines. The locale and the test settings come from the caller.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
arch=win32
if [ "${1:-}" = "--wow64" ]; then
  arch=win64
  shift
fi
export WINE_LOG_DIR="${WINE_LOG_DIR:-${TMPDIR:-/tmp}}/$(basename "$1" .exe)"
mkdir -p "$WINE_LOG_DIR"
. "$TOP/scripts/wine-session.sh"
. "$TOP/scripts/pulse-session.sh"

SESSION_X_DIR=$(mktemp -d "${TMPDIR:-/tmp}/cloudsuite-x.XXXXXX")
X_PID=""
stop_session() {
  wine_session_stop
  pulse_session_stop
  [ -n "$X_PID" ] && kill "$X_PID" 2>/dev/null && wait "$X_PID" 2>/dev/null
  rm -rf "$SESSION_X_DIR"
}
trap stop_session EXIT

T0=$SECONDS
# The server picks a free display number itself and writes it once it listens: no two sessions
# can take the same one.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$SESSION_X_DIR/display" \
  >"$WINE_LOG_DIR/xvfb.log" 2>&1 </dev/null &
X_PID=$!
waited=0
until [ -s "$SESSION_X_DIR/display" ]; do
  if ! kill -0 "$X_PID" 2>/dev/null || [ $waited -ge 300 ]; then
    echo "own session: the X server did not start; see $WINE_LOG_DIR/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
  waited=$((waited + 1))
done
export DISPLAY=":$(head -n 1 "$SESSION_X_DIR/display")"

pulse_session_start
WINE_SESSION_ARCH=$arch wine_session_start
# A program that crashes ends at once instead of waiting in the debugger.
[ $arch = win64 ] && wine cmd /c "reg delete \"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug\" /v Debugger /f & reg delete \"HKLM\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug\" /v Debugger /f" \
  >>"$WINE_LOG_DIR/wineboot.log" 2>&1 </dev/null || true
echo "own session ready in $((SECONDS - T0)) s (display $DISPLAY, $arch prefix)"
# The program's output goes through a file: a Wine process of this prefix that outlives the
# server must not hold ctest's pipe open. Every Wine process of the session writes its standard
# error there too (Wine's own complaints, the assertions of the libraries below it); a test reads
# them from OWN_SESSION_OUTPUT.
export OWN_SESSION_OUTPUT="$WINE_SESSION_DIR/program.out"
set +e
wine "$@" >"$WINE_SESSION_DIR/program.out" 2>&1 </dev/null
status=$?
set -e
cat "$WINE_SESSION_DIR/program.out"
# ctest shows a passing program's output only when asked; a copy of each run's is kept with the
# session's logs.
cp "$WINE_SESSION_DIR/program.out" "$WINE_LOG_DIR/program.$(date +%Y%m%d-%H%M%S).$$.out"
exit $status
