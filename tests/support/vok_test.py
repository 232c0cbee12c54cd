# SPDX-License-Identifier: MIT
"""Shared helpers for the tests that run the built vok program."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

VOK = os.path.abspath(sys.argv[1])
ENCODE_LOGICAL = os.path.abspath(sys.argv[2])
# The other test tools are built beside encode_logical.
TOOLS = os.path.dirname(ENCODE_LOGICAL)
DECODE_LOGICAL = os.path.join(TOOLS, "decode_logical")

REPORT = re.compile(rb"^(.*): (\d+) -> (\d+) in (\d+(?:\.\d+)?(?:e[+-]\d+)?)s\n$")


def run(args, cwd, timeout=60):
    """Runs vok; returns (status, stdout, stderr) as bytes."""
    done = subprocess.run([VOK] + args, cwd=cwd, capture_output=True, timeout=timeout)
    return done.returncode, done.stdout, done.stderr


def vok_file(logical):
    """The VOK file that carries the given logical bytes (headers included)."""
    return subprocess.run([ENCODE_LOGICAL], input=bytes(logical), capture_output=True,
                          check=True).stdout


def logical_bytes(packed):
    """The logical byte sequence any VOK file decodes to, up to where its
    input runs out."""
    return subprocess.run([DECODE_LOGICAL], input=bytes(packed), capture_output=True,
                          check=True).stdout


def accepted_block_bytes(packed):
    """The most output a decoder may write for this file, damaged or not:
    the sum of the lengths of its blocks that lie wholly within the input,
    up to the first header out of range (a length below 1, a later length
    above the first, an index outside 1..length)."""
    logical = logical_bytes(packed)
    total, first, at = 0, 0, 0
    while at + 8 <= len(logical):
        n = int.from_bytes(logical[at:at + 4], "big", signed=True)
        index = int.from_bytes(logical[at + 4:at + 8], "big", signed=True)
        first = first or n
        if n < 1 or n > first or not 1 <= index <= n or at + 8 + n > len(logical):
            break
        total += n
        at += 8 + n
    return total


def be32(value):
    return (value & 0xFFFFFFFF).to_bytes(4, "big")


def bwt(block):
    """The transform as the container stores it: the last byte, then the
    byte before each suffix in sorted order but the whole block; the index
    is one more than the whole block's rank."""
    order = sorted(range(len(block)), key=lambda i: block[i:])
    out = bytes([block[-1]]) + bytes(block[i - 1] for i in order if i != 0)
    return out, order.index(0) + 1


def logical_stream(data, block_size):
    """The logical byte sequence vok codes for `data`."""
    out = b""
    for start in range(0, len(data), block_size):
        block = data[start:start + block_size]
        transformed, index = bwt(block)
        out += be32(len(block)) + be32(index) + transformed
    return out + be32(0)


class VokTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def clear(self):
        for name in os.listdir(self.dir):
            path = self.path(name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def read_if_there(self, name):
        """The file's bytes, or None when there is no such file."""
        return self.read(name) if os.path.lexists(self.path(name)) else None

    def vok(self, *args, timeout=60):
        return run(list(args), self.dir, timeout)

    def assertReport(self, stdout, name, read, written):
        match = REPORT.match(stdout)
        self.assertIsNotNone(match, stdout)
        self.assertEqual(match.group(1), name.encode())
        self.assertEqual((int(match.group(2)), int(match.group(3))), (read, written))


def main():
    unittest.main(argv=sys.argv[:1], verbosity=2)
