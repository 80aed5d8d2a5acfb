"""Writes the remote-desktop client's program icon: one 32x32 32-bit image, a white ring on a
green square with rounded corners. Run by the build; the output goes where the first argument
says."""
import os
import sys

# The build runs this in the source tree: leave no byte-code there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "icon"))
from icon_file import rounded_square_pixels, write_icon  # noqa: E402

GREEN = (0x1F, 0x8A, 0x5B)


def on_ring(x, y):
    d2 = (x - 15.5) ** 2 + (y - 15.5) ** 2
    return 6.5 ** 2 <= d2 <= 10 ** 2


if __name__ == "__main__":
    write_icon(sys.argv[1], rounded_square_pixels(GREEN, on_ring))
