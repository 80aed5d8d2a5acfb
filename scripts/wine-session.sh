# Sourced by the run scripts: a private Wine prefix for this run (32-bit; WINE_SESSION_ARCH=win64
# makes a WoW64 one), its wineserver started persistent with its output in files (Wine's
# services inherit the output of the first Wine process; a pipe there makes every later start
# wait), and clean-up on exit.
# Expects WINE_LOG_DIR to be set; sets WINEPREFIX.

wine_session_start() {
  export WINEARCH=${WINE_SESSION_ARCH:-win32}
  export WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko prompts while booting the prefix.
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
  WINE_SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/cloudsuite-wine.XXXXXX")
  export WINEPREFIX="$WINE_SESSION_DIR/prefix"
  mkdir -p "$WINE_LOG_DIR" "$WINEPREFIX"
  wineserver -p >"$WINE_LOG_DIR/wineserver.log" 2>&1 </dev/null
  wineboot -i >"$WINE_LOG_DIR/wineboot.log" 2>&1 </dev/null
  # wineboot returns before the services settle; one trivial program waits for them.
  wine cmd /c exit 0 >>"$WINE_LOG_DIR/wineboot.log" 2>&1 </dev/null || true
  # Unmanaged windows: without a window manager on Xvfb, Wine otherwise waits about two
  # seconds for every window that closes (each answered message box).
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    >>"$WINE_LOG_DIR/wineboot.log" 2>&1 </dev/null || true
  # Sound goes to PulseAudio only (PULSE_SERVER names the server), never to a sound card
  # through another driver: without a server the programs find no device at all.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /t REG_SZ /d pulse /f \
    >>"$WINE_LOG_DIR/wineboot.log" 2>&1 </dev/null || true
  # Wine's desktop process ends once no program has run for a while, and the next desktop
  # leaves a stale cursor-clip window behind that ends full-screen programs with an X error.
  # A command interpreter waiting on a pipe keeps one program running for the whole session.
  mkfifo "$WINE_SESSION_DIR/keepalive"
  wine cmd <"$WINE_SESSION_DIR/keepalive" >>"$WINE_LOG_DIR/keepalive.log" 2>&1 &
  sleep infinity >"$WINE_SESSION_DIR/keepalive" &
  WINE_KEEPALIVE_PID=$!
}

wine_session_stop() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  [ -n "${WINE_KEEPALIVE_PID:-}" ] && kill "$WINE_KEEPALIVE_PID" 2>/dev/null
  wineserver -k >/dev/null 2>&1 || true
  timeout 60 wineserver -w >/dev/null 2>&1 || true
  # A Wine process that was still starting when the server went (a program's console host, for
  # one) can outlive it, holding its caller's output open: a ctest run would wait for it for
  # ever.
  local pid
  for pid in $(grep -lsxzF "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ | cut -d/ -f3); do
    case $(readlink "/proc/$pid/exe" 2>/dev/null) in
      */wine*) kill -9 "$pid" 2>/dev/null || true ;;
    esac
  done
  rm -rf "$WINE_SESSION_DIR"
}
