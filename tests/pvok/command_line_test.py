# SPDX-License-Identifier: MIT
"""pvok's command line, run against the built program: options refused and
taken, their values, help and version, and the exit statuses."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from pvok_test import inputs, pvok, vok_bytes  # noqa: E402
from vok_test import VokTest, main  # noqa: E402

TEXT = inputs()["text"][:5000]
HINT = b"\nTry 'pvok --help' for more information.\n"

# Command lines refused before anything is read: (arguments, the reason).
# Each ends with status 1, the reason and the hint, and nothing on stdout.
REFUSED = [
    (["-x"], b"unknown option '-x'"),
    (["-dx"], b"unknown option '-x'"),
    (["-r"], b"unknown option '-r'"),
    (["--bogus"], b"unknown option '--bogus'"),
    (["--rm=yes"], b"option '--rm' takes no value"),
    (["-b"], b"option '-b' needs a value"),
    (["--threads"], b"option '--threads' needs a value"),
    (["--threads="], b"option '--threads' needs a value"),
    (["-o"], b"option '-o' needs a value"),
    (["-o", ""], b"option '-o' needs a name"),
    (["-o", "x", "a", "b"], b"option '-o' takes one input file, not 2"),
    (["-b0"], b"invalid block size '0'"),
    (["-b0k"], b"invalid block size '0k'"),
    (["-bk"], b"invalid block size 'k'"),
    (["-b-1"], b"invalid block size '-1'"),
    (["-b2048"], b"invalid block size '2048'"),
    (["-b2097152k"], b"invalid block size '2097152k'"),
    (["-b16K"], b"invalid block size '16K'"),
    (["-b5.5"], b"invalid block size '5.5'"),
    (["-b", "99999999999999999999"], b"invalid block size '99999999999999999999'"),
    (["--block-size=1m"], b"invalid block size '1m'"),
    (["-j", "x"], b"invalid number of threads 'x'"),
    (["-j-1"], b"invalid number of threads '-1'"),
    (["-j257"], b"invalid number of threads '257'"),
    (["-x", "-b0"], b"unknown option '-x'"),  # the first bad one decides
]


class CommandLine(VokTest):
    def test_refused(self):
        for args, reason in REFUSED:
            with self.subTest(args=args):
                self.assertEqual(pvok(args, TEXT, cwd=self.dir), (1, b"", b"pvok: " + reason + HINT))
                self.assertEqual(os.listdir(self.dir), [])

    def test_values_taken(self):
        # (pvok's block options, vok's): the same blocks, the same bytes.
        cases = [(["-b1k"], "-b1k"), (["-b", "2k"], "-b2k"), (["--block-size", "3k"], "-b3k"),
                 (["--block-size=4k"], "-b4k"), (["-cb5k"], "-b5k"), (["-b2047"], "-b2047"),
                 (["-b2097151k"], "-b2097151k"), (["-b1", "-b1k"], "-b1k"), (["-b007k"], "-b7k")]
        for args, vok_option in cases:
            with self.subTest(args=args):
                status, stdout, stderr = pvok(args + ["-j2"], TEXT)
                self.assertEqual((status, stderr), (0, b""))
                self.assertEqual(stdout, vok_bytes(TEXT, vok_option, self.dir))
        for threads in [["-j1"], ["-j", "8"], ["--threads=0"], ["--threads", "256"]]:
            with self.subTest(threads=threads):
                self.assertEqual(pvok(threads + ["-b1k"], TEXT)[0::2], (0, b""))

    def test_help_and_version(self):
        status, stdout, stderr = pvok(["--help"])
        self.assertEqual((status, stderr), (0, b""))
        self.assertTrue(stdout.startswith(b"Usage: pvok [OPTION]... [FILE]...\n"))
        # Every option the program takes is in the help.
        for option in [b"-d,", b"-t,", b"-c,", b"-o,", b"-f,", b"-k,", b"--rm", b"--keep-damaged",
                       b"-b,", b"-j,", b"-q,", b"-v,", b"-h,", b"-V,"]:
            self.assertIn(option, stdout)
        self.assertEqual(pvok(["-h", "-x"]), (0, stdout, b""))  # read left to right
        version = pvok(["-V"])
        self.assertEqual(version[0::2], (0, b""))
        self.assertRegex(version[1], rb"^pvok [0-9]+\.[0-9]+[^\n]*\n$")
        self.assertEqual(pvok(["--version"]), version)


if __name__ == "__main__":
    main()
