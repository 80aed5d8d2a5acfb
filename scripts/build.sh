#!/usr/bin/env bash
# Sets up the host, the dependency prefix and builds the suite into BUILD_DIR (default build/).
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$TOP/build}

T0=$SECONDS
bash "$TOP/scripts/host-setup.sh"
echo "build: host set-up took $((SECONDS - T0)) s"
T0=$SECONDS
# deps.sh prints its steps, then the prefix last.
DEPS_PREFIX=$(bash "$TOP/scripts/deps.sh" | tee >(cat >&2) | tail -n 1)
echo "build: dependencies took $((SECONDS - T0)) s"
T0=$SECONDS
cmake -S "$TOP" -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$TOP/cmake/toolchain-i686-w64-mingw32.cmake" \
  -DDEPS_PREFIX="$DEPS_PREFIX" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
echo "build: the suite took $((SECONDS - T0)) s"
