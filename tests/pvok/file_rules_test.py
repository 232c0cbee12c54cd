# SPDX-License-Identifier: MIT
"""The rules both programs follow for a named output, as one table run
against vok and pvok: what an existing name, a link, a FIFO, a folder or
the input itself becomes, with and without -f, in both directions; each
program words its refusals in its own way."""
import errno
import os
import stat
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "vok"))
from files_test import Reader, describe  # noqa: E402
from pvok_test import PVOK, VOK, pvok  # noqa: E402
from vok_test import VokTest, logical_stream, main, vok_file  # noqa: E402

TEXT = b"hello, hello, hello world\n" * 40
PACKED = vok_file(logical_stream(TEXT, 1 << 20))

# What a run leaves under the output name.
NEW = "a new file: the output, with the input's permission bits"
IN_PLACE = "written into the FIFO, which stays"
KEPT = "the name unchanged (a link to a device, written through)"
EXISTS = "refused: the name exists"
SAME = "refused: the name is the input"
FOLDER = "refused: a folder"
MISSING = "refused: no such folder"

# (output name, how it is set up, forced, outcome); the input is "in" (or
# "in.vok" when decompressing) and "target" is someone else's file.
SETUPS = {
    "none": lambda t: None,
    "file": lambda t: t.write("out", b"an older file"),
    "link": lambda t: os.symlink("target", t.path("out")),
    "hard link": lambda t: os.link(t.path("target"), t.path("out")),
    "dangling link": lambda t: os.symlink("nowhere", t.path("out")),
    "link to /dev/null": lambda t: os.symlink("/dev/null", t.path("out")),
    "fifo": lambda t: os.mkfifo(t.path("out")),
    "link to a fifo": lambda t: (os.mkfifo(t.path("fifo")), os.symlink("fifo", t.path("out"))),
    "folder": lambda t: os.mkdir(t.path("out")),
    "link to the input": lambda t: os.symlink(t.input, t.path("out")),
    "the input, hard linked": lambda t: os.link(t.path(t.input), t.path("out")),
}
CASES = [
    ("out", "none", False, NEW),
    ("out", "file", False, EXISTS),
    ("out", "file", True, NEW),
    ("out", "link", False, EXISTS),
    ("out", "link", True, NEW),
    ("out", "hard link", True, NEW),
    ("out", "dangling link", False, EXISTS),
    ("out", "dangling link", True, NEW),
    ("out", "link to /dev/null", True, KEPT),
    ("out", "fifo", False, EXISTS),
    ("out", "fifo", True, IN_PLACE),
    ("out", "link to a fifo", True, IN_PLACE),
    ("out", "folder", False, EXISTS),
    ("out", "folder", True, FOLDER),
    ("out", "link to the input", True, SAME),
    ("out", "the input, hard linked", True, SAME),
    ("missing/out", "none", False, MISSING),
]


class Vok:
    name = "vok"

    @staticmethod
    def run(test, decompress, force, output):
        args = (["-f"] if force else []) + (["-d"] if decompress else [])
        return test.run_program([VOK] + args + [test.input, output])

    @staticmethod
    def refusal(outcome, output):
        return {EXISTS: b"%s already exists\n",
                SAME: b"%s: input and output are the same file\n",
                FOLDER: b"%s: " + os.strerror(errno.EISDIR).encode() + b"\n",
                MISSING: b"%s: " + os.strerror(errno.ENOENT).encode() + b"\n"}[outcome] % output.encode()


class Pvok:
    name = "pvok"

    @staticmethod
    def run(test, decompress, force, output):
        args = (["-f"] if force else []) + (["-d"] if decompress else [])
        return test.run_program([PVOK, "-q"] + args + ["-o", output, test.input])

    @staticmethod
    def refusal(outcome, output):
        reason = {EXISTS: b"Already exists; -f replaces it",
                  SAME: b"Input and output are the same file",
                  FOLDER: os.strerror(errno.EISDIR).encode(),
                  MISSING: os.strerror(errno.ENOENT).encode()}[outcome]
        return b"pvok: " + output.encode() + b": " + reason + b"\n"


class FileRules(VokTest):
    def run_program(self, command):
        import subprocess
        done = subprocess.run(command, cwd=self.dir, capture_output=True, timeout=60)
        return done.returncode, done.stdout, done.stderr

    def listing(self):
        return {name: describe(self.path(name)) for name in sorted(os.listdir(self.dir))}

    def test_output_names_table(self):
        for program in [Vok, Pvok]:
            for decompress in [False, True]:
                for output, setup, force, outcome in CASES:
                    with self.subTest(program=program.name, decompress=decompress, output=output,
                                      setup=setup, force=force):
                        self.check(program, decompress, output, setup, force, outcome)

    def check(self, program, decompress, output, setup, force, outcome):
        self.clear()
        self.input = "in.vok" if decompress else "in"
        expected = TEXT if decompress else PACKED
        self.write(self.input, PACKED if decompress else TEXT)
        os.chmod(self.path(self.input), 0o640)
        self.write("target", b"someone else's file")
        SETUPS[setup](self)
        before = self.listing()
        reader = Reader(self.path("out")) if outcome == IN_PLACE else None
        status, _, stderr = program.run(self, decompress, force, output)
        if reader is not None:
            reader.join(60)
            self.assertEqual(reader.data, expected)
        after = self.listing()
        if outcome in [NEW, IN_PLACE, KEPT]:
            self.assertEqual((status, stderr), (0, b""))
        else:
            self.assertEqual((status, stderr), (1, program.refusal(outcome, output)))
            self.assertEqual(after, before)
            return
        if outcome == NEW:
            self.assertEqual(after.pop("out"), ("file", expected, 0o640))
            before.pop("out", None)
        self.assertEqual(after, before)  # the target, the input and the rest untouched
        if outcome == IN_PLACE:
            self.assertEqual(stat.S_IFMT(os.stat(self.path("out")).st_mode), stat.S_IFIFO)


if __name__ == "__main__":
    main()
