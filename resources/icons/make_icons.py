#!/usr/bin/env python3
"""Draws Amassor's icons and writes them into resources/.

The program's picture (a chess pawn standing on a stack of pages) and the fatal box's picture
(a stop sign with an exclamation mark) are drawn here as 32 x 32 pixel maps in the standard
16-colour palette. Written from them:

  resources/amassor.ico              the Windows icon group "ICON_1": first the 32 x 32, 4-bit
                                     image, then the picture scaled nearest-neighbour to 16 and
                                     48 (32-bit bitmaps with their masks) and to 256 (a PNG), so
                                     that Explorer's small and large views show it unblurred
  resources/fatald.ico               one 32 x 32, 4-bit image (the fatal box's icon "FATALD")
  resources/amassor.svg              the program's picture as an SVG, pixel for pixel
  resources/icons/hicolor/NxN/apps/amassor.png
                                     the program's picture for the desktop's icon theme, scaled
                                     nearest-neighbour to 16, 22, 24, 32, 48, 64, 128 and 256

Python 3 standard library only. The generated files are committed, so building never needs
this script; run it after changing a picture:  python3 resources/icons/make_icons.py
"""

import os
import struct
import sys
import zlib

# The standard 16-colour palette, in the order of its colour numbers.
PALETTE = [
    (0x00, 0x00, 0x00),  # 0 black
    (0x80, 0x00, 0x00),  # 1 maroon
    (0x00, 0x80, 0x00),  # 2 green
    (0x80, 0x80, 0x00),  # 3 olive
    (0x00, 0x00, 0x80),  # 4 navy
    (0x80, 0x00, 0x80),  # 5 purple
    (0x00, 0x80, 0x80),  # 6 teal
    (0xC0, 0xC0, 0xC0),  # 7 silver
    (0x80, 0x80, 0x80),  # 8 gray
    (0xFF, 0x00, 0x00),  # 9 red
    (0x00, 0xFF, 0x00),  # 10 lime
    (0xFF, 0xFF, 0x00),  # 11 yellow
    (0x00, 0x00, 0xFF),  # 12 blue
    (0xFF, 0x00, 0xFF),  # 13 fuchsia
    (0x00, 0xFF, 0xFF),  # 14 aqua
    (0xFF, 0xFF, 0xFF),  # 15 white
]

# One letter per colour in the pixel maps; '.' is transparent.
LETTERS = {
    "K": 0, "M": 1, "g": 2, "O": 3, "N": 4, "P": 5, "T": 6, "S": 7,
    "G": 8, "R": 9, "L": 10, "Y": 11, "B": 12, "F": 13, "A": 14, "W": 15,
}

SIZE = 32
THEME_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
TRANSPARENT = None


def _blank():
    return [[TRANSPARENT] * SIZE for _ in range(SIZE)]


