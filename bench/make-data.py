#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the two 20 MiB benchmark files in the directory given.

text20m: the corpus's text files, then English manual pages from
/usr/share/man, cut at 20 MiB (the corpus alone would repeat itself, which
no real text does). bin20m: executables from /usr/bin, cut at 20 MiB.
"""
import glob
import gzip
import os
import sys

SIZE = 20 * 2**20


def build(path, pieces):
    out = bytearray()
    for piece in pieces:
        if len(out) >= SIZE:
            break
        out += piece()
    if len(out) < SIZE:
        sys.exit(f"not enough input for {path}")
    with open(path, "wb") as f:
        f.write(out[:SIZE])


def read(path):
    return lambda: open(path, "rb").read()


def read_gz(path):
    def piece():
        try:
            return gzip.open(path).read()
        except OSError:
            return b""
    return piece


corpus, target = sys.argv[1], sys.argv[2]
texts = sorted(glob.glob(corpus + "/*.txt")) + [corpus + "/cp.html", corpus + "/xargs.1"]
man = sorted(glob.glob("/usr/share/man/man[1-8]/*.gz"))
build(target + "/text20m", [read(p) for p in texts if os.path.exists(p)] + [read_gz(p) for p in man])
programs = [p for p in sorted(glob.glob("/usr/bin/*"))
            if os.path.isfile(p) and not os.path.islink(p) and os.access(p, os.X_OK)]
build(target + "/bin20m", [read(p) for p in programs])
