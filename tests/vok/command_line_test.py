# SPDX-License-Identifier: MIT
"""The command line, run against the built program: options, names, the
overwrite rule, messages, the report line and exit statuses."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from vok_test import VokTest, main, vok_file, be32, bwt, logical_stream  # noqa: E402

USAGE = (b"VOK - A BWT-based file compressor, v0.15-BETA\n\nUsage: VOK [options] infile [outfile]\n\n"
         b"Options:\n  -b<N>[k] Set block size to N MB or KB (default is 20 MB)\n"
         b"  -d       Decompress\n  -f       Force overwrite of output file\n")
TEXT = b"hello, hello, hello world\n"
PACKED = vok_file(logical_stream(b"hhi", 100))

# Runs that fail before any file is opened for writing: (arguments,
# expected stderr). Each has status 1, no stdout, and leaves the folder as it
# was (holding the file "in").
REFUSALS = [
    ([], USAGE),
    (["-d"], USAGE),
    (["-f", "-d"], USAGE),
    (["-b0", "in"], b"Invalid block size\n"),
    (["-b", "in"], b"Invalid block size\n"),
    (["-bk", "in"], b"Invalid block size\n"),
    (["-b0k", "in"], b"Invalid block size\n"),
    (["-b-1", "in"], b"Invalid block size\n"),
    (["-b2048", "in"], b"Invalid block size\n"),
    (["-b2097152k", "in"], b"Invalid block size\n"),
    (["-b99999999999", "in"], b"Invalid block size\n"),
    (["-d", "-b0", "in"], b"Invalid block size\n"),
    (["-b0"], b"Invalid block size\n"),  # the option's message, not the usage
    (["-x"], b"Unknown option: -x\n"),
    (["-D", "in"], b"Unknown option: -D\n"),
    (["-", "in"], b"Unknown option: -\n"),
    (["--", "in"], b"Unknown option: --\n"),
    (["-x", "-b0", "in"], b"Unknown option: -x\n"),  # the first bad one decides
    (["missing"], b"missing: No such file or directory\n"),
    ([""], b"No such file or directory\n"),
]


class CommandLine(VokTest):
    def listing(self):
        return {name: self.read(name) for name in sorted(os.listdir(self.dir))}

    def test_refusals_change_nothing(self):
        for args, stderr in REFUSALS:
            with self.subTest(args=args):
                self.write("in", TEXT)
                before = self.listing()
                self.assertEqual(self.vok(*args), (1, b"", stderr))
                self.assertEqual(self.listing(), before)

    def test_names_and_options_that_run(self):
        packed_text = vok_file(logical_stream(TEXT, 1 << 20))
        # (arguments, files given, the input, the output, what it must hold)
        cases = [
            (["in"], {"in": TEXT}, "in", "in.vok", packed_text),
            (["-b1k", "-b8", "in", "out"], {"in": TEXT}, "in", "out", packed_text),
            (["in", "-d"], {"in": TEXT}, "in", "-d", packed_text),  # names are never options
            (["in", "out", "third"], {"in": TEXT}, "in", "out", packed_text),
            (["-force", "in", "out"], {"in": TEXT, "out": b"old"}, "in", "out", packed_text),
            (["-d", "a.vok"], {"a.vok": PACKED}, "a.vok", "a", b"hhi"),
            (["-dx", "x"], {"x": PACKED}, "x", "x.out", b"hhi"),
            (["-d", "a.vok", "b.vok"], {"a.vok": PACKED}, "a.vok", "b.vok", b"hhi"),
            (["-f", "-d", "a.vok", "a"], {"a.vok": PACKED, "a": b"old"}, "a.vok", "a", b"hhi"),
        ]
        for args, files, source, result, expected in cases:
            with self.subTest(args=args):
                self.clear()
                for name, data in files.items():
                    self.write(name, data)
                status, stdout, stderr = self.vok(*args)
                self.assertEqual((status, stderr), (0, b""))
                self.assertEqual(self.read(result), expected)
                self.assertReport(stdout, source, len(files[source]), len(expected))
                self.assertNotIn("third", os.listdir(self.dir))

    def test_existing_output_is_kept_without_force(self):
        self.write("in", TEXT)
        self.write("in.vok", b"precious")
        os.symlink("nowhere", self.path("dangling"))
        for args, name in [(["in"], "in.vok"), (["in", "dangling"], "dangling"),
                           (["in", "in"], "in")]:
            with self.subTest(args=args):
                self.assertEqual(self.vok(*args), (1, b"", name.encode() + b" already exists\n"))
        self.assertEqual(self.read("in.vok"), b"precious")
        self.assertEqual(self.read("in"), TEXT)
        self.assertFalse(os.path.exists(self.path("nowhere")))

    def test_missing_input_is_reported_before_existing_output(self):
        self.write("gone.vok", b"x")
        self.assertEqual(self.vok("gone"), (1, b"", b"gone: No such file or directory\n"))

    def test_force_never_writes_over_the_input(self):
        self.write("in", TEXT)
        os.link(self.path("in"), self.path("hard"))
        os.symlink("in", self.path("soft"))
        for output in ["in", "./in", "hard", "soft", os.path.join(self.dir, "in")]:
            for mode in [[], ["-d"]]:
                with self.subTest(output=output, mode=mode):
                    message = output.encode() + b": input and output are the same file\n"
                    self.assertEqual(self.vok("-f", *mode, "in", output), (1, b"", message))
                    self.assertEqual(self.read("in"), TEXT)

    def test_write_failure_is_reported(self):
        self.write("in", TEXT)
        self.write("a.vok", PACKED)
        for args in [["-f", "in", "/dev/full"], ["-f", "-d", "a.vok", "/dev/full"]]:
            with self.subTest(args=args):
                status, stdout, stderr = self.vok(*args)
                self.assertEqual(status, 1)
                self.assertEqual(stderr, b"/dev/full: No space left on device\n")
                self.assertEqual(stdout, args[-2].encode() + b": ")
                self.assertEqual((self.read("in"), self.read("a.vok")), (TEXT, PACKED))

    def test_output_that_cannot_be_created_is_reported(self):
        self.write("in", TEXT)
        status, stdout, stderr = self.vok("in", "no/such/dir")
        self.assertEqual((status, stdout), (1, b""))
        self.assertEqual(stderr, b"no/such/dir: No such file or directory\n")

    def test_read_failure_is_reported(self):
        os.mkdir(self.path("folder"))
        for args in [["folder", "out"], ["-d", "folder", "out2"]]:
            with self.subTest(args=args):
                status, _, stderr = self.vok(*args)
                self.assertEqual((status, stderr), (1, b"folder: Is a directory\n"))

    def test_names_longer_than_a_path_are_refused_cleanly(self):
        # An input name just inside the system's path limit, which ".vok"
        # takes past it: the system refuses the output, and nothing overruns.
        folder = os.path.join(*["d" * 200] * 20)
        name = os.path.join(folder, "n" * (4093 - len(folder) - 1))
        os.makedirs(self.path(folder))
        top = os.open(self.dir, os.O_RDONLY)
        os.close(os.open(name, os.O_WRONLY | os.O_CREAT, dir_fd=top))
        os.close(top)
        self.assertEqual(self.vok(name), (1, b"", name.encode() + b".vok: File name too long\n"))

if __name__ == "__main__":
    main()
