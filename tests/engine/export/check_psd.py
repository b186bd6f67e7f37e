#!/usr/bin/python3
"""Reads a PSD/PSB file with psd-tools (and its merged image with ImageMagick)
and checks it against the test pattern.

usage: check_psd.py FILE VERSION DEPTH WIDTH HEIGHT LAYER...
LAYER is "alphaMode:name" (name in UTF-8), bottom layer first. Layer k holds
pattern(k); the samples expected at DEPTH are worked out here on their own.
Prints what differs and exits 1, or prints OK.
"""
import subprocess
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

    # The merged image is the bottom layer: red, green, blue (over white where
    # it is transparent), then transparency.
    check("merged transparency", psd._record.layer_and_mask_information.layer_info.layer_count, -len(layers))
    header = psd._record.header
    merged = psd._record.image_data.get_data(header)
    p = pattern(0, w, h)
    opaque = layers[0][0] == -2
    alpha = full(w, h, depth) if opaque else samples(p["A"], depth)

    def over(v):
        """The merged samples of a colour plane: over white where transparent."""
        if opaque:
            return samples(v, depth)
        if depth == 32:
            a = np.where(p["A"] < 0, F(0), np.where(p["A"] < F(1), p["A"], F(1)))
            c = np.frombuffer(samples(v, 32), ">f4").astype(F).reshape(h, w)
            return samples((c * a + (F(1) - a)).astype(F), 32)
        top, kind = (255, np.uint8) if depth == 8 else (65535, ">u2")
        qa = np.frombuffer(samples(p["A"], depth), kind).astype(np.int64)
        qc = np.frombuffer(samples(v, depth), kind).astype(np.int64)
        return (top - qa + (qc * qa + top // 2) // top).astype(kind).tobytes()

    want = [over(p["R"]), over(p["G"]), over(p["B"]), alpha]
    check("merged planes", len(merged), 4)
    for i, (got, exp) in enumerate(zip(merged, want)):
        check(f"merged plane {i}", bytes(got), exp)
    # How psd-tools and ImageMagick read the merged image: alpha as alpha, the
    # white taken out of the colour again.
    a = np.ones((h, w), F) if opaque else np.clip(p["A"], 0, 1)
    seen = a > 0
    step = F(2.5) / F(255 if depth == 8 else 65535 if depth == 16 else 1000000)
    if depth == 8:
        img = psd.topil()
        check("psd-tools merged mode", img.mode, "RGBA")
        px = np.asarray(img).astype(F) / F(255)
        check("psd-tools merged alpha", bool((np.abs(px[:, :, 3] - a) <= step).all()), True)
        err = np.abs(px[:, :, 0] - np.clip(p["R"], 0, 1))[seen]
        check("psd-tools merged red", bool((err <= step / a[seen] + F(1) / F(255)).all()), True)
    # ImageMagick (16 bits a sample here) refuses images wider than its policy's limit.
    if w <= 16000:
        run = subprocess.run(["/usr/bin/convert", path + "[0]", "-depth", "16", "-endian", "MSB", "rgba:-"],
                             capture_output=True)
        check("ImageMagick status", run.returncode, 0)
        if run.returncode == 0:
            step = F(2.5) / F(255 if depth == 8 else 65535)
            im = np.frombuffer(run.stdout, ">u2").astype(F).reshape(h, w, 4) / F(65535)
            check("ImageMagick merged alpha", bool((np.abs(im[:, :, 3] - a) <= step).all()), True)
            err = np.abs(im[:, :, 0] - np.clip(p["R"], 0, 1))[seen]
            check("ImageMagick merged red", bool((err <= step / a[seen] + F(2) / F(65535)).all()), True)

    if errors:
        print("\n".join(errors))
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
