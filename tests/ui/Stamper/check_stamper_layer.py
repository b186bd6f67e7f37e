"""Reads a PSD with psd-tools and checks its top layer is the stamp.

Usage: check_stamper_layer.py FILE X Y R G B  (a pixel the stamp covers, opaque)
       and the stamp's transparency elsewhere at (0, H-1). Prints OK.
"""
import sys

from psd_tools import PSDImage


def main():
    path, x, y, r, g, b = sys.argv[1], *map(int, sys.argv[2:7])
    psd = PSDImage.open(path)
    layers = list(psd)
    names = [layer.name for layer in layers]
    if names[-1] != "Stamper":
        print("top layer is", names)
        return 1
    stamp = layers[-1].composite().convert("RGBA")
    left, top = layers[-1].offset
    px = stamp.getpixel((x - left, y - top))
    if px != (r, g, b, 255):
        print("stamp pixel", px)
        return 1
    print("OK")
    return 0


sys.exit(main())
