#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the generated sample files into the folder given (emptied first):
    make_samples.py OUT

Each is a little over 1 MiB, so that a 1 MiB block and a short last one
come from it, and each stands for a kind of input that takes its own path
through the suffix sort or the model. The seed is fixed: the same bytes on
every machine, every run.
"""
import os
import random
import struct
import sys

SIZE = 5 << 18  # 1.25 MiB


def repeated(piece, size=SIZE):
    return (piece * (size // len(piece) + 1))[:size]


def fibonacci_word(size=SIZE):
    a, b = b"a", b"ab"
    while len(b) < size:
        a, b = b, b + a
    return b[:size]


def thue_morse(size=SIZE):
    word = bytearray(b"a")
    while len(word) < size:
        word += bytes(c ^ 3 for c in word)  # a <-> b
    return bytes(word[:size])


def over(rng, alphabet, size=SIZE):
    return bytes(rng.choices(alphabet, k=size))


def long_repeats(rng):
    """Fresh random bytes over 16 letters, then pieces of 1 B to 64 KiB
    copied from anywhere earlier, one in four with a byte changed."""
    out = bytearray(over(rng, b"abcdefghijklmnop", 4096))
    while len(out) < SIZE:
        if rng.random() < 0.2:
            out += over(rng, b"abcdefghijklmnop", rng.randrange(1, 512))
            continue
        length = min(1 << rng.randrange(17), len(out))
        start = rng.randrange(len(out) - length + 1)
        piece = bytearray(out[start:start + length])
        if rng.random() < 0.25:
            piece[rng.randrange(length)] = rng.randrange(256)
        out += piece
    return bytes(out[:SIZE])


def runs(rng):
    out = bytearray()
    while len(out) < SIZE:
        out += bytes([rng.choice(b"\0\1 z")]) * rng.randrange(1, 2000)
    return bytes(out[:SIZE])


def records(rng):
    """A table as a program dumps it: a counter, a small number, a float,
    a flag word and a name padded with zeros, 32 bytes each, little-endian."""
    names = [bytes(rng.choices(b"abcdefghijklmnopqrstuvwxyz_", k=rng.randrange(3, 12)))
             for _ in range(300)]
    out = bytearray()
    for i in range(SIZE // 32 + 1):
        out += struct.pack("<IhHf4s", 100000 + i, rng.randrange(-300, 300), rng.randrange(4) << 8,
                           rng.gauss(50, 10), b"\0\0\0\1")
        out += rng.choice(names).ljust(16, b"\0")
    return bytes(out[:SIZE])


def code(rng):
    """Like compiled code: a few hundred instruction patterns, skewed as
    real ones are, each followed by 0 to 4 bytes of random operand."""
    patterns = [(rng.randbytes(rng.randrange(1, 4)), rng.choice([0, 0, 1, 1, 4]))
                for _ in range(300)]
    weights = [1 / (k + 1) for k in range(len(patterns))]
    out = bytearray()
    while len(out) < SIZE:
        for opcode, operand in rng.choices(patterns, weights, k=1000):
            out += opcode + rng.randbytes(operand)
    return bytes(out[:SIZE])


def sparse(rng):
    """Mostly zeros, with aligned 32-bit words scattered over it, like an
    executable's data and tables of addresses."""
    out = bytearray(SIZE)
    for _ in range(SIZE // 40):
        at = rng.randrange(SIZE // 4) * 4
        out[at:at + 4] = struct.pack("<I", 0x400000 + rng.randrange(1 << 16) * 8)
    return bytes(out)


def samples():
    rng = random.Random(19)
    return {
        # Period 3: every LMS substring alike, the sort's reductions all of
        # one name.
        "periodic-abc": repeated(b"abc"),
        # A random KiB of all 256 values over and over: suffixes sharing
        # prefixes of up to the whole file.
        "periodic-kib": repeated(rng.randbytes(1024)),
        # Repeats at every scale: the most levels of reduction for a size.
        "fibonacci": fibonacci_word(),
        # Overlap-free yet full of squares: many equal LMS substrings.
        "thue-morse": thue_morse(),
        # Random over small alphabets: two letters, DNA's four, letters and
        # a space.
        "random-2": over(rng, b"ab"),
        "random-4": over(rng, b"ACGT"),
        "random-27": over(rng, b"abcdefghijklmnopqrstuvwxyz "),
        # Every byte value, no structure: nothing to gain, the coder's worst.
        "random-256": rng.randbytes(SIZE),
        # Long repeats far apart, some with a change: deep comparisons.
        "long-repeats": long_repeats(rng),
        # Long runs of four values: one-letter buckets, the model's runs.
        "runs": runs(rng),
        # One byte value only, then one other: a single bucket.
        "zeros": bytes(SIZE - 1) + b"\1",
        # Binary-like: fixed-size records, code, sparse words.
        "binary-records": records(rng),
        "binary-code": code(rng),
        "binary-sparse": sparse(rng),
    }


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_samples.py OUT")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))
    for name, data in samples().items():
        assert len(data) == SIZE, name
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
