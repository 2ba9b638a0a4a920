#!/usr/bin/env python3
"""Writes the placeholder banner (assets/banner.bmp) and icon (assets/launcher.ico).

Standard library only; the output is the same byte for byte on every run.

Banner: 720 x 190, 24 bits per pixel, rows stored bottom-up. Coordinates below
are as displayed (x to the right, y downwards from the top edge).

  background  light cream (255, 248, 220) everywhere not listed below
  grid        1-pixel lines in dark slate (40, 40, 72) at x = 40, 80, ..., 680
              and y = 40, 80, 120, 160, inside the border band only
  border band 6 pixels wide on every edge, one colour per edge:
                top    y 0..5     red     (255, 0, 0)
                bottom y 184..189 blue    (0, 0, 255)
                left   x 0..5     green   (0, 255, 0)
                right  x 714..719 magenta (255, 0, 255)
              corner rule: the top and bottom bands run the full width; the
              left and right bands lie between them (y 6..183). The four
              corner squares are therefore red at the top and blue at the bottom.
  "F" mark    solid black (0, 0, 0), in the left third, readable only when the
              picture is neither mirrored nor flipped:
                stem       x 48..87,  y 28..163
                top arm    x 48..199, y 28..59
                middle arm x 48..159, y 84..111
  blocks      five solid 64 x 64 squares, y 64..127, left to right:
                x 280..343 yellow (255, 255, 0)   x 360..423 cyan   (0, 255, 255)
                x 440..503 orange (255, 128, 0)   x 520..583 purple (128, 0, 128)
                x 600..663 teal   (0, 128, 128)

No pixel uses a Windows button-face grey (192,192,192 / 212,208,200 /
240,240,240), so a screenshot tells the picture from the panel around it.
Every feature except the grid is at least 6 pixels across, so it survives a
nearest-neighbour stretch to 538 x 149; the 1-pixel grid lines may be dropped
by such a stretch and are meant for the eye only.

Icon: 32 x 32, 16 colours (the standard VGA palette), one image. A blue square
with a 1-pixel black outline and a solid yellow 10 x 10 block in its top-left
corner (x 2..11, y 2..11); fully opaque (the AND mask is all zero).
"""

import argparse
import os
import struct

# --- banner -----------------------------------------------------------------

BANNER_WIDTH = 720
BANNER_HEIGHT = 190
BAND = 6
PIXELS_PER_METRE = 2834

BACKGROUND = (255, 248, 220)
GRID = (40, 40, 72)
TOP = (255, 0, 0)
BOTTOM = (0, 0, 255)
LEFT = (0, 255, 0)
RIGHT = (255, 0, 255)
MARK = (0, 0, 0)

GRID_STEP = 40

# (x0, y0, x1, y1) inclusive
MARK_RECTS = [
    (48, 28, 87, 163),   # stem
    (48, 28, 199, 59),   # top arm
    (48, 84, 159, 111),  # middle arm
]

BLOCKS = [
    ((280, 64, 343, 127), (255, 255, 0)),
    ((360, 64, 423, 127), (0, 255, 255)),
    ((440, 64, 503, 127), (255, 128, 0)),
    ((520, 64, 583, 127), (128, 0, 128)),
    ((600, 64, 663, 127), (0, 128, 128)),
]

BUTTON_FACES = {(192, 192, 192), (212, 208, 200), (240, 240, 240)}


def banner_pixel(x, y):
    """Colour (r, g, b) of the displayed pixel at column x, row y (0 = top)."""
    if y < BAND:
        return TOP
    if y >= BANNER_HEIGHT - BAND:
        return BOTTOM
    if x < BAND:
        return LEFT
    if x >= BANNER_WIDTH - BAND:
        return RIGHT
    for (x0, y0, x1, y1) in MARK_RECTS:
        if x0 <= x <= x1 and y0 <= y <= y1:
            return MARK
    for (x0, y0, x1, y1), colour in BLOCKS:
        if x0 <= x <= x1 and y0 <= y <= y1:
            return colour
    if x % GRID_STEP == 0 or y % GRID_STEP == 0:
        return GRID
    return BACKGROUND


