#!/usr/bin/python3
"""Reads a PSD/PSB file with psd-tools and checks it against the test pattern.

usage: check_psd.py FILE VERSION DEPTH WIDTH HEIGHT LAYER...
LAYER is "alphaMode:name" (name in UTF-8), bottom layer first. Layer k holds
pattern(k); the samples expected at DEPTH are worked out here on their own.
Prints what differs and exits 1, or prints OK.
"""
import sys

import numpy as np
from psd_tools import PSDImage

F = np.float32


def pattern(k, w, h):
    """The float RGBA planes the C++ test fills layer k with (same float32 steps)."""
    x = np.arange(w, dtype=F)[None, :].repeat(h, 0)
    y = np.arange(h, dtype=F)[:, None].repeat(w, 1)
    r = (x + F(k)) / F(max(w - 1, 1)) * F(1.25) - F(0.1)
    g = y / F(max(h - 1, 1))
    b = np.full((h, w), F(0.5) + F(0.125) * F(k), dtype=F)
    a = ((np.arange(w)[None, :] + np.arange(h)[:, None]) % 3).astype(F) / F(2)
    return {"R": r, "G": g, "B": b, "A": a}


def samples(v, depth):
    """Big-endian sample bytes of a float plane at DEPTH."""
    top = F(1) if depth < 32 else F(10000000)
    c = np.where(v < 0, F(0), np.where(v < top, v, top)).astype(F)
    if depth == 8:
        return (c * F(255.9)).astype(np.uint8).tobytes()
    if depth == 16:
        return (c * F(65535.9)).astype(">u2").tobytes()
    return c.astype(">f4").tobytes()


def full(w, h, depth):
    return samples(np.ones((h, w), dtype=F), depth)


def main():
    path, version, depth, w, h = sys.argv[1], *map(int, sys.argv[2:6])
    layers = [(int(s.split(":", 1)[0]), s.split(":", 1)[1]) for s in sys.argv[6:]]
    errors = []

    def check(what, got, want):
        if got != want:
            shown = lambda v: v if not isinstance(v, bytes) else v[:16].hex() + ("..." if len(v) > 16 else "")
            errors.append(f"{what}: got {shown(got)}, want {shown(want)}")

    psd = PSDImage.open(path)
    check("version", psd.version, version)
    check("depth", psd.depth, depth)
    check("size", (psd.width, psd.height), (w, h))
    check("channels", psd.channels, 4)
    check("layer count", len(psd), len(layers))

    for k, (layer, (mode, name)) in enumerate(zip(psd, layers)):
        tag = f"layer {k}"
        # psd-tools turns each UTF-16 code unit into a character; join surrogate pairs.
        joined = layer.name.encode("utf-16-le", "surrogatepass").decode("utf-16-le")
        check(tag + " name", joined, name)
        check(tag + " bounds", layer.bbox, (0, 0, w, h))
        check(tag + " blend mode", str(layer.blend_mode), "BlendMode.NORMAL")
        check(tag + " opacity", layer.opacity, 255)
        ids = [c.id for c in layer._record.channel_info]
        raw = {int(i): ch.get_data(w, h, depth, psd.version) for i, ch in zip(ids, layer._channels)}
        p = pattern(k, w, h)
        want = {0: samples(p["R"], depth), 1: samples(p["G"], depth), 2: samples(p["B"], depth)}
        if mode == -2:
            check(tag + " channel ids", sorted(raw), [-2, -1, 0, 1, 2])
            want[-1] = full(w, h, depth)
            want[-2] = samples(p["A"], depth)
            check(tag + " has mask", layer.has_mask(), True)
            if layer.has_mask():
                check(tag + " mask bounds", layer.mask.bbox, (0, 0, w, h))
                check(tag + " mask default colour", layer.mask.background_color, 0)
                m = np.asarray(layer.mask.topil())
                check(tag + " mask size", m.shape, (h, w))
        else:
            check(tag + " channel ids", sorted(raw), [-1, 0, 1, 2])
            want[-1] = samples(p["A"], depth)
            check(tag + " has mask", layer.has_mask(), False)
        for cid in sorted(want):
            check(f"{tag} channel {cid}", raw.get(cid), want[cid])
        arr = layer.numpy()
        check(tag + " numpy shape", None if arr is None else arr.shape, (h, w, 4))

    # The merged image is the bottom layer: red, green, blue, then transparency.
    header = psd._record.header
    merged = psd._record.image_data.get_data(header)
    p = pattern(0, w, h)
    alpha = full(w, h, depth) if layers[0][0] == -2 else samples(p["A"], depth)
    want = [samples(p["R"], depth), samples(p["G"], depth), samples(p["B"], depth), alpha]
    check("merged planes", len(merged), 4)
    for i, (got, exp) in enumerate(zip(merged, want)):
        check(f"merged plane {i}", bytes(got), exp)

    if errors:
        print("\n".join(errors))
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
