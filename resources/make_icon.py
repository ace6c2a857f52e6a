#!/usr/bin/python3
"""Draws the installer's icon: a box with a downward arrow, in five sizes.

Usage: make_icon.py OUT_DIR
Writes icon-16.png ... icon-256.png (32-bit RGBA) into OUT_DIR. The drawing is
pure geometry, so the same Pillow version gives byte-identical files; the icon
group is then assembled by icotool (the 256-pixel image kept as PNG data).
"""
import os
import sys

from PIL import Image, ImageDraw

SIZES = (16, 32, 48, 96, 256)
SUPERSAMPLE = 4


def draw(size):
    s = size * SUPERSAMPLE
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    u = s / 16.0  # one unit of a 16x16 grid

    # Box body with a darker outline and a lid band.
    d.rounded_rectangle((1.5 * u, 5 * u, 14.5 * u, 15 * u), radius=1.5 * u,
                        fill=(196, 140, 72, 255), outline=(110, 70, 30, 255), width=max(1, int(0.7 * u)))
    d.rectangle((1.5 * u, 5 * u, 14.5 * u, 7.2 * u), fill=(160, 108, 50, 255))
    # Downward arrow into the box.
    d.rectangle((6.6 * u, 0.5 * u, 9.4 * u, 7.5 * u), fill=(30, 110, 200, 255))
    d.polygon(((3.8 * u, 6.5 * u), (12.2 * u, 6.5 * u), (8 * u, 11.5 * u)), fill=(30, 110, 200, 255))
    return img.resize((size, size), Image.LANCZOS)


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for size in SIZES:
        draw(size).save(os.path.join(out_dir, "icon-%d.png" % size), optimize=False)


if __name__ == "__main__":
    main()
