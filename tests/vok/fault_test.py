# SPDX-License-Identifier: MIT
"""Failures from outside the program: a read that fails part way, an output
folder that cannot be written, and a memory limit below what the block needs
(a full disk is in command_line_test.py). Each must end with its message and
status 1, leaving the folder as it was: no output file at all."""
import os
import random
import resource
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from vok_test import TOOLS, VOK, VokTest, be32, logical_stream, main, vok_file  # noqa: E402

FAIL_READ = os.path.join(TOOLS, "libfail_read.so")
SANITIZED = os.environ.get("VOK_SANITIZED") == "1"
MIB = 1 << 20
GIB = 1 << 30
OOM = b"Out of memory\n"


def text(size, seed):
    rng = random.Random(seed)
    return b"".join(rng.choice([b"one ", b"two ", b"three\n", b"four. "])
                    for _ in range(size))[:size]


class Faults(VokTest):
    def snapshot(self):
        """Every file in the test folder with its contents or its size."""
        found = {}
        for folder, _, names in os.walk(self.dir):
            for name in names:
                path = os.path.join(folder, name)
                size = os.path.getsize(path)
                with open(path, "rb") as f:
                    found[os.path.relpath(path, self.dir)] = f.read() if size < MIB else size
        return found

    def run_vok(self, args, env=None, preexec_fn=None, user=None):
        command = [VOK] + args
        if user is not None:
            command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups"] + command
        done = subprocess.run(command, cwd=self.dir, capture_output=True, timeout=120,
                              env=dict(os.environ, **(env or {})), preexec_fn=preexec_fn)
        return done.returncode, done.stderr

    def test_read_that_fails_part_way(self):
        # The preload library also stops a program that goes on reading after
        # a failure: each read may cost a failing disk seconds, and the
        # decoder must not finish a block of up to 2 GiB first. (It did: in
        # this 1 MiB block about 50 reads failed before the report.)
        data = text(1 << 20, 1)
        self.write("in", data)
        self.assertEqual(self.run_vok(["in"]), (0, b""))
        packed = self.read("in.vok")
        # (arguments, bytes read before reads fail)
        cases = [(["in", "out"], n) for n in [0, 4096, (1 << 20) - 1]]
        cases += [(["-d", "in.vok", "out"], n) for n in [3, 4, 100, len(packed) // 2, len(packed) - 1]]
        preload = os.environ.get("LD_PRELOAD", "")
        for args, after in cases:
            with self.subTest(args=args, after=after):
                self.clear()
                self.write("in", data)
                self.write("in.vok", packed)
                before = self.snapshot()
                env = {"LD_PRELOAD": (preload + " " + FAIL_READ).strip(),
                       "VOK_FAIL_READ_AFTER": str(after)}
                name = args[-2].encode()
                self.assertEqual(self.run_vok(args, env), (1, name + b": Input/output error\n"))
                self.assertEqual(self.snapshot(), before)

    def test_output_folder_that_cannot_be_written(self):
        user = None
        if os.geteuid() == 0:
            # Permission bits do not stop root: run the program as nobody.
            if shutil.which("setpriv") is None:
                self.skipTest("running as root without setpriv to drop to nobody")
            user = 65534
            os.chmod(self.dir, 0o755)
            probe = self.run_vok([], user=user)
            if probe[0] != 1 or not probe[1].startswith(b"VOK"):
                self.skipTest("the program cannot run as nobody here: " + repr(probe))
        os.mkdir(self.path("locked"))
        self.write("in", text(3000, 2))
        self.write("locked/in", text(3000, 3))
        self.write("in.vok", vok_file(logical_stream(b"abc", 10)))
        os.chmod(self.path("locked"), 0o555)
        try:
            cases = [(["in", "locked/out"], "locked/out"),
                     (["locked/in"], "locked/in.vok"),
                     (["-d", "in.vok", "locked/out"], "locked/out"),
                     (["-f", "-d", "in.vok", "locked/out"], "locked/out")]
            for args, output in cases:
                with self.subTest(args=args):
                    before = self.snapshot()
                    self.assertEqual(self.run_vok(args, user=user),
                                     (1, output.encode() + b": Permission denied\n"))
                    self.assertEqual(self.snapshot(), before)
        finally:
            os.chmod(self.path("locked"), 0o755)

    def test_memory_limit_below_the_block(self):
        if SANITIZED:
            self.skipTest("AddressSanitizer reserves more address space than any limit here")
        # (what, arguments, files: name -> bytes or the size of a hole, limit)
        cases = [
            ("compress, 100 MiB blocks", ["-b100", "big", "out"], {"big": 120 * MIB}, 256 * MIB),
            ("compress, largest blocks", ["-b2047", "big", "out"], {"big": 2100 * MIB}, GIB),
            ("decompress, 100 MiB first block", ["-d", "in.vok", "out"],
             {"in.vok": vok_file(be32(100 * MIB) + be32(1) + b"abc")}, 256 * MIB),
            ("decompress, largest first block", ["-d", "in.vok", "out"],
             {"in.vok": vok_file(be32(2047 * MIB) + be32(1) + b"abc")}, GIB),
        ]
        for what, args, files, limit in cases:
            with self.subTest(what):
                self.clear()
                for name, content in files.items():
                    if isinstance(content, int):
                        with open(self.path(name), "wb") as f:
                            f.write(b"real data at the start")
                            f.truncate(content)
                    else:
                        self.write(name, content)
                before = self.snapshot()

                def limit_memory():
                    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

                self.assertEqual(self.run_vok(args, preexec_fn=limit_memory), (1, OOM))
                self.assertEqual(self.snapshot(), before)

    def test_largest_block_size_works_on_a_small_file(self):
        data = text(5000, 4)
        self.write("in", data)
        self.assertEqual(self.run_vok(["-b2047", "in"]), (0, b""))
        self.assertEqual(self.run_vok(["-d", "in.vok", "back"]), (0, b""))
        self.assertEqual(self.read("back"), data)


if __name__ == "__main__":
    main()
