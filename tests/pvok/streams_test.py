# SPDX-License-Identifier: MIT
"""pvok in pipes, run against the built programs: every kind of input fed
in random pieces, the bytes against vok's for every thread count and block
size, tar both ways, -t and damage, a pipe closed downstream."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from pvok_test import MIB, PVOK, Feeder, inputs, pvok, vok_bytes  # noqa: E402
from vok_test import VokTest, accepted_block_bytes, be32, main, vok_file  # noqa: E402

DATA = inputs()


class Streams(VokTest):
    def test_pipes_of_every_input_in_random_pieces(self):
        # Compressed through a pipe fed in pieces, the bytes are vok's;
        # restored the same way, the input comes back.
        for block in ["-b1k", "-b64k", None]:
            for name, data in DATA.items():
                with self.subTest(block=block, input=name):
                    expected = vok_bytes(data, block, self.dir)
                    options = [block] if block else []
                    status, packed, stderr = pvok(options, data, seed=len(data))
                    self.assertEqual((status, stderr), (0, b""))
                    self.assertEqual(packed, expected)
                    self.assertEqual(pvok(["-d"], packed, seed=7), (0, data, b""))

    def test_same_bytes_as_vok_whatever_the_threads_and_block_size(self):
        data = DATA["mixed"]
        # (block option as pvok takes it, as vok takes it): blocks of one
        # byte past a power of two, many blocks, one block, the largest
        # default.
        blocks = [(["-b1k"], "-b1k"), (["-b", "3k"], "-b3k"), (["--block-size=17k"], "-b17k"),
                  (["-b1"], "-b1"), (["-b20"], None), ([], None)]
        for pvok_block, vok_block in blocks:
            expected = vok_bytes(data, vok_block, self.dir)
            for threads in range(1, 9):
                with self.subTest(block=pvok_block, threads=threads):
                    status, packed, _ = pvok(pvok_block + ["-j", str(threads)], data,
                                             seed=threads)
                    self.assertEqual((status, packed), (0, expected))
                    restored = pvok(["-d", "-j%d" % threads], packed, seed=threads)
                    self.assertEqual(restored, (0, data, b""))

    def test_tar_both_ways(self):
        tar = shutil.which("tar")
        if tar is None:
            self.skipTest("no tar")
        tree = os.path.join(self.dir, "tree")
        os.makedirs(os.path.join(tree, "sub"))
        for name, data in DATA.items():
            with open(os.path.join(tree, "sub" if len(data) % 2 else "", name), "wb") as f:
                f.write(data)
        found = subprocess.run(["find", "tree"], cwd=self.dir, check=True, capture_output=True)
        listing = sorted(found.stdout.decode().split("\n")[:-1])
        # tar -I pvok, out and back in.
        subprocess.run([tar, "-I", PVOK + " -j3 -b1k", "-cf", "x.tar.vok", "tree"], cwd=self.dir,
                       check=True, timeout=60)
        os.rename(tree, tree + ".old")
        subprocess.run([tar, "-I", PVOK, "-xf", "x.tar.vok"], cwd=self.dir, check=True, timeout=60)
        self.assertEqual(subprocess.run(["diff", "-r", "tree", "tree.old"], cwd=self.dir).returncode, 0)
        # tar -cf - | pvok | pvok -d | tar -tf -
        pipeline = "'%s' -cf - tree | '%s' -b1k | '%s' -d | '%s' -tf -" % (tar, PVOK, PVOK, tar)
        done = subprocess.run(["sh", "-c", pipeline], cwd=self.dir, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        names = sorted(line.rstrip("/") for line in done.stdout.decode().split("\n")[:-1])
        self.assertEqual(names, listing)

    def test_test_and_damage(self):
        data = DATA["text"]
        sound = vok_bytes(data, "-b1k", self.dir)
        flipped = bytearray(sound)
        flipped[len(sound) // 2] ^= 0x10
        corrupted = b"pvok: (stdin): File corrupted\n"
        foreign = b"pvok: (stdin): Not in VOK format\n"
        # (what, stream, status, message): -t says whether a stream is sound.
        cases = [
            ("sound", sound, 0, b""),
            ("empty stream", vok_file(be32(0)), 0, b""),
            ("cut short", sound[:len(sound) // 2], 1, corrupted),
            ("cut in the signature", sound[:3], 1, foreign),
            ("a byte flipped", bytes(flipped), 1, corrupted),
            ("no stream at all", b"", 1, foreign),
            ("foreign", b"BZh91AY&SY" + data[:100], 1, foreign),
            ("a header out of range", vok_file(be32(5) + be32(9) + b"abcde" + be32(0)), 1, corrupted),
        ]
        for what, stream, status, message in cases:
            with self.subTest(what):
                self.assertEqual(pvok(["-t"], stream, seed=3), (status, b"", message))
                # Decompressed into a pipe, whole blocks are restored up to
                # the damage, and no more. (With no checksum in the format,
                # a flipped bit may change bytes before it is found.)
                restored = pvok(["-d", "-j4"], stream, seed=4)
                self.assertEqual(restored[0::2], (status, message))
                if status == 0:
                    continue
                self.assertLessEqual(len(restored[1]), accepted_block_bytes(stream))
                if what == "cut short":
                    self.assertEqual(restored[1], data[:accepted_block_bytes(stream)])

    def test_every_stream_of_a_concatenation(self):
        # Streams one after another, as -c writes them: -d restores them
        # all, in order, and -t checks them all, whatever follows the last
        # that begins no stream. (what, the streams as (input, block option))
        concatenations = [
            ("two of one block", [("text", "-b64k"), ("noise", "-b64k")]),
            ("the empty input's between", [("noise", None), ("empty", "-b1k"), ("one byte", "-b1k")]),
            ("several blocks, then longer ones", [("mixed", "-b1k"), ("one run", None),
                                                  ("text", "-b3k")]),
        ]
        tails = [b"", b"not a stream\n", b"VOK", b"V"]
        for what, parts in concatenations:
            packed = b"".join(vok_bytes(DATA[name], block, self.dir) for name, block in parts)
            expected = b"".join(DATA[name] for name, _ in parts)
            # vok keeps to one stream: the first alone.
            self.write("all.vok", packed)
            self.assertEqual(self.vok("-d", "-f", "all.vok", "all")[0], 0)
            self.assertEqual(self.read("all"), DATA[parts[0][0]], what)
            for tail in tails:
                for threads in range(1, 5):
                    with self.subTest(what, tail=tail, threads=threads):
                        jobs = "-j%d" % threads
                        self.assertEqual(pvok(["-d", jobs], packed + tail, seed=threads),
                                         (0, expected, b""))
                        self.assertEqual(pvok(["-t", jobs], packed + tail, seed=threads),
                                         (0, b"", b""))

    def test_damage_in_a_later_stream(self):
        data = DATA["text"]
        first = vok_bytes(data, "-b64k", self.dir)
        second = vok_bytes(DATA["mixed"], "-b1k", self.dir)
        corrupted = b"pvok: (stdin): File corrupted\n"
        # (what, the damaged second stream), then a sound third, which the
        # decoder reads as the rest of the second.
        cases = [
            ("cut short", second[:len(second) // 2]),
            ("a header out of range", vok_file(be32(5) + be32(9) + b"abcde" + be32(0))),
        ]
        for what, damaged in cases:
            for threads in range(1, 5):
                with self.subTest(what, threads=threads):
                    stream = first + damaged + first
                    jobs = "-j%d" % threads
                    self.assertEqual(pvok(["-t", jobs], stream, seed=threads), (1, b"", corrupted))
                    status, restored, stderr = pvok(["-d", jobs], stream, seed=threads)
                    self.assertEqual((status, stderr), (1, corrupted))
                    # The first whole, then whole blocks of the second at most.
                    self.assertEqual(restored[:len(data)], data)
                    self.assertLessEqual(len(restored),
                                         len(data) + accepted_block_bytes(damaged + first))

    def test_output_that_fails_to_write(self):
        message = b": " + os.strerror(28).encode() + b"\n"  # ENOSPC
        with open("/dev/full", "wb") as full:
            done = subprocess.run([PVOK, "-b1k"], input=DATA["text"], stdout=full,
                                  stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((done.returncode, done.stderr), (1, b"pvok: (stdout)" + message))
        done = pvok(["-f", "-o", "/dev/full"], DATA["text"])
        self.assertEqual(done, (1, b"", b"pvok: /dev/full" + message))

    def test_closed_pipe_downstream_ends_with_status_1(self):
        data = os.urandom(MIB) + DATA["text"] * 20
        for args, stream in [(["-b64k"], data), (["-d"], vok_bytes(data, "-b64k", self.dir))]:
            with self.subTest(args=args):
                read_end, write_end = os.pipe()
                process = subprocess.Popen([PVOK] + args, stdin=subprocess.PIPE, stdout=write_end,
                                           stderr=subprocess.PIPE)
                os.close(write_end)
                feeder = Feeder(process.stdin, stream, seed=5, largest=65536)
                with os.fdopen(read_end, "rb") as reader:
                    reader.read(10)  # then stop reading, as `head -c 10` does
                stderr = process.stderr.read()
                process.wait(60)
                feeder.join(60)
                self.assertEqual((process.returncode, stderr), (1, b"pvok: (stdout): Broken pipe\n"))


if __name__ == "__main__":
    main()
