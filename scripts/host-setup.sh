#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 host, as root.
# Safe to run again: it only touches apt when something is missing.
set -euo pipefail

PACKAGES=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-tools libz-mingw-w64-dev
  cmake ninja-build make pkg-config nasm dpkg-dev xz-utils python3 ca-certificates g++ perl
  googletest wine wine32 wine64 xvfb xauth x11-utils imagemagick pulseaudio pulseaudio-utils
  libpulse0:i386
  libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
  # Wine draws with the host's fonts: Chinese window texts need one that has the characters.
  fonts-wqy-microhei
)

log() { printf 'host-setup: %s\n' "$*"; }

# Source entries are derived from the binary entries this machine already uses,
# so no mirror is named here. Trixie's sources are added for the ENet tarball only.
SRC_LIST=/etc/apt/sources.list.d/cloudsuite-src.sources
write_src_list() {
  local tmp; tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    [ "$f" = "$SRC_LIST" ] && continue
    python3 - "$f" >>"$tmp" <<'PY'
import sys
text = open(sys.argv[1]).read()
for stanza in text.split("\n\n"):
    fields = {}
    for line in stanza.splitlines():
        if line.startswith("#") or ":" not in line or line.startswith(" "):
            continue
        k, v = line.split(":", 1)
        fields[k.strip()] = v.strip()
    if "deb" not in fields.get("Types", "").split():
        continue
    if "bookworm" not in fields.get("Suites", "").split():
        continue
    if "debian-security" in fields.get("URIs", ""):
        continue
    signed = fields.get("Signed-By", "")
    for suites in ("bookworm bookworm-updates", "trixie"):
        print("Types: deb-src")
        print("URIs: " + fields["URIs"])
        print("Suites: " + suites)
        print("Components: main")
        if signed:
            print("Signed-By: " + signed)
        print()
PY
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb[[:space:]]' /etc/apt/sources.list | grep -v security | grep -E '[[:space:]]bookworm[[:space:]]' | while read -r _ rest; do
      uri=$(awk '{print $1}' <<<"$rest")
      [ "${uri:0:1}" = "[" ] && uri=$(awk '{print $2}' <<<"$rest")
      printf 'Types: deb-src\nURIs: %s\nSuites: bookworm trixie\nComponents: main\n\n' "$uri"
    done >>"$tmp"
  fi
  if [ ! -s "$tmp" ]; then
    echo "host-setup: found no Debian bookworm entry to derive source entries from" >&2
    exit 1
  fi
  if ! cmp -s "$tmp" "$SRC_LIST" 2>/dev/null; then
    install -m 0644 "$tmp" "$SRC_LIST"
    NEED_UPDATE=1
  fi
  rm -f "$tmp"
}

NEED_UPDATE=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  NEED_UPDATE=1
fi
write_src_list

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ -d /var/lib/apt/lists ] && ls /var/lib/apt/lists/*Sources* >/dev/null 2>&1 || NEED_UPDATE=1

if [ "$NEED_UPDATE" = 1 ] || [ ${#missing[@]} -gt 0 ]; then
  log "apt-get update"
  apt-get -o DPkg::Lock::Timeout=900 update -q >/dev/null
fi
if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi
log "ready"
