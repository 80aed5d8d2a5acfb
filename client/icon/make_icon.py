"""Writes the streaming client's program icon: one 32x32 32-bit image, a white "K" on a blue
square with rounded corners. Run by the build; the output goes where the first argument says."""
import os
import sys

# The build runs this in the source tree: leave no byte-code there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "icon"))
from icon_file import rounded_square_pixels, write_icon  # noqa: E402

BLUE = (0x2A, 0x6F, 0xD8)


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


if __name__ == "__main__":
    write_icon(sys.argv[1], rounded_square_pixels(BLUE, on_letter))
