#!/usr/bin/env bash
# Cross-builds the suite's third-party libraries for i686-w64-mingw32 from Debian's
# source packages into a prefix keyed by this recipe, so an unchanged recipe costs nothing.
#
#   scripts/deps.sh                 build (or reuse) the prefix and print its path last
#   scripts/deps.sh --print-prefix  print the prefix path only
#
# CLOUDSUITE_DEPS_ROOT chooses where prefixes live (default /var/cache/cloudsuite-deps).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TOP=$(cd "$HERE/.." && pwd)
ROOT=${CLOUDSUITE_DEPS_ROOT:-/var/cache/cloudsuite-deps}
HOST=i686-w64-mingw32
CC="$HOST-gcc-posix"
CXX="$HOST-g++-posix"
JOBS=$(nproc)

# The key covers everything that decides what the prefix holds.
recipe_key() {
  (cd "$TOP" && cat scripts/deps.sh cmake/toolchain-i686-w64-mingw32.cmake $(find deps -type f | LC_ALL=C sort)) |
    sha256sum | cut -c1-16
}
KEY=$(recipe_key)
PREFIX="$ROOT/$KEY"

if [ "${1:-}" = "--print-prefix" ]; then
  echo "$PREFIX"
  exit 0
fi

if [ -f "$PREFIX/.complete" ]; then
  echo "deps: reusing $PREFIX"
  echo "$PREFIX"
  exit 0
fi

mkdir -p "$ROOT"
# One build per prefix at a time; a second caller waits and then reuses the result.
exec 9>"$ROOT/.lock-$KEY"
flock 9
if [ -f "$PREFIX/.complete" ]; then
  echo "deps: reusing $PREFIX"
  echo "$PREFIX"
  exit 0
fi
WORK=$(mktemp -d "$ROOT/build.XXXXXX")
STAGE="$WORK/prefix"
DOWNLOADS="$ROOT/downloads"
mkdir -p "$STAGE/include" "$STAGE/lib" "$DOWNLOADS"
trap 'rm -rf "$WORK"' EXIT

# Runs one step with its output in a log; on failure shows the log's tail and stops.
step() {
  local name=$1; shift
  local logf="$WORK/$name.log"
  local t0=$SECONDS
  # Not under `if`: there errexit would be off inside the step, hiding a failed command.
  local rc=0
  set +e
  (set -e; "$@") >"$logf" 2>&1
  rc=$?
  set -e
  if [ "$rc" -ne 0 ]; then
    echo "deps: $name FAILED after $((SECONDS - t0)) s; last lines of its log:" >&2
    tail -n 40 "$logf" >&2
    exit 1
  fi
  echo "deps: $name built in $((SECONDS - t0)) s"
}

