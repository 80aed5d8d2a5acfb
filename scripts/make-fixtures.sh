#!/usr/bin/env bash
# Regenerates the committed media fixtures in tests/fixtures/ with Debian's ffmpeg.
# The test command never runs this; run it by hand after changing it and commit the outputs.
#
# tests/fixtures/ holds what the streaming host double sends and what the tests compare against:
#   testpattern_h264.264        H.264 Annex-B, libx264 main profile, 640x360, 60 fps, 2 s, yuv420p,
#                               IDR with SPS/PPS every 60 frames, no B-frames, zerolatency tuning
#   testpattern_h264_1080p.264  the same at 1920x1080, 1 s, for latency and decode-time work
#   testpattern_hevc_1080p.265  the HEVC clip at 1920x1080, 1 s, for the same
#   testpattern_hevc.265        HEVC Annex-B, libx265, 640x360, 60 fps, 2 s, IDR with VPS/SPS/PPS
#                               every 60 frames, no B-frames, no version SEI
#   *.index.txt                 one line per access unit of the clip of the same name:
#                               "number offset length key nal-types", key 1 for IDR/IRAP
#                               units, NAL types in decimal and in stream order; '#' lines
#                               are comments
#   tone_opus.raw               2 s of a stereo tone (440 Hz left, 660 Hz right), 48 kHz, libopus
#                               in 5 ms frames (240 samples per channel); each packet is a 2-byte
#                               little-endian length followed by that many bytes, nothing else
#
# Every start code in the video clips is widened to 00 00 00 01: the client only recognises a
# key NAL unit behind a 4-byte start code, and libx265 writes the IRAP slice behind a 3-byte one.
# Encoders run single-threaded so that a rerun with the same ffmpeg gives the same bytes.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TOP=$(cd "$HERE/.." && pwd)
OUT="$TOP/tests/fixtures"

log() { printf 'make-fixtures: %s\n' "$*"; }

if ! command -v ffmpeg >/dev/null || ! command -v ffprobe >/dev/null; then
  if [ "$(id -u)" != 0 ]; then
    log "ffmpeg is missing; install Debian's ffmpeg package (as root: apt-get install -y ffmpeg)"
    exit 1
  fi
  log "installing ffmpeg"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ffmpeg >/dev/null
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"

FF=(ffmpeg -hide_banner -nostdin -loglevel error -y)

# Source: testsrc2 has large flat areas of distinct colours plus motion, so P-frames
# still span several datagrams.
pattern() { echo "testsrc2=size=$1:rate=60:duration=$2"; }

# encode_h264 SIZE SECONDS CRF OUTPUT
encode_h264() {
  "${FF[@]}" -f lavfi -i "$(pattern "$1" "$2")" \
    -c:v libx264 -pix_fmt yuv420p -profile:v main -tune zerolatency -threads 1 \
    -bf 0 -g 60 -keyint_min 60 -sc_threshold 0 -crf "$3" -x264-params repeat-headers=1 \
    -f h264 "$4"
}

# encode_hevc SIZE SECONDS CRF OUTPUT
encode_hevc() {
  "${FF[@]}" -f lavfi -i "$(pattern "$1" "$2")" \
    -c:v libx265 -pix_fmt yuv420p -tune zerolatency -crf "$3" \
    -x265-params "info=0:bframes=0:keyint=60:min-keyint=60:scenecut=0:open-gop=0:repeat-headers=1:frame-threads=1:pools=none:log-level=error" \
    -f hevc "$4"
}

cat >"$WORK/fixturetool.py" <<'PY'
"""Annex-B indexing and Ogg Opus packet extraction for the fixture script."""
import struct
import sys

START4 = b"\x00\x00\x00\x01"
DATAGRAM = 1024          # largest video datagram
RTP_AND_VIDEO_HEADER = 12 + 16 + 8  # RTP header, video header, worst-case skipped bytes


