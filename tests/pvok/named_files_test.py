# SPDX-License-Identifier: MIT
"""pvok over named files, run against the built programs: many files in one
run, the names it derives and refuses, --rm and -k, -c, inputs it refuses,
damage in a named output, and signals while an output is written."""
import os
import random
import signal
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "vok"))
from files_test import describe  # noqa: E402
from pvok_test import PVOK, Feeder, finish, inputs, pvok, vok_bytes  # noqa: E402
from vok_test import VokTest, accepted_block_bytes, main  # noqa: E402

DATA = inputs()
TEXT = DATA["text"]
UNKNOWN_SUFFIX = b": Unknown suffix, not .vok; -c or -o names the output\n"


class Files(VokTest):
    def setUp(self):
        super().setUp()
        self.packed = {name: vok_bytes(data, "-b1k", self.dir) for name, data in DATA.items()}
        self.clear()

    def listing(self):
        return {name: describe(self.path(name)) for name in sorted(os.listdir(self.dir))}

    def run_in_folder(self, args, data=b""):
        return pvok(args, data, cwd=self.dir)

    def test_many_files_each_to_its_own(self):
        names = sorted(DATA)
        for index, name in enumerate(names):
            self.write(name, DATA[name])
            os.chmod(self.path(name), 0o600 + index * 0o10)
            os.utime(self.path(name), ns=(10**18, 10**18 + index))
        status, stdout, stderr = self.run_in_folder(["-b1k", "-j3"] + names)
        self.assertEqual((status, stdout, stderr), (0, b"", b""))
        for index, name in enumerate(names):
            packed = os.stat(self.path(name + ".vok"))
            self.assertEqual(self.read(name + ".vok"), self.packed[name])
            self.assertEqual((stat.S_IMODE(packed.st_mode), packed.st_mtime_ns),
                             (0o600 + index * 0o10, 10**18 + index))
            self.assertEqual(self.read(name), DATA[name])  # kept
            os.remove(self.path(name))
        status, _, stderr = self.run_in_folder(["-d"] + [name + ".vok" for name in names])
        self.assertEqual((status, stderr), (0, b""))
        for name in names:
            self.assertEqual(self.read(name), DATA[name])

    def test_a_failure_does_not_stop_the_others(self):
        self.write("a", TEXT)
        self.write("b", DATA["noise"])
        os.mkdir(self.path("dir"))
        self.write("b.vok", b"already here")
        status, _, stderr = self.run_in_folder(["-b1k", "missing", "a", "dir", "b", "/dev/zero"])
        self.assertEqual(status, 1)
        self.assertEqual(stderr, b"pvok: missing: No such file or directory\n"
                                 b"pvok: dir: Is a directory\n"
                                 b"pvok: b.vok: Already exists; -f replaces it\n"
                                 b"pvok: /dev/zero: Not a regular file, block device or pipe\n")
        self.assertEqual(self.read("a.vok"), vok_bytes(TEXT, "-b1k", self.dir + "/dir"))
        self.assertEqual(self.read("b.vok"), b"already here")
        self.assertEqual(sorted(os.listdir(self.path("dir"))), ["vok-in", "vok-in.vok"])
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".vok")], [])

    def test_names_derived_refused_and_removed(self):
        packed = self.packed["text"]
        # (arguments, files before, status, stderr, files after: name ->
        # bytes; a name missing from it must not exist)
        cases = [
            (["a"], {"a": TEXT}, 0, b"", {"a": TEXT, "a.vok": packed}),
            (["a.vok"], {"a.vok": TEXT}, 0, b"", {"a.vok": TEXT, "a.vok.vok": packed}),
            (["-d", "a.vok"], {"a.vok": packed}, 0, b"", {"a.vok": packed, "a": TEXT}),
            (["-d", "a.vok.vok"], {"a.vok.vok": packed}, 0, b"", {"a.vok.vok": packed, "a.vok": TEXT}),
            (["-d", "a"], {"a": packed}, 1, b"pvok: a" + UNKNOWN_SUFFIX, {"a": packed}),
            (["-d", "a.VOK"], {"a.VOK": packed}, 1, b"pvok: a.VOK" + UNKNOWN_SUFFIX, {"a.VOK": packed}),
            (["-d", ".vok"], {".vok": packed}, 1, b"pvok: .vok" + UNKNOWN_SUFFIX, {".vok": packed}),
            (["-d", "-o", "b", "a"], {"a": packed}, 0, b"", {"a": packed, "b": TEXT}),
            (["-d", "--output=b", "a"], {"a": packed}, 0, b"", {"a": packed, "b": TEXT}),
            (["-t", "a"], {"a": packed}, 0, b"", {"a": packed}),
            (["--", "-a"], {"-a": TEXT}, 0, b"", {"-a": TEXT, "-a.vok": packed}),
            (["--rm", "a"], {"a": TEXT}, 0, b"", {"a.vok": packed}),
            (["--rm", "-k", "a"], {"a": TEXT}, 0, b"", {"a": TEXT, "a.vok": packed}),
            (["-k", "--rm", "-d", "a.vok"], {"a.vok": packed}, 0, b"", {"a": TEXT}),
            (["--rm", "-c", "a"], {"a": TEXT}, 0, b"", {"a": TEXT}),
            (["--rm", "-t", "a.vok"], {"a.vok": packed}, 0, b"", {"a.vok": packed}),
            (["--rm", "a"], {"a": TEXT, "a.vok": b"x"}, 1,
             b"pvok: a.vok: Already exists; -f replaces it\n", {"a": TEXT, "a.vok": b"x"}),
            (["--rm", "-f", "a"], {"a": TEXT, "a.vok": b"x"}, 0, b"", {"a.vok": packed}),
        ]
        for args, files, status, stderr, after in cases:
            with self.subTest(args=args):
                self.clear()
                for name, data in files.items():
                    self.write(name, data)
                done = self.run_in_folder(["-b1k"] + args)
                self.assertEqual((done[0], done[2]), (status, stderr))
                self.assertEqual({name: self.read(name) for name in os.listdir(self.dir)}, after)

    def test_stdout_takes_one_archive_after_another(self):
        self.write("a", TEXT)
        self.write("b", DATA["mixed"])
        status, stdout, stderr = self.run_in_folder(["-c", "-b1k", "a", "-", "b"], DATA["noise"])
        self.assertEqual((status, stderr), (0, b""))
        self.assertEqual(stdout, self.packed["text"] + self.packed["noise"] + self.packed["mixed"])
        self.assertEqual(sorted(os.listdir(self.dir)), ["a", "b"])
        # Restored, every one of them comes back, into one file.
        self.write("abc.vok", stdout)
        self.assertEqual(self.run_in_folder(["-d", "abc.vok"]), (0, b"", b""))
        self.assertEqual(self.read("abc"), TEXT + DATA["noise"] + DATA["mixed"])
        self.write("a.vok", self.packed["text"])
        self.write("b.vok", self.packed["mixed"])
        self.assertEqual(self.run_in_folder(["-dc", "a.vok", "b.vok"]),
                         (0, TEXT + DATA["mixed"], b""))

    def test_input_that_fails_to_read(self):
        # /proc/self/mem opens, and its first read fails with EIO.
        status, _, stderr = self.run_in_folder(["-o", "out", "/proc/self/mem"])
        self.assertEqual((status, stderr), (1, b"pvok: /proc/self/mem: Input/output error\n"))
        self.assertEqual(os.listdir(self.dir), [])

    def test_console_streams(self):
        # Standard output that is the input itself (pvok -c a >> a) would
        # read its own output; closed console streams (pvok a <&- >&-) must
        # not become the files opened later.
        self.write("a", TEXT)
        with open(self.path("a"), "ab") as same:
            done = subprocess.run([PVOK, "-c", "a"], cwd=self.dir, stdout=same,
                                  stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((done.returncode, done.stderr),
                         (1, b"pvok: a: Input and standard output are the same file\n"))
        self.assertEqual(self.read("a"), TEXT)
        done = subprocess.run([PVOK, "-b1k", "a"], cwd=self.dir, capture_output=True, timeout=60,
                              preexec_fn=lambda: (os.close(0), os.close(1)))
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual((self.read("a"), self.read("a.vok")), (TEXT, self.packed["text"]))

    def test_damage_in_a_named_output(self):
        packed = self.packed["text"]
        cut = packed[:len(packed) * 2 // 3]
        kept = TEXT[:accepted_block_bytes(cut)]
        # (options, what stays under the output's name: None for nothing)
        for options, left in [([], None), (["--keep-damaged"], kept)]:
            with self.subTest(options=options):
                self.clear()
                self.write("a.vok", cut)
                status, _, stderr = self.run_in_folder(["-d"] + options + ["a.vok"])
                self.assertEqual((status, stderr), (1, b"pvok: a.vok: File corrupted\n"))
                self.assertEqual(self.read_if_there("a"), left)
                self.assertEqual(sorted(os.listdir(self.dir)), sorted(["a.vok"] + (["a"] if left else [])))

    def test_fifo_input(self):
        os.mkfifo(self.path("fifo"))
        process = subprocess.Popen([PVOK, "-b1k", "-c", "fifo"], cwd=self.dir,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with open(self.path("fifo"), "wb") as f:
            f.write(TEXT)
        stdout, stderr = process.communicate(timeout=60)
        self.assertEqual((process.returncode, stdout, stderr), (0, self.packed["text"], b""))

    def test_signals_while_an_output_is_written(self):
        # Noise, so that the coded bytes soon fill the pieces the threads
        # hand out; many blocks, so that the workers have work.
        data = random.Random(9).randbytes(3 << 20)
        # (signal, the status it ends with): a closed pipe is a failure of
        # the run, the others end it as they would any program.
        cases = [(signal.SIGINT, -signal.SIGINT), (signal.SIGTERM, -signal.SIGTERM),
                 (signal.SIGHUP, -signal.SIGHUP), (signal.SIGPIPE, 1)]
        for number, ending in cases:
            for args in [["-b64k", "-o", "out"], ["-b64k", "-j1", "-f", "-o", "out"]]:
                with self.subTest(signal=number.name, args=args):
                    self.clear()
                    if "-f" in args:
                        self.write("out", b"an older file")
                    before = self.listing()
                    process = subprocess.Popen([PVOK] + args, cwd=self.dir, stdin=subprocess.PIPE,
                                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    # The input, but no end to it before the signal.
                    process.stdin.write(data)
                    process.stdin.flush()
                    try:
                        temporary = self.wait_for_temporary(process)
                        self.assertEqual(os.stat(self.path(temporary)).st_mode & 0o077, 0)
                        process.send_signal(number)
                    finally:
                        status, _, _ = finish(process, Feeder(process.stdin, b"", 0))
                    self.assertEqual(status, ending)
                    self.assertEqual(self.listing(), before)

    def wait_for_temporary(self, process):
        """The name of the run's temporary output once it holds bytes.
        (A hang guard, not a measurement.)"""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            for name in os.listdir(self.dir):
                if name.startswith(".vok-") and os.path.getsize(self.path(name)) > 0:
                    return name
            if process.poll() is not None:
                self.fail("the run ended before any output showed")
            time.sleep(0.002)
        self.fail("no output showed")


if __name__ == "__main__":
    main()
