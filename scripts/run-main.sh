#!/usr/bin/env bash
# The main job: the streaming client showing the bundled test host's stream.
#
#   bash scripts/run-main.sh [SECONDS]     (default 20)
#
# Sets the machine up and builds as scripts/test.sh does, then starts streamhost.exe streaming
# the looping H.264 test pattern with its two-tone sound and runs Kestrio.exe through the
# launcher double in a private Wine prefix. With a $DISPLAY the client's window shows there; without one everything runs on
# a private Xvfb display (xvfb-run -a) and a screenshot is saved. The run ends after SECONDS
# (the launcher sends the client its quit command) or when the client's window is closed.
# At the end it prints where the client's log, the screenshot and the records are.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$TOP/build}

RUN_SECONDS=${1:-20}
if ! [[ "$RUN_SECONDS" =~ ^[0-9]+$ ]] || [ "$RUN_SECONDS" -lt 5 ]; then
  echo "usage: $0 [SECONDS]   (a whole number, at least 5; default 20)" >&2
  exit 2
fi

log() { printf 'run-main: %s\n' "$*"; }

# --- Everything below runs on a display: the user's, or a private Xvfb one.
run_session() {
  local out=$1 headless=$2
  local bin="$BUILD_DIR/tests/bin"
  local client="$out/client"
  mkdir -p "$client"
  # The program the build ships; the main job needs none of the test build's settings.
  cp "$BUILD_DIR/client/Kestrio.exe" "$client/"
  # The launcher's shared-data library is loaded from beside the program.
  cp "$BUILD_DIR/doubles/plexcore/Plexcore.dll" "$client/"

  export WINE_LOG_DIR="$out/wine-logs"
  . "$TOP/scripts/wine-session.sh"
  . "$TOP/scripts/pulse-session.sh"
  trap 'wine_session_stop; pulse_session_stop' EXIT
  # The client's sound goes to the user's PulseAudio server when one runs; otherwise to a
  # null sink of this run's own.
  if pulse_user_server_running; then
    log "sound: the user's PulseAudio server"
  else
    pulse_session_start
    log "sound: a private PulseAudio null sink (no server of the user's runs)"
  fi
  wine_session_start
  log "Wine prefix ready ($WINEPREFIX)"

  # The client writes its log into the per-user data folder, which the launcher's installation
  # provides; the client itself never creates it.
  local appdata
  appdata=$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
  local data_folder
  data_folder="$(winepath -u "$appdata" 2>/dev/null)/QuelinPcClient"
  mkdir -p "$data_folder"

  local host_ms=$(( (RUN_SECONDS + 90) * 1000 ))
  wine "$bin/streamhost.exe" --test-pattern --ports-file "$out/ports.txt" \
    --record "$out/host-record.txt" --exit-after-ms "$host_ms" \
    >"$out/streamhost.out" 2>"$out/streamhost.err" </dev/null &
  local host_pid=$!

  local ports="" waited=0
  while [ $waited -lt 60 ]; do
    if [ -s "$out/ports.txt" ]; then ports=$(cat "$out/ports.txt"); break; fi
    if ! kill -0 "$host_pid" 2>/dev/null; then break; fi
    sleep 1; waited=$((waited + 1))
  done
  if [ -z "$ports" ]; then
    log "streamhost.exe did not start; see $out/streamhost.err"
    return 1
  fi
  local control video audio delay cursor
  control=$(sed -n 's/.*control=\([0-9]*\).*/\1/p' <<<"$ports")
  video=$(sed -n 's/.*video=\([0-9]*\).*/\1/p' <<<"$ports")
  audio=$(sed -n 's/.*audio=\([0-9]*\).*/\1/p' <<<"$ports")
  delay=$(sed -n 's/.*delay=\([0-9]*\).*/\1/p' <<<"$ports")
  cursor=$(sed -n 's/.*cursor=\([0-9]*\).*/\1/p' <<<"$ports")
  log "streamhost.exe listens: $ports"

  # Full screen on the private display; a plain window on the user's, so that it can be closed.
  local full_screen=1
  [ "$headless" = 1 ] || full_screen=0
  cat >"$out/plexcore-template.ini" <<EOF
version=1801
full_screen=$full_screen
host=127.0.0.1
access=runmain-access
control_port=$control
video_port=$video
audio_port=$audio
network_delay_port=$delay
cursor_push_port=$cursor
call_log=$(winepath -w "$out/plexcore-calls.txt" 2>/dev/null)
EOF
  # The launcher drops the loading picture once the client has started, and ends the run.
  cat >"$out/launcher-script.txt" <<EOF
on=notify:0x1003:0 command=2
after=$((RUN_SECONDS * 1000)) command=0x1003
EOF
  wine "$BUILD_DIR/doubles/launcher/launcher.exe" \
    --record "$out/launcher-record.txt" \
    --plexcore-config "$out/plexcore.ini" --plexcore-template "$out/plexcore-template.ini" \
    --script "$out/launcher-script.txt" --timeout $(( (RUN_SECONDS + 30) * 1000 )) \
    --cwd "$client" -- "$client/Kestrio.exe" \
    >"$out/launcher.out" 2>"$out/launcher.err" </dev/null &
  local launcher_pid=$!

  if [ "$headless" = 1 ]; then
    # The screenshot is taken while the stream runs, a little before the quit command.
    local shot_at=$(( RUN_SECONDS > 8 ? RUN_SECONDS - 3 : RUN_SECONDS / 2 + 2 ))
    local elapsed=0
    while [ $elapsed -lt $shot_at ] && kill -0 "$launcher_pid" 2>/dev/null; do
      sleep 1; elapsed=$((elapsed + 1))
    done
    if kill -0 "$launcher_pid" 2>/dev/null; then
      import -window root "$out/screenshot.png" && SHOT="$out/screenshot.png"
    else
      log "the client ended before the screenshot"
    fi
  fi
  local rc=0
  wait "$launcher_pid" || rc=$?
  kill "$host_pid" 2>/dev/null || true
  wait "$host_pid" 2>/dev/null || true

  cp "$data_folder"/DKestrio.*.log "$out/" 2>/dev/null || true
  CLIENT_EXIT=$rc
}

# --- Set-up and build, as the test command does (once: not again on the private display).
[ -n "${SKIP_BUILD:-}" ] || bash "$TOP/scripts/build.sh"

if [ "${RUN_MAIN_SESSION:-}" = "" ]; then
  OUT=$(mktemp -d "${TMPDIR:-/tmp}/kestrio-main.XXXXXX")
  if [ -n "${DISPLAY:-}" ]; then
    HEADLESS=0
  else
    HEADLESS=1
    log "no DISPLAY: running on a private Xvfb display"
    RUN_MAIN_SESSION="$OUT" SKIP_BUILD=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
      bash "$0" "$RUN_SECONDS"
  fi
else
  OUT=$RUN_MAIN_SESSION
  HEADLESS=1
fi

SHOT=""
CLIENT_EXIT=""
run_session "$OUT" "$HEADLESS" || true

log "client exit code (as the launcher reports it): ${CLIENT_EXIT:-unknown}"
log "output folder: $OUT"
for f in "$OUT"/DKestrio.*.log; do
  [ -e "$f" ] && log "client log: $f"
done
[ -n "$SHOT" ] && log "screenshot: $SHOT"
log "launcher record: $OUT/launcher-record.txt"
log "host record: $OUT/host-record.txt"
