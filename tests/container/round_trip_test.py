# SPDX-License-Identifier: MIT
"""The compressed file as a whole, run against the built program: exact
bytes, round trips over sizes and block sizes, and damaged or hostile files."""
import concurrent.futures
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from vok_test import (VOK, VokTest, accepted_block_bytes, be32, logical_stream,  # noqa: E402
                      main, vok_file)

KIB = 1024
# The folders of sample files, after the two programs: the texts kept with
# the tests, the generated files, and the corpus when the build has one.
SAMPLE_FOLDERS = sys.argv[3:]
# Random bytes, with nothing to gain: these may grow, by a little.
INCOMPRESSIBLE = {"random-256", "fireworks.jpeg"}


def samples(size, seed):
    """Random, text-like, run-heavy and constant data of the given size."""
    rng = random.Random(seed)
    words = [b"the ", b"quick ", b"brown ", b"fox ", b"jumps\n", b"over ", b"a ", b"dog. "]
    text = b"".join(rng.choice(words) for _ in range(size // 2 + 1))[:size]
    runs = b"".join(bytes([rng.randrange(4)]) * rng.randrange(1, 300) for _ in range(size))[:size]
    return {"random": rng.randbytes(size), "text": text, "runs": runs, "constant": b"z" * size}


class Format(VokTest):
    def compress(self, data, *options):
        self.clear()
        self.write("in", data)
        status, stdout, stderr = self.vok(*options, "in")
        self.assertEqual((status, stderr), (0, b""))
        packed = self.read("in.vok")
        self.assertReport(stdout, "in", len(data), len(packed))
        return packed

    def test_empty_input_gives_the_ten_byte_file(self):
        self.assertEqual(self.compress(b"").hex(), "564f4b62fffffecafa7f")

    def test_output_is_the_coded_logical_stream(self):
        # Independently transformed and framed, then coded by the codec alone.
        rng = random.Random(1)
        cases = [(b"banana", 20 << 20, []), (b"x", 1, []), (b"aaaa", 4, [])]
        for size in [1023, 1024, 1025, 3000]:
            cases += [(data, KIB, ["-b1k"]) for data in samples(size, size).values()]
        cases.append((rng.randbytes(5000), 2 * KIB, ["-b2k"]))
        for data, block_size, options in cases:
            with self.subTest(size=len(data), head=data[:8], options=options):
                self.assertEqual(self.compress(data, *options),
                                 vok_file(logical_stream(data, block_size)))

    def test_banana_logical_stream(self):
        self.assertEqual(logical_stream(b"banana", 6),
                         bytes.fromhex("00000006 00000004") + b"annbaa" + bytes(4))

    def test_round_trips(self):
        for size in [0, 1, 2, 1023, 1024, 1025, 2048, 10 * KIB + 7]:
            for kind, data in samples(size, size).items():
                for options in [["-b1k"], ["-b3k"], []]:
                    with self.subTest(size=size, kind=kind, options=options):
                        packed = self.compress(data, *options)
                        status, stdout, stderr = self.vok("-d", "in.vok", "back")
                        self.assertEqual((status, stderr), (0, b""))
                        self.assertEqual(self.read("back"), data)
                        self.assertReport(stdout, "in.vok", len(packed), len(data))

    def test_sample_files_round_trip(self):
        self.assertTrue(SAMPLE_FOLDERS)
        for folder in SAMPLE_FOLDERS:
            # Not the README or checksum list a folder may have.
            names = sorted(n for n in os.listdir(folder) if not (n.isupper() or n.endswith(".md")))
            self.assertTrue(names, folder)
            for name in names:
                with open(os.path.join(folder, name), "rb") as f:
                    data = f.read()
                options = ["-b64k"] if len(data) > 1 << 20 else []
                with self.subTest(name=name):
                    packed = self.compress(data, *options)
                    limit = len(data) + len(data) // 50 if name in INCOMPRESSIBLE else len(data)
                    self.assertLess(len(packed), limit)
                    self.assertEqual(self.vok("-d", "in.vok", "back")[0], 0)
                    self.assertEqual(self.read("back"), data)


class Damage(VokTest):
    def decompress(self, packed, timeout=60):
        self.clear()
        self.write("in.vok", packed)
        status, stdout, stderr = self.vok("-d", "in.vok", timeout=timeout)
        return status, stderr, self.read_if_there("in")

    def test_hostile_files(self):
        block = logical_stream(b"ab", 1 << 20)[:-4]  # one block of two bytes, no end
        corrupted, oom, foreign = b"File corrupted\n", b"Out of memory\n", b"Not in VOK format\n"
        cases = [
            ("later block longer than the first", vok_file(block + be32(3) + be32(1) + b"abc"),
             corrupted, b"ab"),
            ("later length below one", vok_file(block + be32(-5) + be32(1)), corrupted, b"ab"),
            ("index above the length", vok_file(be32(1) + be32(2) + b"x" + be32(0)), corrupted, b""),
            ("negative index", vok_file(be32(1) + be32(-1) + b"x" + be32(0)), corrupted, b""),
            ("huge first block", vok_file(be32(2**31 - 1) + be32(1) + b"abc"), corrupted, b""),
            # The compressor never writes an index of 0, and no block decodes from one.
            ("index zero", vok_file(be32(1) + be32(0) + b"x" + logical_stream(b"y", 1)),
             corrupted, b""),
            ("index zero after a block", vok_file(block + be32(2) + be32(0) + b"cd" + be32(0)),
             corrupted, b"ab"),
            ("signature only", b"VOKb", corrupted, b""),
            ("signature and three bytes", b"VOKb\xff\xff\xfe", corrupted, b""),
            # Failures other than damage leave no output file (None).
            ("negative first length", vok_file(be32(-1 << 31) + be32(1) + b"x"), oom, None),
            ("wrong first byte", b"XOKb" + vok_file(bytes(4))[4:], foreign, None),
            ("short signature", b"VO", foreign, None),
            ("empty file", b"", foreign, None),
        ]
        for what, packed, stderr, output in cases:
            with self.subTest(what):
                self.assertEqual(self.decompress(packed, timeout=10), (1, stderr, output))

    def test_well_formed_oddities(self):
        cases = [
            ("first length zero", vok_file(bytes(4)), b""),
            ("bytes after the tail", vok_file(logical_stream(b"abc", 9)) + b"junk", b"abc"),
        ]
        for what, packed, output in cases:
            with self.subTest(what):
                self.assertEqual(self.decompress(packed), (0, b"", output))

    def test_every_truncation_is_reported_and_keeps_only_whole_blocks(self):
        rng = random.Random(5)
        data = bytes(rng.choice(b"abcd") for _ in range(3000))
        self.write("in", data)
        self.assertEqual(self.vok("-b1k", "in")[0], 0)
        packed = self.read("in.vok")
        for cut in range(len(packed)):
            with self.subTest(cut=cut):
                status, stderr, output = self.decompress(packed[:cut])
                message = b"Not in VOK format\n" if cut < 4 else b"File corrupted\n"
                self.assertEqual((status, stderr), (1, message))
                if cut < 4:
                    self.assertIsNone(output)
                    continue
                # A cut inside the end marker or the tail leaves every block whole.
                self.assertIn(len(output), [0, KIB, 2 * KIB, len(data)])
                self.assertEqual(output, data[:len(output)])

    def test_every_bit_flip_ends_cleanly_within_what_its_headers_allow(self):
        # Three blocks of 1 KiB and a short one, about 200 bytes packed: a
        # flip anywhere must end with status 0, or 1 and a damage message,
        # within the hang guard, writing no more than the blocks whose
        # headers (as damaged) the decoder may accept. No flip in the
        # signature is taken for a VOK file.
        data = (b"to be or not to be, " * 200)[:3500]
        self.write("in", data)
        self.assertEqual(self.vok("-b1k", "in")[0], 0)
        packed = self.read("in.vok")
        self.assertLess(len(packed), 256)  # keeps the sweep to a few seconds
        damage = {b"File corrupted\n", b"Not in VOK format\n", b"Out of memory\n"}

        def run_flip(bit):
            flipped = bytearray(packed)
            flipped[bit // 8] ^= 0x80 >> bit % 8
            folder = self.path(f"flip{bit}")
            os.mkdir(folder)
            with open(os.path.join(folder, "in.vok"), "wb") as f:
                f.write(flipped)
            done = subprocess.run([VOK, "-d", "in.vok"], cwd=folder, capture_output=True,
                                  timeout=20)
            output = os.path.join(folder, "in")
            written = os.path.getsize(output) if os.path.lexists(output) else None
            return done.returncode, done.stderr, written, accepted_block_bytes(flipped)

        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            results = list(pool.map(run_flip, range(8 * len(packed))))
        for bit, (status, stderr, written, allowed) in enumerate(results):
            with self.subTest(bit=bit):
                if bit < 32:
                    self.assertEqual((status, stderr, written), (1, b"Not in VOK format\n", None))
                    continue
                if status == 0:
                    self.assertEqual(stderr, b"")
                else:
                    self.assertEqual(status, 1)
                    self.assertIn(stderr, damage)
                # Only damage keeps what was restored before it.
                if stderr in [b"", b"File corrupted\n"]:
                    self.assertLessEqual(written, allowed)
                else:
                    self.assertIsNone(written)

if __name__ == "__main__":
    main()
