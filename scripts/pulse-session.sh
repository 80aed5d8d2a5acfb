# Sourced by the run scripts: a PulseAudio daemon of this run's own, with one null sink, so that
# Wine's DirectSound has a sound device and tests can record what was played from the sink's
# monitor. Everything lives in a private folder made with mktemp -d (the socket included); the
# daemon never touches the user's server, and stops with pulse_session_stop.
#
# pulse_session_start exports PULSE_SERVER (and the daemon's private paths) for every program
# started afterwards, Wine's included; PULSE_SESSION_SINK names the null sink.
# Expects WINE_LOG_DIR to be set (the daemon's log goes there).

PULSE_SESSION_SINK=cloudsuite_null

pulse_session_start() {
  PULSE_SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/cloudsuite-pulse.XXXXXX")
  mkdir -p "$PULSE_SESSION_DIR/runtime" "$PULSE_SESSION_DIR/state" "$WINE_LOG_DIR"
  export PULSE_RUNTIME_PATH="$PULSE_SESSION_DIR/runtime"
  export PULSE_STATE_PATH="$PULSE_SESSION_DIR/state"
  export PULSE_COOKIE="$PULSE_SESSION_DIR/cookie"
  export PULSE_SERVER="unix:$PULSE_SESSION_DIR/native"
  export PULSE_SESSION_SINK
  # No default script, no session bus, no idle exit; shared memory off, since the 32-bit
  # client libraries under Wine talk to a 64-bit daemon.
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    -L "module-native-protocol-unix socket=$PULSE_SESSION_DIR/native auth-anonymous=1 auth-cookie-enabled=0" \
    -L "module-null-sink sink_name=$PULSE_SESSION_SINK rate=48000 channels=2" \
    --log-target=stderr >"$WINE_LOG_DIR/pulseaudio.log" 2>&1 </dev/null &
  PULSE_SESSION_PID=$!
  local waited=0
  until pactl info >/dev/null 2>&1; do
    if ! kill -0 "$PULSE_SESSION_PID" 2>/dev/null || [ $waited -ge 100 ]; then
      echo "pulse-session: the PulseAudio daemon did not start; see $WINE_LOG_DIR/pulseaudio.log" >&2
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  pactl set-default-sink "$PULSE_SESSION_SINK" >/dev/null 2>&1 || true
}

pulse_session_stop() {
  [ -n "${PULSE_SESSION_PID:-}" ] || return 0
  kill "$PULSE_SESSION_PID" 2>/dev/null || true
  wait "$PULSE_SESSION_PID" 2>/dev/null || true
  PULSE_SESSION_PID=""
  rm -rf "$PULSE_SESSION_DIR"
}

# True when a PulseAudio server of the user's answers already (without starting one).
pulse_user_server_running() {
  local config
  config=$(mktemp "${TMPDIR:-/tmp}/cloudsuite-pulse-client.XXXXXX")
  echo "autospawn = no" >"$config"
  local rc=0
  PULSE_CLIENTCONFIG="$config" pactl info >/dev/null 2>&1 || rc=$?
  rm -f "$config"
  return $rc
}
