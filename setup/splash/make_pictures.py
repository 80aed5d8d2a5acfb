#!/usr/bin/env python3
"""Draws the splash's pictures into setup/splash/pictures/ with nothing but the standard library.

The build never runs this: run it by hand after changing it and commit the pictures. The same
script always writes the same bytes.

  bg.png          576 x 390  the window: a dark title band over a light body, rounded corners
  title.png        25 x 25   the title icon
  sys_close.png    30 x 35   the close button: a white cross on nothing
  process.gif     421 x 20   the progress animation: a block running along a track, looping
  install48.ico    48 x 48   the window icon

The tests read the pictures back from the screen: the colours below are the ones they expect.
"""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "pictures")

BAND = (0x16, 0x32, 0x4F)       # title band of the background, rows 0 to BAND_ROWS - 1
BAND_ROWS = 60
BODY = (0xF4, 0xF6, 0xF9)       # the rest of the background
TRACK = (0xDD, 0xE3, 0xEA)      # the progress track
RUNNER = (0x2A, 0x7F, 0xD4)     # the block that runs along it
ACCENT = (0x3C, 0x9E, 0xE6)
WHITE = (0xFF, 0xFF, 0xFF)
CORNER = 8                      # radius of the window's rounded corners

GIF_SIZE = (421, 20)
GIF_FRAMES = 14
GIF_DELAY_CS = 8                # centiseconds per frame
RUNNER_WIDTH = 64


def inside_rounded(x, y, w, h, r):
    cx = r if x < r else (w - 1 - r if x >= w - r else x)
    cy = r if y < r else (h - 1 - r if y >= h - r else y)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def background():
    w, h = 576, 390
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            if not inside_rounded(x, y, w, h, CORNER):
                row.append((0, 0, 0, 0))
                continue
            colour = BAND if y < BAND_ROWS else BODY
            # A thin accent line under the band.
            if BAND_ROWS <= y < BAND_ROWS + 3:
                colour = ACCENT
            row.append(colour + (255,))
        rows.append(row)
    return w, h, rows


def title_icon():
    n = 25
    rows = []
    for y in range(n):
        row = []
        for x in range(n):
            d2 = (x - 12) ** 2 + (y - 12) ** 2
            if d2 <= 36:
                row.append(WHITE + (255,))
            elif d2 <= 144:
                row.append(ACCENT + (255,))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return n, n, rows


def close_button():
    w, h = 30, 35
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            dx, dy = x - 14.5, y - 17
            on_cross = abs(dx) <= 6 and abs(dy) <= 6 and (abs(dx - dy) <= 1.2 or abs(dx + dy) <= 1.2)
            row.append(WHITE + (255,) if on_cross else (0, 0, 0, 0))
        rows.append(row)
    return w, h, rows


def app_icon():
    n = 48
    rows = []
    for y in range(n):
        row = []
        for x in range(n):
            if not inside_rounded(x, y, n, n, 8):
                row.append((0, 0, 0, 0))
            elif 12 <= x < 36 and 20 <= y < 28:
                row.append(WHITE + (255,))
            else:
                row.append(RUNNER + (255,))
        rows.append(row)
    return n, n, rows


# ---------------------------------------------------------------- PNG
def png_bytes(w, h, rows):
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


# ---------------------------------------------------------------- ICO
def ico_bytes(w, h, rows):
    # One 32-bit entry in the bitmap form: BITMAPINFOHEADER with the doubled height, the
    # BGRA rows bottom-up, then the 1-bit mask (all zero: the alpha channel decides).
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((w + 31) // 32) * 4
    mask = bytes(mask_stride * h)
    image = header + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


# ---------------------------------------------------------------- GIF
def lzw_encode(indices, min_code_size):
    """GIF's variable-width LZW, codes packed least significant bit first."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bits = 0
    nbits = 0
    width = min_code_size + 1

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    def fresh_table():
        return {(i,): i for i in range(clear)}

    table = fresh_table()
    next_code = end + 1
    emit(clear)
    current = (indices[0],)
    for index in indices[1:]:
        grown = current + (index,)
        if grown in table:
            current = grown
            continue
        emit(table[current])
        if next_code < 4096:
            table[grown] = next_code
            next_code += 1
            # The decoder widens its codes once the next code it will add needs one more bit.
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear)
            table = fresh_table()
            next_code = end + 1
            width = min_code_size + 1
        current = (index,)
    emit(table[current])
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif_bytes(w, h, frames, palette, delay_cs):
    size_bits = 1
    while (1 << size_bits) < len(palette):
        size_bits += 1
    table = bytearray()
    for i in range(1 << size_bits):
        table += bytes(palette[i] if i < len(palette) else (0, 0, 0))
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", w, h, 0x80 | ((size_bits - 1) << 4) | (size_bits - 1), 0, 0)
    out += table
    # Loop for ever.
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    min_code_size = max(2, size_bits)
    for indices in frames:
        out += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, 0x04, delay_cs, 0, 0)  # keep previous frame
        out += struct.pack("<BHHHHB", 0x2C, 0, 0, w, h, 0)
        data = lzw_encode(indices, min_code_size)
        out.append(min_code_size)
        for i in range(0, len(data), 255):
            block = data[i:i + 255]
            out.append(len(block))
            out += block
        out.append(0)
    out.append(0x3B)
    return bytes(out)


def progress_frames():
    w, h = GIF_SIZE
    step = (w + RUNNER_WIDTH) // GIF_FRAMES + 1
    frames = []
    for k in range(GIF_FRAMES):
        left = k * step - RUNNER_WIDTH
        indices = []
        for y in range(h):
            for x in range(w):
                edge = y in (0, h - 1)
                if 4 <= y < h - 4 and left <= x < left + RUNNER_WIDTH:
                    indices.append(1)
                elif edge:
                    indices.append(2)
                else:
                    indices.append(0)
        frames.append(indices)
    return frames


def write(name, data):
    path = os.path.join(OUT, name)
    with open(path, "wb") as f:
        f.write(data)
    print("%-14s %7d bytes" % (name, len(data)))


def main():
    os.makedirs(OUT, exist_ok=True)
    write("bg.png", png_bytes(*background()))
    write("title.png", png_bytes(*title_icon()))
    write("sys_close.png", png_bytes(*close_button()))
    write("install48.ico", ico_bytes(*app_icon()))
    w, h = GIF_SIZE
    write("process.gif", gif_bytes(w, h, progress_frames(), [TRACK, RUNNER, BODY], GIF_DELAY_CS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
