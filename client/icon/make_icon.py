"""Writes the streaming client's program icon: one 32x32 32-bit image, a white "K" on a blue
square with rounded corners. Run by the build; the output goes where the first argument says."""
import struct
import sys

SIZE = 32
BLUE = (0x2A, 0x6F, 0xD8)
WHITE = (0xFF, 0xFF, 0xFF)


def inside_rounded_square(x, y, radius=6):
    cx = min(max(x, radius), SIZE - 1 - radius)
    cy = min(max(y, radius), SIZE - 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def on_letter(x, y):
    """A "K": a stem and two arms meeting at the middle of the stem."""
    if 8 <= x <= 11 and 6 <= y <= 25:
        return True
    middle = 15.5
    for arm in (-1, 1):
        # Each arm runs from the stem's middle to a corner at x = 23.
        t = (x - 11) / 12.0
        if 0 <= t <= 1:
            ay = middle + arm * t * 9.5
            if abs(y - ay) <= 1.8:
                return True
    return False


def pixels():
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            if not inside_rounded_square(x, y):
                row.append((0, 0, 0, 0))
            elif on_letter(x, y):
                row.append(WHITE + (0xFF,))
            else:
                row.append(BLUE + (0xFF,))
        rows.append(row)
    return rows


def icon_bytes():
    rows = pixels()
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


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(icon_bytes())
