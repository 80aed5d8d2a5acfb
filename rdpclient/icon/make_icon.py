"""Writes the remote-desktop client's program icon: one 32x32 32-bit image, a white ring on a
green square with rounded corners. Run by the build; the output goes where the first argument
says."""
import struct
import sys

SIZE = 32
GREEN = (0x1F, 0x8A, 0x5B)
WHITE = (0xFF, 0xFF, 0xFF)


def inside_rounded_square(x, y, radius=6):
    cx = min(max(x, radius), SIZE - 1 - radius)
    cy = min(max(y, radius), SIZE - 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def on_ring(x, y):
    d2 = (x - 15.5) ** 2 + (y - 15.5) ** 2
    return 6.5 ** 2 <= d2 <= 10 ** 2


def icon_bytes():
    rows = [[(0, 0, 0, 0) if not inside_rounded_square(x, y)
             else (WHITE if on_ring(x, y) else GREEN) + (0xFF,)
             for x in range(SIZE)] for y in range(SIZE)]
    xor = bytearray()
    for row in reversed(rows):  # the bitmap is stored bottom-up
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    # The AND mask: 1 bit per pixel, rows padded to 32 bits; 1 where transparent.
    mask = bytearray()
    for row in reversed(rows):
        bits = 0
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(icon_bytes())
