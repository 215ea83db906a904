#!/usr/bin/python3
"""Writes the benchmarks' one deterministic test image into a folder, in the raw layouts the
benchmarks read: bgr8.raw (B, G, R bytes), bgra8.raw (B, G, R, A bytes), rgba16.raw (R, G, B, A
little-endian 16-bit words), each top row first, and size.txt ("width height"). The colours are
smooth gradients with fine texture; alpha varies over the picture and is 0 in a 100-pixel frame, so
that the content rectangle is a real search. Nothing is written again when size.txt already
names the same size.

    make_image.py FOLDER [WIDTH HEIGHT]
"""
import os
import sys

import numpy as np


def main():
    folder = sys.argv[1]
    width = int(sys.argv[2]) if len(sys.argv) > 2 else 6000
    height = int(sys.argv[3]) if len(sys.argv) > 3 else 4000
    os.makedirs(folder, exist_ok=True)
    size_path = os.path.join(folder, "size.txt")
    if os.path.exists(size_path):
        with open(size_path) as f:
            if f.read().split() == [str(width), str(height)]:
                return
    y, x = np.mgrid[0:height, 0:width].astype(np.uint32)
    b = (x * 255 // max(width - 1, 1) + ((x * 7 + y * 3) & 15)) & 0xFF
    g = (y * 255 // max(height - 1, 1) + ((x * y) >> 6 & 7)) & 0xFF
    r = ((x + y) * 255 // max(width + height - 2, 1) ^ ((x >> 3) & 31)) & 0xFF
    a = ((x * 3 + y * 5) >> 2) & 0xFF
    frame = (x < 100) | (y < 100) | (x >= width - 100) | (y >= height - 100)
    a = np.where(frame, 0, a)
    planes8 = [p.astype(np.uint8) for p in (b, g, r, a)]
    np.dstack(planes8[:3]).tofile(os.path.join(folder, "bgr8.raw"))
    np.dstack(planes8).tofile(os.path.join(folder, "bgra8.raw"))
    fine = ((x ^ y) & 0xFF).astype(np.uint32)
    planes16 = [(p.astype(np.uint32) * 257 ^ fine).astype("<u2") for p in (r, g, b)]
    alpha16 = np.where(frame, 0, np.minimum(a.astype(np.uint32) * 257 + (fine & 0x7F), 65535)).astype("<u2")
    np.dstack(planes16 + [alpha16]).tofile(os.path.join(folder, "rgba16.raw"))
    with open(size_path, "w") as f:
        f.write("%d %d\n" % (width, height))


if __name__ == "__main__":
    main()
