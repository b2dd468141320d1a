#!/usr/bin/env python3
"""Checks the committed icons: the fatal box's .ico is one 32 x 32 image of 16 colours (4 bits
per pixel) in the standard palette; the program's .ico begins with such an image and holds the
same picture at 16 and 48 pixels (32-bit images with masks that match their transparency) and at
256 (a PNG); and every committed picture (the .ico pixels and masks, the icon theme's PNGs, the
SVG) is exactly what resources/icons/make_icons.py draws now.
Usage: icons_test.py <source folder>"""

import os
import struct
import sys
import unittest
import zlib

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                         os.path.join(os.path.dirname(__file__), "..", ".."))
RESOURCES = os.path.join(SOURCE, "resources")
sys.path.insert(0, os.path.join(RESOURCES, "icons"))
import make_icons  # noqa: E402


def read(path):
    with open(path, "rb") as f:
        return f.read()


def ico_entries(data):
    """The directory of an .ico: (reserved, kind, [(width, height, colours, zero, planes, bits,
    image bytes)])."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    entries = []
    end = 6 + 16 * count
    for i in range(count):
        width, height, colours, zero, planes, bits, size, offset = struct.unpack_from(
            "<BBBBHHII", data, 6 + 16 * i)
        assert offset == end, "images follow the directory and each other"
        end = offset + size
        entries.append((width, height, colours, zero, planes, bits, data[offset:end]))
    assert end == len(data), "the last image runs to the end of the file"
    return reserved, kind, entries


def decode_ico(data):
    """(pixels, header fields) of an .ico whose first image is 32 x 32 of 4 bits, pixels top row
    first, None where the mask says transparent."""
    reserved, kind, entries = ico_entries(data)
    width, height, colours, zero, planes, bits, image = entries[0]
    fields = dict(reserved=reserved, kind=kind, count=len(entries), width=width, height=height,
                  colours=colours, zero=zero, planes=planes, bits=bits)
    (hsize, bw, bh, bplanes, bbits, compression) = struct.unpack_from("<IiiHHI", image, 0)
    fields.update(hsize=hsize, bw=bw, bh=bh, bplanes=bplanes, bbits=bbits, compression=compression)
    palette_at = hsize
    palette = [tuple(image[palette_at + 4 * i + 2 - j] for j in range(3)) for i in range(16)]
    xor_at = palette_at + 64
    and_at = xor_at + 16 * 32
    assert and_at + 4 * 32 == len(image), "colour rows and mask rows fill the image"
    pixels = []
    for y in range(32):
        row_xor = image[xor_at + 16 * (31 - y):][:16]
        row_and = int.from_bytes(image[and_at + 4 * (31 - y):][:4], "big")
        row = []
        for x in range(32):
            nibble = (row_xor[x // 2] >> (4 if x % 2 == 0 else 0)) & 15
            clear = (row_and >> (31 - x)) & 1
            row.append(None if clear else nibble)
            if clear:
                assert nibble == 0, "transparent pixels are black in the colour rows"
        pixels.append(row)
    return pixels, fields, palette


def decode_32bit(image, size):
    """Rows of (r, g, b, a) of a 32-bit icon image, top row first; its mask must clear exactly
    the pixels whose alpha is 0."""
    (hsize, bw, bh, bplanes, bbits, compression) = struct.unpack_from("<IiiHHI", image, 0)
    assert (hsize, bw, bh, bplanes, bbits, compression) == (40, size, 2 * size, 1, 32, 0)
    stride = (size + 31) // 32 * 4
    mask_at = hsize + 4 * size * size
    assert mask_at + stride * size == len(image), "colour rows and mask rows fill the image"
    rows = []
    for y in range(size):
        at = hsize + 4 * size * (size - 1 - y)
        mask = int.from_bytes(image[mask_at + stride * (size - 1 - y):][:stride], "big")
        row = []
        for x in range(size):
            b, g, r, a = image[at + 4 * x:at + 4 * x + 4]
            clear = (mask >> (stride * 8 - 1 - x)) & 1
            assert clear == (a == 0), "the mask clears the transparent pixels"
            row.append((r, g, b, a))
        rows.append(row)
    return rows


def decode_png(data):
    """(width, height, rows of (r, g, b, a)) of an 8-bit RGBA PNG without interlace."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at = 8
    idat = b""
    header = None
    while at < len(data):
        (length,) = struct.unpack_from(">I", data, at)
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack_from(">I", data, at + 8 + length)
        assert crc == zlib.crc32(kind + body) & 0xFFFFFFFF, "chunk checksum"
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    assert (depth, colour_type, interlace) == (8, 6, 0)
    raw = zlib.decompress(idat)
    stride = 1 + 4 * width
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        assert line[0] == 0, "filter type 0"
        rows.append([tuple(line[1 + 4 * x:5 + 4 * x]) for x in range(width)])
    return width, height, rows


class Icons(unittest.TestCase):
    def test_ico_headers_say_a_32_by_32_image_of_16_colours_first(self):
        for name, count in (("amassor.ico", 4), ("fatald.ico", 1)):
            with self.subTest(name):
                _, fields, palette = decode_ico(read(os.path.join(RESOURCES, name)))
                self.assertEqual(fields, dict(
                    reserved=0, kind=1, count=count, width=32, height=32, colours=16, zero=0,
                    planes=1, bits=4, hsize=40, bw=32, bh=64, bplanes=1, bbits=4,
                    compression=0))
                self.assertEqual(palette, make_icons.PALETTE)

    def test_ico_pixels_are_the_drawn_pictures(self):
        for name, picture in (("amassor.ico", make_icons.program_picture()),
                              ("fatald.ico", make_icons.fatal_picture())):
            with self.subTest(name):
                pixels, _, _ = decode_ico(read(os.path.join(RESOURCES, name)))
                self.assertEqual(pixels, picture)
                # Something to see, and a transparent background around it.
                self.assertIsNone(pixels[0][0])
                self.assertGreater(sum(c is not None for row in pixels for c in row), 400)

    def test_program_ico_holds_the_picture_at_16_48_and_256(self):
        picture = make_icons.program_picture()
        _, _, entries = ico_entries(read(os.path.join(RESOURCES, "amassor.ico")))
        sizes = []
        for (width, height, colours, zero, planes, bits, image) in entries[1:]:
            size = width or 256
            sizes.append(size)
            with self.subTest(size=size):
                self.assertEqual((height or 256, colours, zero, planes, bits), (size, 0, 0, 1, 32))
                if size == 256:
                    width_png, height_png, rows = decode_png(image)
                    self.assertEqual((width_png, height_png), (256, 256))
                else:
                    rows = decode_32bit(image, size)
                self.assertEqual(rows, make_icons.scaled_rgba(picture, size))
        self.assertEqual(sizes, [16, 48, 256])

    def test_theme_pngs_are_the_picture_scaled(self):
        picture = make_icons.program_picture()
        for size in make_icons.THEME_SIZES:
            with self.subTest(size=size):
                path = os.path.join(RESOURCES, "icons", "hicolor", f"{size}x{size}", "apps",
                                    "amassor.png")
                width, height, rows = decode_png(read(path))
                self.assertEqual((width, height), (size, size))
                self.assertEqual(rows, make_icons.scaled_rgba(picture, size))
        self.assertEqual(make_icons.THEME_SIZES, [16, 22, 24, 32, 48, 64, 128, 256])

    def test_svg_is_the_picture(self):
        self.assertEqual(read(os.path.join(RESOURCES, "amassor.svg")).decode("ascii"),
                         make_icons.svg_text(make_icons.program_picture()))


if __name__ == "__main__":
    unittest.main()
