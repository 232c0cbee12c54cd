#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the starting inputs of the fuzz targets from sample files.

    make_fuzz_seeds.py VOK OUT FOLDER...

For each file of the folders it takes two small slices (the head, and a piece from
the middle), and writes
  OUT/decompress/<file>-<slice>-b<N>k  the slice compressed by VOK at N KiB
                                       blocks (several blocks each)
  OUT/round_trip/<file>-<slice>-<B>    the slice behind the two-byte block
                                       size prefix the target reads (B - 1,
                                       little-endian)
  OUT/api_decompress/<file>-<slice>-b<N>k-<P>
                                       the compressed slice behind the four
                                       bytes that choose its piece sizes: P
                                       is bytes (one byte a call), small or
                                       large
so the targets start from real files and real block layouts. Nothing here
is checked in; run it again to get the same seeds.
"""
import os
import subprocess
import sys
import tempfile

SLICE = 3000  # bytes: several 1 KiB blocks, still quick to run
# The most input per call - 1, the most room per call / 64, and a seed.
PIECES = {"bytes": bytes([0, 0, 1, 0]), "small": bytes([15, 2, 2, 0]),
          "large": bytes([255, 255, 3, 0])}


def slices(data):
    yield "head", data[:SLICE]
    if len(data) > 2 * SLICE:
        middle = len(data) // 2
        yield "middle", data[middle:middle + SLICE]


def main():
    vok, out, folders = sys.argv[1], sys.argv[2], sys.argv[3:]
    for target in ["decompress", "round_trip", "api_decompress"]:
        os.makedirs(os.path.join(out, target), exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for folder, name in sorted((f, n) for f in folders for n in os.listdir(f)):
            if name.isupper() or name.endswith(".md"):
                continue  # a corpus's own README and checksum list
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            for where, piece in slices(data):
                source = os.path.join(work, "in")
                with open(source, "wb") as f:
                    f.write(piece)
                for kib in [1, 2]:
                    packed = os.path.join(out, "decompress", f"{name}-{where}-b{kib}k")
                    subprocess.run([vok, "-f", f"-b{kib}k", source, packed], check=True,
                                   stdout=subprocess.DEVNULL)
                    with open(packed, "rb") as f:
                        stream = f.read()
                    for kind, prefix in PIECES.items():
                        seed = f"{name}-{where}-b{kib}k-{kind}"
                        with open(os.path.join(out, "api_decompress", seed), "wb") as f:
                            f.write(prefix + stream)
                for block in [1000, 4096]:
                    with open(os.path.join(out, "round_trip", f"{name}-{where}-{block}"), "wb") as f:
                        f.write((block - 1).to_bytes(2, "little") + piece)


if __name__ == "__main__":
    main()
