"""What the programs' icons share: a 32x32 32-bit image on a square with rounded corners, and the
.ico file that holds it."""
import struct

SIZE = 32
TRANSPARENT = (0, 0, 0, 0)


def inside_rounded_square(x, y, radius=6):
    cx = min(max(x, radius), SIZE - 1 - radius)
    cy = min(max(y, radius), SIZE - 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def rounded_square_pixels(background, is_mark, mark=(0xFF, 0xFF, 0xFF)):
    """Rows top-down of (r, g, b, a): `mark` where is_mark(x, y), `background` elsewhere inside
    the rounded square, transparent outside it."""
    return [[TRANSPARENT if not inside_rounded_square(x, y)
             else (mark if is_mark(x, y) else background) + (0xFF,)
             for x in range(SIZE)] for y in range(SIZE)]


def icon_bytes(rows):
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
    image = header + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


def write_icon(path, rows):
    with open(path, "wb") as out:
        out.write(icon_bytes(rows))
