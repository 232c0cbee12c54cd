#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the generated 20 MiB inputs of the transform benchmark into the
directory given: all zeros, "ab" repeated, a Fibonacci word, random bytes,
a random KiB repeated and a random MiB repeated (fixed seed)."""
import random
import sys

SIZE = 20 * 2**20


def repeated(piece):
    return (piece * (SIZE // len(piece) + 1))[:SIZE]


def fibonacci():
    a, b = b"a", b"ab"
    while len(b) < SIZE:
        a, b = b, b + a
    return b[:SIZE]


rng = random.Random(9)
target = sys.argv[1]
classes = {
    "zeros20m": bytes(SIZE),
    "ab20m": repeated(b"ab"),
    "fib20m": fibonacci(),
    "random20m": rng.randbytes(SIZE),
    "rep1k20m": repeated(rng.randbytes(1024)),
    "rep1m20m": repeated(rng.randbytes(2**20)),
}
for name, data in classes.items():
    with open(f"{target}/{name}", "wb") as f:
        f.write(data)
