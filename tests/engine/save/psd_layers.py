#!/usr/bin/python3
"""Reads a PSD/PSB file with psd-tools and prints what the save tests check.

usage: psd_layers.py FILE X Y
Prints "depth D layers N", then one line a layer, bottom first:
NAME<TAB>mask|nomask<TAB>R G B A
with the samples of pixel (X, Y) as floats (8 and 16 bits scaled to 0 ... 1;
with a mask, A is the mask's sample).
"""
import sys

import numpy as np
from psd_tools import PSDImage


def sample(raw, depth, w, x, y):
    kind = {8: np.uint8, 16: ">u2", 32: ">f4"}[depth]
    v = float(np.frombuffer(raw, kind)[y * w + x])
    return v / 255.0 if depth == 8 else v / 65535.0 if depth == 16 else v


def main():
    path, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    psd = PSDImage.open(path)
    w, h = psd.width, psd.height
    print(f"depth {psd.depth} layers {len(psd)}")
    for layer in psd:
        name = layer.name.encode("utf-16-le", "surrogatepass").decode("utf-16-le")
        ids = [c.id for c in layer._record.channel_info]
        raw = {int(i): ch.get_data(w, h, psd.depth, psd.version) for i, ch in zip(ids, layer._channels)}
        mask = -2 in raw
        a = raw[-2] if mask else raw[-1]
        values = [sample(raw[c], psd.depth, w, x, y) for c in (0, 1, 2)] + [sample(a, psd.depth, w, x, y)]
        print(name + "\t" + ("mask" if mask else "nomask") + "\t" + " ".join(repr(v) for v in values))
    return 0


if __name__ == "__main__":
    sys.exit(main())