# Fetches a Debian source package once into the download cache and unpacks it with
# Debian's own patches applied.
unpack_debian_source() {
  local pkg=$1 suite=$2 dest=$3
  local dl="$DOWNLOADS/$pkg-$suite"
  if ! ls "$dl"/*.dsc >/dev/null 2>&1; then
    mkdir -p "$dl"
    (cd "$dl" && apt-get source --download-only -q "$pkg/$suite" >/dev/null)
  fi
  local dsc; dsc=$(ls "$dl"/*.dsc | head -n 1)
  dpkg-source --no-check -x "$dsc" "$dest" >/dev/null
}

# ---------------------------------------------------------------- GoogleTest
build_googletest() {
  cmake -S /usr/src/googletest -B "$WORK/gtest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOP/cmake/toolchain-i686-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$STAGE" \
    -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF -DINSTALL_GTEST=ON
  cmake --build "$WORK/gtest-build" -j "$JOBS"
  cmake --install "$WORK/gtest-build"
}

# ---------------------------------------------------------------- ENet
# Debian 12 serves no ENet source here; the next release's upstream tarball is
# fetched by name and pinned by checksum. step() runs these inside `if`, where
# set -e does not hold, so every command that can fail says so itself.
ENET_TARBALL=enet_1.3.18+ds.orig.tar.xz
ENET_SHA256=f1ba5f8aaf253cb19b9545031450bf74122f151435998259ca978808e9e4fec3
ENET_TREE=enet-1.3.18+ds

# Unpacks the checksum-checked tarball under $1.
unpack_enet() {
  local dest=$1 dl="$DOWNLOADS/enet-trixie"
  mkdir -p "$dl" "$dest" || return 1
  if [ ! -f "$dl/$ENET_TARBALL" ]; then
    # The .dsc and .debian files of this version are not served; only the tarball matters.
    (cd "$dl" && apt-get source --download-only -q enet/trixie || true)
  fi
  echo "$ENET_SHA256  $dl/$ENET_TARBALL" | sha256sum -c - || return 1
  tar -C "$dest" -xf "$dl/$ENET_TARBALL" || return 1
}

# Compiles the ENet tree $1 into $2/lib/libenet.a and its headers into $2/include.
compile_enet() {
  local src=$1 dest=$2 objdir f
  objdir=$(mktemp -d "$WORK/enet-obj.XXXXXX") || return 1
  mkdir -p "$dest/include" "$dest/lib" || return 1
  local objs=()
  for f in callbacks compress host list packet peer protocol unix win32; do
    "$CC" -O2 -g -DHAS_GETADDRINFO -I"$src/include" -c "$src/$f.c" -o "$objdir/$f.o" || return 1
    objs+=("$objdir/$f.o")
  done
  "$HOST-ar" rcs "$dest/lib/libenet.a" "${objs[@]}" || return 1
  cp -r "$src/include/enet" "$dest/include/" || return 1
}

# ENet as the suite uses it: deps/enet/*.patch applied in name order.
build_enet() {
  unpack_enet "$WORK/enet" || return 1
  local src="$WORK/enet/$ENET_TREE" p
  for p in $(ls "$TOP"/deps/enet/*.patch 2>/dev/null | LC_ALL=C sort); do
    echo "applying $(basename "$p")"
    patch -d "$src" -p1 --forward <"$p" || return 1
  done
  compile_enet "$src" "$STAGE" || return 1
}

# Unpatched ENet in $STAGE/enet-stock, only for the tests that check that the suite's
# ENet still talks to a stock peer.
build_enet_stock() {
  unpack_enet "$WORK/enet-stock" || return 1
  compile_enet "$WORK/enet-stock/$ENET_TREE" "$STAGE/enet-stock" || return 1
}

# ---------------------------------------------------------------- Opus
build_opus() {
  unpack_debian_source opus bookworm "$WORK/opus"
  cd "$WORK/opus"
  # The MinGW headers route fortified memcpy to __memcpy_chk, which static mingw lacks.
  ./configure --host="$HOST" CC="$CC" --prefix="$STAGE" --disable-shared --enable-static \
    --disable-doc --disable-extra-programs CFLAGS="-O2 -g -D_FORTIFY_SOURCE=0"
  make -j "$JOBS"
  make install
}

# ---------------------------------------------------------------- libpng
build_libpng() {
  unpack_debian_source libpng1.6 bookworm "$WORK/libpng"
  cd "$WORK/libpng"
  ./configure --host="$HOST" CC="$CC" --prefix="$STAGE" --disable-shared --enable-static \
    --disable-tools CPPFLAGS="-I/usr/$HOST/include" LDFLAGS="-L/usr/$HOST/lib" CFLAGS="-O2 -g"
  make -j "$JOBS"
  make install
}

# ---------------------------------------------------------------- FFmpeg
build_ffmpeg() {
  unpack_debian_source ffmpeg bookworm "$WORK/ffmpeg"
  cd "$WORK/ffmpeg"
  ./configure --prefix="$STAGE" --enable-cross-compile --target-os=mingw32 --arch=x86 \
    --cross-prefix="$HOST-" --cc="$CC" --cxx="$CXX" \
    --disable-autodetect --enable-w32threads --enable-dxva2 \
    --disable-shared --enable-static --disable-programs --disable-doc --disable-network \
    --disable-everything \
    --enable-avcodec --enable-avutil --enable-swscale --disable-avformat --disable-avdevice \
    --disable-avfilter --disable-swresample --disable-postproc \
    --enable-decoder=h264,hevc --enable-parser=h264,hevc \
    --enable-hwaccel=h264_dxva2,hevc_dxva2 \
    --extra-cflags="-O2"
  make -j "$JOBS"
  make install
}

# ---------------------------------------------------------------- Qt 5 (qtbase)
# Only what the splash needs: Core, Gui, Widgets and Network, the Windows platform plugin and the
# GIF and ICO image plugins, static and release, with moc, rcc and uic built for this host.
# Qt's win32-g++ mkspec names its tools as CROSS_COMPILE followed by gcc, g++, ar, ...; a folder
# of links gives it the posix-thread compilers that the rest of the suite uses.
build_qt() {
  unpack_debian_source qtbase-opensource-src bookworm "$WORK/qtbase"
  local links="$WORK/qt-cross" t
  mkdir -p "$links"
  for t in gcc g++; do ln -s "$(command -v "$HOST-$t-posix")" "$links/$HOST-$t"; done
  for t in ar nm objcopy ranlib strip windres; do ln -s "$(command -v "$HOST-$t")" "$links/$HOST-$t"; done
  cd "$WORK/qtbase"
  # Installed under its final path: Qt writes that path into its link files (.prl).
  ./configure -opensource -confirm-license -release -static \
    -prefix "$PREFIX/qt5" \
    -xplatform win32-g++ -device-option CROSS_COMPILE="$links/$HOST-" \
    -nomake examples -nomake tests -nomake tools \
    -no-opengl -no-angle -no-vulkan -no-dbus -no-icu -no-openssl -no-direct2d \
    -no-freetype -no-libjpeg -qt-zlib -qt-libpng -qt-pcre -qt-harfbuzz \
    -no-feature-sql -no-feature-testlib -no-feature-xml -no-feature-concurrent \
    -no-feature-printer -no-feature-bearermanagement -no-feature-style-windowsvista \
    -no-feature-tuiotouch \
    -no-feature-tabletevent  # Debian's source leaves out the tablet header this would need
  make -j "$JOBS"
  make install INSTALL_ROOT="$WORK/qt-install"
  mv "$WORK/qt-install$PREFIX/qt5" "$STAGE/qt5"
}

T0=$SECONDS
echo "deps: building prefix $PREFIX"
# Qt takes longest and much of it (its configure tests) on one processor: it builds beside the
# others.
(step qt build_qt) &
QT_PID=$!
trap 'kill "$QT_PID" 2>/dev/null || true; wait "$QT_PID" 2>/dev/null || true; rm -rf "$WORK"' EXIT
step googletest build_googletest
step enet build_enet
step enet_stock build_enet_stock
step opus build_opus
step libpng build_libpng
step ffmpeg build_ffmpeg
wait "$QT_PID"

# Publish atomically: a half-built prefix is never taken for a finished one.
touch "$STAGE/.complete"
rm -rf "$PREFIX"
mv "$STAGE" "$PREFIX"
echo "deps: done in $((SECONDS - T0)) s"
echo "$PREFIX"