def _outline(shape, inside, outline):
    """Colours every pixel of `shape` (a set of (x, y)) with `inside`, and those with a
    4-neighbour outside the shape with `outline`. Returns {(x, y): colour}."""
    drawn = {}
    for (x, y) in shape:
        edge = any((x + dx, y + dy) not in shape for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
        drawn[(x, y)] = outline if edge else inside
    return drawn


def program_picture():
    """The program's picture: a navy pawn with a blue light on its left, standing on a stack of
    three bundles of pages (white sheets, their edges in silver and gray)."""
    img = _blank()

    # The stack, bottom bundle first so the ones above overlap it. Each bundle: its left and
    # right columns and its top and bottom rows.
    bundles = [(3, 28, 26, 30), (5, 27, 22, 26), (4, 26, 18, 22)]
    for (left, right, top, bottom) in bundles:
        shape = {(x, y) for x in range(left, right + 1) for y in range(top, bottom + 1)}
        for (x, y), c in _outline(shape, LETTERS["W"], LETTERS["K"]).items():
            img[y][x] = c
        # Page edges: every other row inside the bundle in silver, ending short of the right
        # side where the sheets are bound.
        for y in range(top + 2, bottom, 2):
            for x in range(left + 1, right - 1):
                img[y][x] = LETTERS["S"]
        # The shadowed right end of each bundle.
        for y in range(top + 1, bottom):
            img[y][right - 1] = LETTERS["G"]

    # The pawn: half widths per row (the pawn spans columns 16 - w to 15 + w).
    half_widths = {
        1: 2, 2: 3, 3: 4, 4: 4, 5: 4, 6: 4, 7: 3,      # the head
        8: 5, 9: 5,                                    # the collar
        10: 3, 11: 3, 12: 3, 13: 4, 14: 4, 15: 5,      # the body
        16: 6, 17: 7, 18: 8, 19: 8,                    # the foot
    }
    shape = {(x, y) for y, w in half_widths.items() for x in range(16 - w, 16 + w)}
    # The head is a ball of its own: the collar's top row stays outlined under it.
    for (x, y), c in _outline(shape, LETTERS["N"], LETTERS["K"]).items():
        img[y][x] = c
    for x in range(16 - 5, 16 + 5):
        img[8][x] = LETTERS["K"]
    # Light from the upper left: a blue band inside the left outline, a white glint on the head.
    for y, w in half_widths.items():
        left = 16 - w
        if img[y][left + 1] == LETTERS["N"]:
            img[y][left + 1] = LETTERS["B"]
            if w >= 4 and img[y][left + 2] == LETTERS["N"]:
                img[y][left + 2] = LETTERS["B"]
    img[3][13] = LETTERS["W"]
    img[3][14] = LETTERS["W"]
    img[4][13] = LETTERS["W"]
    return img


def fatal_picture():
    """The fatal box's picture: a red octagonal stop sign, white rim, white exclamation mark."""
    img = _blank()
    # An octagon over columns and rows 1 to 30: corners cut by 9 pixels.
    cut = 9
    lo, hi = 1, 30
    shape = set()
    for y in range(lo, hi + 1):
        for x in range(lo, hi + 1):
            if (x - lo) + (y - lo) >= cut and (hi - x) + (y - lo) >= cut \
                    and (x - lo) + (hi - y) >= cut and (hi - x) + (hi - y) >= cut:
                shape.add((x, y))
    for (x, y), c in _outline(shape, LETTERS["R"], LETTERS["K"]).items():
        img[y][x] = c
    # A white rim one pixel inside the black outline.
    inner = {(x, y) for (x, y) in shape if img[y][x] == LETTERS["R"]}
    for (x, y), c in _outline(inner, LETTERS["R"], LETTERS["W"]).items():
        img[y][x] = c
    # The exclamation mark: a bar tapering downwards, then a dot.
    bar = [(6, 3), (7, 3), (8, 3), (9, 3), (10, 3), (11, 3), (12, 3), (13, 2), (14, 2),
           (15, 2), (16, 2), (17, 2), (18, 1), (19, 1)]
    for y, w in bar:
        for x in range(16 - w, 16 + w):
            img[y][x] = LETTERS["W"]
    for y in range(22, 26):
        for x in range(14, 18):
            img[y][x] = LETTERS["W"]
    return img


def ico_image_4bit(img):
    """The 32 x 32 picture as an icon image of 4 bits per pixel (16 colours) with its
    transparency mask: a bitmap info header, the palette, the colour rows and the mask rows,
    both bottom row first."""
    xor_rows = []
    and_rows = []
    for y in reversed(range(SIZE)):
        row = img[y]
        nibbles = [0 if c is TRANSPARENT else c for c in row]
        xor_rows.append(bytes((nibbles[x] << 4) | nibbles[x + 1] for x in range(0, SIZE, 2)))
        bits = 0
        for c in row:
            bits = (bits << 1) | (1 if c is TRANSPARENT else 0)
        and_rows.append(bits.to_bytes(SIZE // 8, "big"))  # 4 bytes: already a multiple of 4
    xor = b"".join(xor_rows)
    mask = b"".join(and_rows)
    palette = b"".join(bytes((b, g, r, 0)) for (r, g, b) in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, len(xor) + len(mask),
                         0, 0, 16, 0)
    return header + palette + xor + mask


def ico_image_32bit(rows):
    """Rows of (r, g, b, a) as an icon image of 32 bits per pixel: a bitmap info header, the
    BGRA rows and the mask rows (each padded to 4 bytes), both bottom row first."""
    size = len(rows)
    colour = b"".join(bytes(v for (r, g, b, a) in row for v in (b, g, r, a))
                      for row in reversed(rows))
    stride = (size + 31) // 32 * 4
    mask = b""
    for row in reversed(rows):
        bits = 0
        for (_, _, _, a) in row:
            bits = (bits << 1) | (1 if a == 0 else 0)
        mask += (bits << (stride * 8 - size)).to_bytes(stride, "big")
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(colour) + len(mask),
                         0, 0, 0, 0)
    return header + colour + mask


def ico_file(images):
    """A Windows .ico file of images, each (size, colours, bits, image bytes), in that order:
    the icon directory, its entries (a size of 256 is written as 0), then the images."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for (size, colours, bits, data) in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits, len(data),
                               offset)
        offset += len(data)
    return directory + entries + b"".join(image for (_, _, _, image) in images)


def ico_bytes(img):
    """A .ico file of the one 32 x 32, 16-colour image."""
    return ico_file([(SIZE, 16, 4, ico_image_4bit(img))])


# The program icon's images after its first, 32 x 32 one.
PROGRAM_ICON_SIZES = [16, 48, 256]


def program_ico_bytes(img):
    """The program's icon: the 32 x 32, 16-colour image first (the one a shell that takes a
    single image takes), then the picture at 16 and 48 pixels as 32-bit images and at 256
    pixels as a PNG."""
    images = [(SIZE, 16, 4, ico_image_4bit(img))]
    for size in PROGRAM_ICON_SIZES:
        rows = scaled_rgba(img, size)
        data = png_bytes(rows) if size == 256 else ico_image_32bit(rows)
        images.append((size, 0, 32, data))
    return ico_file(images)


def scaled_rgba(img, size):
    """The picture scaled nearest-neighbour to size x size, as rows of (r, g, b, a)."""
    rows = []
    for y in range(size):
        src = img[y * SIZE // size]
        row = []
        for x in range(size):
            c = src[x * SIZE // size]
            row.append((0, 0, 0, 0) if c is TRANSPARENT else PALETTE[c] + (255,))
        rows.append(row)
    return rows


def png_bytes(rows):
    """A PNG file of 8-bit RGBA pixels, every row with filter type 0."""
    height = len(rows)
    width = len(rows[0])
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def svg_text(img):
    """The picture as an SVG of one rectangle per run of equal pixels in a row, drawn with
    crisp edges so that it shows the same pixels at 32 x 32."""
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        "<!-- Amassor's program icon: a chess pawn standing on a stack of pages, in the standard"
        " 16-colour palette.",
        "     Generated by resources/icons/make_icons.py from the same pixels as amassor.ico. -->",
        '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32"'
        ' shape-rendering="crispEdges">',
    ]
    for y in range(SIZE):
        x = 0
        while x < SIZE:
            c = img[y][x]
            end = x
            while end < SIZE and img[y][end] == c:
                end += 1
            if c is not TRANSPARENT:
                r, g, b = PALETTE[c]
                lines.append(f'  <rect x="{x}" y="{y}" width="{end - x}" height="1"'
                             f' fill="#{r:02x}{g:02x}{b:02x}"/>')
            x = end
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def outputs(resources):
    """Every generated file: {path: bytes}."""
    program = program_picture()
    files = {
        os.path.join(resources, "amassor.ico"): program_ico_bytes(program),
        os.path.join(resources, "fatald.ico"): ico_bytes(fatal_picture()),
        os.path.join(resources, "amassor.svg"): svg_text(program).encode("ascii"),
    }
    for size in THEME_SIZES:
        path = os.path.join(resources, "icons", "hicolor", f"{size}x{size}", "apps", "amassor.png")
        files[path] = png_bytes(scaled_rgba(program, size))
    return files


def main():
    resources = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for path, data in outputs(resources).items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        print(os.path.relpath(path, os.path.dirname(resources)))


if __name__ == "__main__":
    sys.exit(main())
