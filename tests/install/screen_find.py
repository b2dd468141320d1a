#!/usr/bin/env python3
"""Finds things on an X screen dump (xwd -root -silent, 24-bit TrueColor, as Xvfb gives).
Usage: screen_find.py <dump> launcher   prints the centre "x y" of the program's icon, found by
                                        its pawn's navy (0, 0, 128) pixels
       screen_find.py <dump> right-of <x> <y> <from x>
                                        prints the centre "x y" of the first thing drawn on row y
                                        right of <from x> (anything but the background colour
                                        found at that point)"""

import struct
import sys


def load(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _, _, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    assert bits_per_pixel == 32 and depth == 24, "a 24-bit screen"
    at = header_size + 12 * ncolors
    pixels = data[at:at + bytes_per_line * height]

    assert byte_order == 0, "pixels stored least significant byte first (blue, green, red)"

    def rgb(x, y):
        b, g, r = pixels[y * bytes_per_line + 4 * x:][:3]
        return (r, g, b)

    def find(colour):
        """Every (x, y) of that colour."""
        r, g, b = colour
        needle, found, at = bytes((b, g, r)), [], pixels.find(bytes((b, g, r)))
        while at >= 0:
            y, rest = divmod(at, bytes_per_line)
            if rest % 4 == 0 and rest // 4 < width:
                found.append((rest // 4, y))
            at = pixels.find(needle, at + 1)
        return found
    return width, height, rgb, find


def main():
    width, height, rgb, find = load(sys.argv[1])
    if sys.argv[2] == "launcher":
        navy = find((0, 0, 128))
        if not navy:
            sys.exit("no launcher icon on the screen")
        xs, ys = [p[0] for p in navy], [p[1] for p in navy]
        print((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)
        return
    x0, y, start = (int(v) for v in sys.argv[3:6])
    background = rgb(start, y)
    x = start
    while x < width and rgb(x, y) == background:
        x += 1
    if x == width:
        sys.exit("nothing right of the launcher")
    end = x
    while end < width and rgb(end, y) != background:
        end += 1
    print((x + end) // 2, y)


if __name__ == "__main__":
    main()
