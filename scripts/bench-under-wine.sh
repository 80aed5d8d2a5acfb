#!/usr/bin/env bash
# Runs the benchmark programs one after another (each times the machine, so none runs beside
# another) in a fresh Wine prefix with a PulseAudio daemon of its own, then prints the table
# of their RATIO lines; called by bench.sh inside xvfb-run. The exit code is 0 unless a
# benchmark failed.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$TOP/build}
BENCH_LOG_DIR="$BUILD_DIR/bench-logs"
export WINE_LOG_DIR="$BENCH_LOG_DIR/wine"
rm -rf "$BENCH_LOG_DIR"
mkdir -p "$BENCH_LOG_DIR"
. "$TOP/scripts/wine-session.sh"
. "$TOP/scripts/pulse-session.sh"
trap 'wine_session_stop; pulse_session_stop' EXIT

pulse_session_start
wine_session_start

# name|program below BUILD_DIR|arguments
BENCHMARKS=(
  "packet path|tests/stream/stream_frame_queue_bench.exe|"
  "core latency|tests/stream/stream_latency_bench.exe|"
  "render path|tests/client/client_render_bench.exe|"
  "audio path|tests/bin/client_audio_bench.exe|"
  "installer copy|tests/installer/install_copy_bench.exe|"
)
# No benchmark takes this long; one that hangs must not hold the table back for ever.
BENCH_TIME_LIMIT=900

RATIOS="$BENCH_LOG_DIR/ratios.txt"
: >"$RATIOS"
failed=0
for entry in "${BENCHMARKS[@]}"; do
  IFS='|' read -r name program args <<<"$entry"
  log="$BENCH_LOG_DIR/$(basename "$program" .exe).log"
  echo "=== $name: $program $args"
  T0=$SECONDS
  rc=0
  # The programs print with Windows line ends.
  (cd "$(dirname "$BUILD_DIR/$program")" &&
    timeout "$BENCH_TIME_LIMIT" wine "$BUILD_DIR/$program" $args </dev/null 2>&1) |
    tr -d '\r' | tee "$log" || rc=$?
  echo "=== $name: exit code $rc, $((SECONDS - T0)) s"
  if [ "$rc" -ne 0 ]; then
    failed=1
    echo "RATIO|$name|FAILED (exit code $rc, see $log)|-|-|-" >>"$RATIOS"
  fi
  grep '^RATIO|' "$log" >>"$RATIOS" || true
done

echo
echo "Benchmarks: each line compares a with b, both measured side by side in the same run"
awk -F'|' '
  { for (i = 2; i <= 6; i++) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
  END {
    split("benchmark|compared: a / b|a|b|a / b", head, "|")
    for (i = 2; i <= 6; i++) {
      cell[0, i] = head[i - 1]
      if (length(head[i - 1]) > width[i]) width[i] = length(head[i - 1])
    }
    format = "%-" width[2] "s  %-" width[3] "s  %" width[4] "s  %" width[5] "s  %" width[6] "s\n"
    for (r = 0; r <= NR; r++) {
      printf format, cell[r, 2], cell[r, 3], cell[r, 4], cell[r, 5], cell[r, 6]
      if (r == 0) {
        rule = sprintf(format, "", "", "", "", "")
        gsub(/./, "-", rule)
        print rule
      }
    }
  }' "$RATIOS"
exit $failed