def make_banner():
    row_bytes = BANNER_WIDTH * 3  # 2160, a multiple of four: no filler
    assert row_bytes % 4 == 0
    image_size = row_bytes * BANNER_HEIGHT
    offset = 14 + 40
    file_header = struct.pack("<2sIHHI", b"BM", offset + image_size, 0, 0, offset)
    info_header = struct.pack(
        "<IiiHHIIiiII",
        40,               # header size
        BANNER_WIDTH,
        BANNER_HEIGHT,    # positive: bottom-up rows
        1,                # planes
        24,               # bits per pixel
        0,                # BI_RGB
        image_size,
        PIXELS_PER_METRE,
        PIXELS_PER_METRE,
        0,                # colours used
        0,                # colours important
    )
    rows = []
    for y in reversed(range(BANNER_HEIGHT)):  # the last displayed row first
        row = bytearray()
        for x in range(BANNER_WIDTH):
            r, g, b = banner_pixel(x, y)
            row += bytes((b, g, r))
        rows.append(bytes(row))
    data = file_header + info_header + b"".join(rows)
    assert len(data) == 410454, len(data)
    return data


# --- icon -------------------------------------------------------------------

ICON_SIZE = 32

# The 16 standard Windows colours, in palette order.
VGA_PALETTE = [
    (0, 0, 0),        # 0 black
    (128, 0, 0),      # 1 maroon
    (0, 128, 0),      # 2 green
    (128, 128, 0),    # 3 olive
    (0, 0, 128),      # 4 navy
    (128, 0, 128),    # 5 purple
    (0, 128, 128),    # 6 teal
    (192, 192, 192),  # 7 silver
    (128, 128, 128),  # 8 grey
    (255, 0, 0),      # 9 red
    (0, 255, 0),      # 10 lime
    (255, 255, 0),    # 11 yellow
    (0, 0, 255),      # 12 blue
    (255, 0, 255),    # 13 fuchsia
    (0, 255, 255),    # 14 aqua
    (255, 255, 255),  # 15 white
]
ICON_BLACK = 0
ICON_YELLOW = 11
ICON_BLUE = 12


def icon_index(x, y):
    """Palette index of the displayed pixel at column x, row y (0 = top)."""
    if x in (0, ICON_SIZE - 1) or y in (0, ICON_SIZE - 1):
        return ICON_BLACK
    if 2 <= x <= 11 and 2 <= y <= 11:
        return ICON_YELLOW
    return ICON_BLUE


def make_icon():
    xor_rows = []
    and_rows = []
    for y in reversed(range(ICON_SIZE)):  # bottom-up
        row = bytearray()
        for x in range(0, ICON_SIZE, 2):
            row.append((icon_index(x, y) << 4) | icon_index(x + 1, y))  # left pixel high
        xor_rows.append(bytes(row))           # 16 bytes: no filler
        and_rows.append(bytes(ICON_SIZE // 8))  # 4 bytes of 0: opaque
    xor_bits = b"".join(xor_rows)
    and_bits = b"".join(and_rows)
    assert len(xor_bits) == 512 and len(and_bits) == 128
    info_header = struct.pack(
        "<IiiHHIIiiII",
        40,
        ICON_SIZE,
        ICON_SIZE * 2,    # colour image and mask together
        1,
        4,
        0,                # BI_RGB
        len(xor_bits) + len(and_bits),
        0, 0, 0, 0,
    )
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in VGA_PALETTE)
    image = info_header + palette + xor_bits + and_bits
    assert len(image) == 744, len(image)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", ICON_SIZE, ICON_SIZE, 16, 0, 0, 0, len(image), 6 + 16)
    data = directory + entry + image
    assert len(data) == 766, len(data)
    return data


def main():
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out-dir", default=os.path.join(repo, "assets"),
                        help="folder to write banner.bmp and launcher.ico into")
    args = parser.parse_args()

    for colour in [BACKGROUND, GRID, TOP, BOTTOM, LEFT, RIGHT, MARK] + [c for _, c in BLOCKS]:
        assert colour not in BUTTON_FACES, colour

    os.makedirs(args.out_dir, exist_ok=True)
    for name, data in (("banner.bmp", make_banner()), ("launcher.ico", make_icon())):
        path = os.path.join(args.out_dir, name)
        with open(path, "wb") as f:
            f.write(data)
        print("wrote %s (%d bytes)" % (path, len(data)))


if __name__ == "__main__":
    main()