def split_nals(data):
    """NAL units (header byte onwards, trailing zero bytes dropped) in stream order."""
    starts = []
    i = 0
    while True:
        j = data.find(b"\x00\x00\x01", i)
        if j < 0:
            break
        starts.append(j + 3)
        i = j + 3
    if not starts or data[: starts[0] - 3].strip(b"\x00"):
        sys.exit("stream does not begin with a start code")
    nals = []
    for k, s in enumerate(starts):
        end = starts[k + 1] - 3 if k + 1 < len(starts) else len(data)
        nal = data[s:end].rstrip(b"\x00")
        if not nal:
            sys.exit("empty NAL unit at byte %d" % s)
        nals.append(nal)
    return nals


class H264:
    name = "H.264"
    key_lead = 0x67
    @staticmethod
    def nal_type(nal): return nal[0] & 0x1F
    @staticmethod
    def is_vcl(t): return 1 <= t <= 5
    @staticmethod
    def opens_au(t): return t in (6, 7, 8, 9) or 14 <= t <= 18
    @staticmethod
    def first_slice(nal): return bool(nal[1] & 0x80)       # first_mb_in_slice == 0
    @staticmethod
    def is_key(t): return t == 5


class HEVC:
    name = "HEVC"
    key_lead = 0x40
    @staticmethod
    def nal_type(nal): return (nal[0] >> 1) & 0x3F
    @staticmethod
    def is_vcl(t): return t <= 31
    @staticmethod
    def opens_au(t): return t in (32, 33, 34, 35, 39) or 41 <= t <= 44 or 48 <= t <= 55
    @staticmethod
    def first_slice(nal): return bool(nal[2] & 0x80)       # first_slice_segment_in_pic_flag
    @staticmethod
    def is_key(t): return 16 <= t <= 21


def group_access_units(nals, codec):
    aus = []
    have_vcl = False
    for nal in nals:
        t = codec.nal_type(nal)
        vcl = codec.is_vcl(t)
        if not aus or (have_vcl and (codec.opens_au(t) or (vcl and codec.first_slice(nal)))):
            aus.append([])
            have_vcl = False
        aus[-1].append(nal)
        have_vcl = have_vcl or vcl
    return aus


def cmd_index(src, dst, index, label):
    """Rewrites SRC with 4-byte start codes to DST and writes the access-unit index."""
    codec = HEVC if src.endswith(".265") else H264
    data = open(src, "rb").read()
    aus = group_access_units(split_nals(data), codec)
    out = bytearray()
    lines = []
    keys = []
    for n, au in enumerate(aus):
        offset = len(out)
        types = [codec.nal_type(nal) for nal in au]
        key = any(codec.is_key(t) for t in types)
        key_at = None
        for nal in au:
            if key_at is None and codec.is_key(codec.nal_type(nal)):
                key_at = len(out) - offset + 4
            out += START4 + nal
        if key:
            keys.append(n)
            # The client ends its wait for a key frame only on a frame whose first datagram
            # begins with the first parameter set and carries the key NAL header.
            if out[offset + 4] != codec.key_lead:
                sys.exit("%s: key unit %d does not begin with its parameter sets" % (src, n))
            if key_at >= DATAGRAM - RTP_AND_VIDEO_HEADER:
                sys.exit("%s: key NAL of unit %d starts at byte %d, past the first datagram"
                         % (src, n, key_at))
        lines.append("%d %d %d %d %s" % (n, offset, len(out) - offset, int(key),
                                         ",".join(str(t) for t in types)))
    open(dst, "wb").write(out)
    with open(index, "w") as f:
        f.write("# %s: %s, %d access units, key units %s\n"
                % (label, codec.name, len(aus), " ".join(map(str, keys))))
        f.write("# number offset length key nal-types\n")
        f.write("\n".join(lines) + "\n")
    print("%s: %d bytes, %d access units, key units at %s"
          % (label, len(out), len(aus), " ".join(map(str, keys))))


def cmd_check(index, probe):
    """Compares the index with ffprobe's packet flags (one line per packet, K = key)."""
    rows = [l.split() for l in open(index) if not l.startswith("#")]
    flags = [l.strip() for l in open(probe) if l.strip()]
    if len(rows) != len(flags):
        sys.exit("%s: %d access units but ffprobe sees %d packets" % (index, len(rows), len(flags)))
    for row, flag in zip(rows, flags):
        if (row[3] == "1") != flag.startswith("K"):
            sys.exit("%s: unit %s key flag %s, ffprobe says %s" % (index, row[0], row[3], flag))


