#!/usr/bin/env python3
"""Compresses a picture file into a mipmapped .vqt texture with pelmor:

    python3 compress.py sky.png sky.vqt

and says each level's PSNR and how many codewords the texture uses.
"""
import sys

import numpy as np

import pelmor


def main(argv):
    if len(argv) != 3:
        print(f"usage: {argv[0]} PICTURE TEXTURE.vqt", file=sys.stderr)
        return 2
    try:
        picture = pelmor.read(argv[1])
        texture = pelmor.compress(picture, quality="best", mipmap=True)
    except pelmor.Error as error:
        print(f"{argv[1]}: {error}", file=sys.stderr)
        return 1
    for level, psnr in enumerate(texture.psnr):
        print(f"level {level}: PSNR {psnr:.2f} dB")
    used = np.unique(np.concatenate([index.ravel() for index in texture.levels]))
    print(f"{len(used)} of 256 codewords used")
    with open(argv[2], "wb") as out:
        out.write(texture.to_bytes())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
