# SPDX-License-Identifier: MIT
"""Slow: a file of more than 4 GiB, mostly a hole with real data around the
2 GiB and 4 GiB marks and at both ends, compresses and restores, and both
report lines give the true 64-bit sizes. Run by `make test-slow`."""
import os
import random
import resource
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from vok_test import VokTest, main  # noqa: E402

GIB = 1 << 30
SIZE = 4 * GIB + 3 * (1 << 20) + 17
CHUNK = 16 << 20


def pieces():
    """(offset, bytes) of the real data: text-like and random, each piece
    crossing a mark where 31- or 32-bit sizes and offsets would wrap."""
    rng = random.Random(7)
    words = [b"alpha ", b"beta ", b"gamma\n", b"delta, ", b"epsilon. "]
    text = b"".join(rng.choice(words) for _ in range(40000))
    noise = rng.randbytes(100000)
    return [(0, text), (2 * GIB - 50000, noise), (4 * GIB - 120000, text + noise),
            (SIZE - len(text), text)]


class LargeFile(VokTest):
    def timed(self, *args):
        start = time.monotonic()
        status, stdout, stderr = self.vok(*args, timeout=3 * 3600)  # hang guard only
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        print(f"vok {' '.join(args)}: {time.monotonic() - start:.0f}s, "
              f"peak resident memory so far {peak // 1024} MiB", file=sys.stderr)
        self.assertEqual((status, stderr), (0, b""))
        return stdout

    def test_file_over_4_gib_round_trips_with_true_sizes(self):
        with open(self.path("big"), "wb") as f:
            for offset, data in pieces():
                f.seek(offset)
                f.write(data)
            f.truncate(SIZE)
        stdout = self.timed("big")
        self.assertReport(stdout, "big", SIZE, os.path.getsize(self.path("big.vok")))
        packed = os.path.getsize(self.path("big.vok"))
        self.assertReport(self.timed("-d", "big.vok", "back"), "big.vok", packed, SIZE)
        self.assertEqual(os.path.getsize(self.path("back")), SIZE)
        with open(self.path("big"), "rb") as original, open(self.path("back"), "rb") as back:
            for offset in range(0, SIZE, CHUNK):
                self.assertTrue(original.read(CHUNK) == back.read(CHUNK), f"differs at {offset}")


if __name__ == "__main__":
    main()