def ogg_packets(data):
    packets = []
    partial = b""
    pos = 0
    while pos < len(data):
        if data[pos:pos + 4] != b"OggS" or data[pos + 4] != 0:
            sys.exit("bad Ogg page at byte %d" % pos)
        nsegs = data[pos + 26]
        table = data[pos + 27:pos + 27 + nsegs]
        body = pos + 27 + nsegs
        for seg in table:
            partial += data[body:body + seg]
            body += seg
            if seg < 255:
                packets.append(partial)
                partial = b""
        pos = body
    if partial:
        sys.exit("Ogg stream ends inside a packet")
    return packets


def cmd_opus(src, dst):
    packets = ogg_packets(open(src, "rb").read())
    head, tags, audio = packets[0], packets[1], packets[2:]
    if head[:8] != b"OpusHead" or head[9] != 2 or tags[:8] != b"OpusTags":
        sys.exit("%s: not a stereo Ogg Opus stream" % src)
    out = bytearray()
    for n, p in enumerate(audio):
        toc = p[0]
        config = toc >> 3
        # CELT configurations 16..31 whose duration index is 1 are 5 ms frames; code 0 = one frame.
        if config < 16 or config & 3 != 1 or not toc & 0x04 or toc & 0x03:
            sys.exit("%s: packet %d is not one stereo 5 ms frame (TOC 0x%02x)" % (src, n, toc))
        if len(p) > 250 - 12:
            sys.exit("%s: packet %d (%d bytes) does not fit an audio datagram" % (src, n, len(p)))
        out += struct.pack("<H", len(p)) + p
    open(dst, "wb").write(out)
    sizes = [len(p) for p in audio]
    print("tone_opus.raw: %d bytes, %d packets of 5 ms (%d..%d bytes), TOC 0x%02x, pre-skip %d"
          % (len(out), len(audio), min(sizes), max(sizes), audio[0][0],
             struct.unpack_from("<H", head, 10)[0]))


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "index":
        cmd_index(*sys.argv[2:6])
    elif cmd == "check":
        cmd_check(*sys.argv[2:4])
    elif cmd == "opus":
        cmd_opus(*sys.argv[2:4])
    else:
        sys.exit("unknown command " + cmd)
PY
tool() { python3 "$WORK/fixturetool.py" "$@"; }

# video CLIP ENCODER SIZE SECONDS CRF
video() {
  local clip=$1 ext=${1##*.} base=${1%.*}
  "$2" "$3" "$4" "$5" "$WORK/raw.$ext"
  tool index "$WORK/raw.$ext" "$OUT/$clip" "$OUT/$base.index.txt" "$clip"
  ffmpeg -hide_banner -nostdin -v error -xerror -i "$OUT/$clip" -f null -
  ffprobe -v error -show_entries packet=flags -of csv=p=0 "$OUT/$clip" >"$WORK/probe.txt"
  tool check "$OUT/$base.index.txt" "$WORK/probe.txt"
}

video testpattern_h264.264 encode_h264 640x360 2 30
video testpattern_hevc.265 encode_hevc 640x360 2 33
video testpattern_h264_1080p.264 encode_h264 1920x1080 1 33
video testpattern_hevc_1080p.265 encode_hevc 1920x1080 1 33

"${FF[@]}" -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*660*t):s=48000:d=2" \
  -c:a libopus -application lowdelay -frame_duration 5 -b:a 96k -ac 2 -ar 48000 \
  -f ogg "$WORK/tone.ogg"
ffmpeg -hide_banner -nostdin -v error -xerror -i "$WORK/tone.ogg" -f null -
tool opus "$WORK/tone.ogg" "$OUT/tone_opus.raw"

log "decoded every clip cleanly; sizes:"
(cd "$OUT" && ls -l testpattern_* tone_opus.raw | awk '{ printf "  %8d  %s\n", $5, $9 }')
log "total $(du -cb "$OUT"/testpattern_* "$OUT"/tone_opus.raw | tail -n 1 | cut -f1) bytes"
