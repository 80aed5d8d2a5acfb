#!/usr/bin/env bash
# Sets up the host, the dependency prefix and builds the suite into BUILD_DIR (default build/).
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$TOP/build}

bash "$TOP/scripts/host-setup.sh"
DEPS_PREFIX=$(bash "$TOP/scripts/deps.sh" | tail -n 1)
cmake -S "$TOP" -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$TOP/cmake/toolchain-i686-w64-mingw32.cmake" \
  -DDEPS_PREFIX="$DEPS_PREFIX" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
