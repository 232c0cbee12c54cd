# SPDX-License-Identifier: MIT
"""What a run does to the files around it, run against the built program:
closed console streams, an output that is standard output, the output's name
while it is written (success, failure, signals, races), links, permissions
and times, inputs that are not plain files, an input that changes while it
is read, and the report's numbers."""
import os
import random
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from vok_test import REPORT, TOOLS, VOK, VokTest, be32, logical_stream, main, vok_file  # noqa: E402

ROTATE_INPUT = os.path.join(TOOLS, "librotate_input.so")
MIB = 1 << 20
TEXT = b"hello, hello, hello world\n" * 40
PACKED = vok_file(logical_stream(TEXT, 1 << 20))
NOT_A_FILE = b": Not a regular file or block device\n"


def text(size, seed):
    """Text-like bytes: 1 MiB of random words, repeated."""
    rng = random.Random(seed)
    words = [b"one ", b"two ", b"three\n", b"four. ", b"five, ", b"six "]
    piece = b"".join(rng.choice(words) for _ in range(min(size, MIB) // 3))[:min(size, MIB)]
    return (piece * (size // len(piece) + 1))[:size]


def describe(path):
    """What a name holds: a link's target, a FIFO, a device, or a regular
    file's bytes and permission bits."""
    status = os.lstat(path)
    if stat.S_ISLNK(status.st_mode):
        return ("link", os.readlink(path))
    if not stat.S_ISREG(status.st_mode):
        return ("special", stat.S_IFMT(status.st_mode))
    with open(path, "rb") as f:
        return ("file", f.read(), stat.S_IMODE(status.st_mode))


class Reader(threading.Thread):
    """Reads a FIFO to its end, as another program on the other side would."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path, self.data = path, None
        self.start()

    def run(self):
        with open(self.path, "rb") as f:
            self.data = f.read()


class Files(VokTest):
    def listing(self):
        return {name: describe(self.path(name)) for name in sorted(os.listdir(self.dir))}

    def popen(self, args, **kwargs):
        kwargs.setdefault("stdout", subprocess.PIPE)
        kwargs.setdefault("stderr", subprocess.PIPE)
        return subprocess.Popen([VOK] + args, cwd=self.dir, **kwargs)

    def run_with(self, args, timeout=60, **kwargs):
        kwargs.setdefault("capture_output", True)
        done = subprocess.run([VOK] + args, cwd=self.dir, timeout=timeout, **kwargs)
        return done.returncode, done.stdout, done.stderr

    def wait_for_output(self, process, before):
        """Waits until the run has written part of a file that was not in
        `before`, or has changed one that was, and returns its name. Fails
        if the run ends first. (A hang guard, not a measurement.)"""
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            for name in os.listdir(self.dir):
                path = self.path(name)
                if os.path.islink(path) or not os.path.isfile(path) or os.path.getsize(path) == 0:
                    continue
                if before.get(name) != describe(path):
                    return name
            if process.poll() is not None:
                self.fail("the run ended before any output showed: %r" % (process.communicate(),))
            time.sleep(0.002)
        self.fail("no output showed")

    def test_closed_console_streams_never_take_data(self):
        # `vok in out <&- >&-`: the input and the output would otherwise open
        # as descriptors 0 and 1, and the report go into the output.
        self.write("in", TEXT)
        self.write("in.vok", PACKED)
        self.write("bad.vok", b"not a compressed file")
        self.write("cut.vok", vok_file(logical_stream(b"abc", 10)[:-4] + be32(5) + be32(1)))
        # (arguments, descriptors closed, status, output, what it must hold
        # or None for no file)
        cases = [
            (["in", "out"], [0, 1], 0, "out", PACKED),
            (["in", "out"], [0, 1, 2], 0, "out", PACKED),
            (["-d", "in.vok", "rest"], [0, 1], 0, "rest", TEXT),
            (["-d", "in.vok", "rest"], [1], 0, "rest", TEXT),
            (["-d", "bad.vok", "rest"], [2], 1, "rest", None),
            (["-d", "cut.vok", "rest"], [0, 1, 2], 1, "rest", b"abc"),
            (["-d", "cut.vok", "rest"], [2], 1, "rest", b"abc"),
        ]
        for args, closed, status, output, expected in cases:
            with self.subTest(args=args, closed=closed):
                for name in ["out", "rest"]:
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))

                def close_console(closed=closed):
                    for fd in closed:
                        os.close(fd)

                done = subprocess.run([VOK] + args, cwd=self.dir, capture_output=True,
                                      timeout=60, preexec_fn=close_console)
                self.assertEqual(done.returncode, status)
                self.assertEqual(self.read_if_there(output), expected)
                self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".vok")], [])

    def test_output_that_is_standard_output_is_refused(self):
        self.write("in", TEXT)
        self.write("in.vok", PACKED)
        # (arguments, the file standard output goes to (None: a pipe), how
        # the shell opened it)
        cases = [
            (["-f", "in", "out.vok"], "out.vok", "ab"),   # vok -f in out.vok >> out.vok
            (["-f", "in", "out.vok"], "out.vok", "wb"),   # vok -f in out.vok > out.vok
            (["-f", "in", "/dev/stdout"], "f", "wb"),     # vok -f in /dev/stdout > f
            (["-f", "-d", "in.vok", "/dev/stdout"], "f", "ab"),
            (["-f", "in", "/dev/stdout"], None, None),    # vok -f in /dev/stdout | ...
            (["-f", "-d", "in.vok", "/dev/fd/1"], None, None),
        ]
        for args, console, mode in cases:
            with self.subTest(args=args, console=console, mode=mode):
                if console is not None:
                    self.write(console, b"what was there")
                    with open(self.path(console), mode) as f:
                        before = self.listing()
                        status, stdout, stderr = self.run_with(args, stdout=f, stderr=subprocess.PIPE,
                                                               capture_output=False)
                else:
                    before = self.listing()
                    status, stdout, stderr = self.run_with(args)
                    self.assertEqual(stdout, b"")
                message = args[-1].encode() + b": output and standard output are the same file\n"
                self.assertEqual((status, stderr), (1, message))
                self.assertEqual(self.listing(), before)

    def test_signal_part_way_leaves_no_partial_output(self):
        data = text(32 * MIB, 1)
        self.write("big", data)
        self.assertEqual(self.run_with(["-b1", "big", "packed.vok"])[0], 0)
        # (what, arguments): each run is stopped once part of its output is
        # written; a -f run must leave the existing file as it was.
        runs = [("compress", ["-b1", "big"]),
                ("compress over a file, forced", ["-f", "-b1", "big", "old"]),
                ("decompress", ["-d", "packed.vok", "back"]),
                ("decompress over a file, forced", ["-f", "-d", "packed.vok", "old"])]
        for what, args in runs:
            for number in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE]:
                with self.subTest(what, signal=number.name):
                    self.write("old", b"an older file")
                    before = self.listing()
                    process = self.popen(args)
                    try:
                        name = self.wait_for_output(process, before)
                        # Nobody else may read the data while it is written.
                        self.assertEqual(os.stat(self.path(name)).st_mode & 0o077, 0)
                        process.send_signal(number)
                        process.communicate(timeout=60)
                    finally:
                        process.kill()
                        process.wait()
                    self.assertEqual(process.returncode, -number)
                    self.assertEqual(self.listing(), before)

    def test_report_into_a_closed_pipe_leaves_no_output(self):
        # vok in out | true: the first write to standard output raises SIGPIPE.
        self.write("in", TEXT)
        before = self.listing()
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            process = self.popen(["in", "out"], stdout=write_end)
        finally:
            os.close(write_end)
        process.communicate(timeout=60)
        self.assertEqual(process.returncode, -signal.SIGPIPE)
        self.assertEqual(self.listing(), before)

    def test_failures_leave_the_folder_as_it_was(self):
        os.mkdir(self.path("dd"))
        os.mkfifo(self.path("fifo"))
        self.write("notvok.vok", b"plain text, not compressed")
        self.write("notvok", b"precious")
        self.write("in", TEXT)
        # (arguments, message): a FIFO is refused without waiting for a writer.
        cases = [
            (["dd/"], b"dd/: Is a directory\n"),
            (["-d", "dd/"], b"dd/: Is a directory\n"),
            (["dd", "out"], b"dd: Is a directory\n"),
            (["fifo", "out"], b"fifo" + NOT_A_FILE),
            (["-d", "fifo", "out"], b"fifo" + NOT_A_FILE),
            (["-f", "-d", "notvok.vok"], b"Not in VOK format\n"),
            (["-d", "in", "out"], b"Not in VOK format\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                before = self.listing()
                status, _, stderr = self.run_with(args, timeout=20)
                self.assertEqual((status, stderr), (1, message))
                self.assertEqual(self.listing(), before)
                self.assertEqual(os.listdir(self.path("dd")), [])

    def test_name_taken_while_working_is_not_replaced(self):
        # Without -f an existing name is never replaced, even one that
        # appears after the test at the start.
        self.write("big", text(32 * MIB, 2))
        before = self.listing()
        process = self.popen(["-b1", "big", "out"])
        try:
            self.wait_for_output(process, before)
            self.write("out", b"theirs")
            stdout, stderr = process.communicate(timeout=120)
        finally:
            process.kill()
            process.wait()
        self.assertEqual((process.returncode, stdout, stderr), (1, b"big: ", b"out already exists\n"))
        self.assertEqual(self.listing(), dict(before, out=describe(self.path("out"))))
        self.assertEqual(self.read("out"), b"theirs")

    def test_forced_runs_on_one_output_do_not_mix(self):
        inputs = {"a": text(4 * MIB, 3), "b": text(6 * MIB, 4)}
        packed = []
        for name, data in inputs.items():
            self.write(name, data)
            self.assertEqual(self.run_with(["-b1", name, name + ".vok"])[0], 0)
            packed.append(self.read(name + ".vok"))
        for _ in range(3):
            runs = [self.popen(["-f", "-b1", name, "out"]) for name in inputs]
            for process in runs:
                process.communicate(timeout=120)
                self.assertEqual(process.returncode, 0)
            self.assertIn(self.read("out"), packed)
            self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".vok")], [])

    def test_force_replaces_names_not_what_they_lead_to(self):
        self.write("in", TEXT)
        self.write("in.vok", PACKED)
        # (output, how the name is set up, what -f must leave it as: None
        # for the new file itself)
        setups = {
            "link": lambda: os.symlink("target", self.path("link")),
            "hard": lambda: os.link(self.path("target"), self.path("hard")),
            "dangling": lambda: os.symlink("nowhere", self.path("dangling")),
            "to-null": lambda: os.symlink("/dev/null", self.path("to-null")),
            "fifo": lambda: os.mkfifo(self.path("fifo")),
            "to-fifo": lambda: (os.mkfifo(self.path("fifo")),
                                os.symlink("fifo", self.path("to-fifo"))),
        }
        cases = [("link", None), ("hard", None), ("dangling", None),
                 ("to-null", ("link", "/dev/null")), ("/dev/null", None),
                 ("fifo", ("special", stat.S_IFIFO)), ("to-fifo", ("link", "fifo"))]
        for output, kept in cases:
            for args, expected in [(["-f", "in", output], PACKED),
                                   (["-f", "-d", "in.vok", output], TEXT)]:
                with self.subTest(args=args):
                    for name in list(setups) + ["target", "nowhere"]:
                        if os.path.lexists(self.path(name)):
                            os.remove(self.path(name))
                    self.write("target", b"someone else's file")
                    os.chmod(self.path("target"), 0o644)
                    if output in setups:
                        setups[output]()
                    before = self.listing()
                    reader = Reader(self.path("fifo")) if "fifo" in output else None
                    status, _, stderr = self.run_with(args)
                    self.assertEqual((status, stderr), (0, b""))
                    if reader is not None:
                        reader.join(60)
                        self.assertEqual(reader.data, expected)
                    after = self.listing()
                    if output.startswith("/"):
                        self.assertEqual(after, before)
                        continue
                    self.assertEqual(after.pop(output),
                                     kept or ("file", expected, stat.S_IMODE(os.stat(self.path(args[-2])).st_mode)))
                    before.pop(output)
                    self.assertEqual(after, before)  # the target and other names untouched

    def test_output_takes_the_inputs_mode_and_time(self):
        old = os.umask(0o022)
        try:
            for mode in [0o600, 0o640, 0o444, 0o755, 0o666]:
                with self.subTest(mode=oct(mode)):
                    self.clear()
                    self.write("secret", TEXT)
                    os.chmod(self.path("secret"), mode)
                    stamp = 1_500_000_000_123_456_789 + mode
                    os.utime(self.path("secret"), ns=(stamp - 10**9, stamp))
                    self.assertEqual(self.run_with(["secret"])[0], 0)
                    os.remove(self.path("secret"))
                    self.assertEqual(self.run_with(["-d", "secret.vok"])[0], 0)
                    for name in ["secret.vok", "secret"]:
                        status = os.stat(self.path(name))
                        self.assertEqual((name, stat.S_IMODE(status.st_mode), status.st_mtime_ns),
                                         (name, mode, stamp))
                    self.assertEqual(self.read("secret"), TEXT)
        finally:
            os.umask(old)

    def test_files_that_report_no_size_are_read_to_the_end(self):
        # /proc files report a size of 0 whatever they hold.
        for source in ["/proc/version", "/proc/self/mountinfo", "/proc/filesystems"]:
            with self.subTest(source=source):
                status, stdout, stderr = self.run_with(["-f", source, self.path("out")])
                self.assertEqual((status, stderr), (0, b""))
                read = int(REPORT.match(stdout).group(2))
                self.assertGreater(read, 0)
                self.assertEqual(self.run_with(["-f", "-d", "out", "back"])[0], 0)
                if source != "/proc/self/mountinfo":  # that one is the process's own
                    with open(source, "rb") as f:
                        self.assertEqual(self.read("back"), f.read())
                self.assertEqual(len(self.read("back")), read)

    def test_inputs_that_are_not_files_are_refused(self):
        os.mkfifo(self.path("fifo"))
        cases = [["/dev/zero", "out"], ["/dev/null", "out"], ["-d", "/dev/zero", "out"],
                 ["fifo", "out"], ["/dev/stdin", "out"], ["-d", "/dev/stdin", "out"]]
        for args in cases:
            with self.subTest(args=args):
                before = self.listing()
                self.assertEqual(self.run_with(args, input=TEXT, timeout=20),
                                 (1, b"", args[-2].encode() + NOT_A_FILE))
                self.assertEqual(self.listing(), before)

    def test_block_device_input(self):
        if os.geteuid() != 0 or shutil.which("losetup") is None:
            self.skipTest("needs root and losetup to make a block device")
        data = text(3 * MIB, 5)
        self.write("image", data)
        attached = subprocess.run(["losetup", "--find", "--show", self.path("image")],
                                  capture_output=True)
        if attached.returncode != 0:
            self.skipTest("no loop device: " + attached.stderr.decode().strip())
        device = attached.stdout.decode().strip()
        try:
            status, stdout, stderr = self.run_with(["-b1", device, "out"])
            self.assertEqual((status, stderr), (0, b""))
            self.assertReport(stdout, device, len(data), len(self.read("out")))
        finally:
            subprocess.run(["losetup", "--detach", device], check=True)
        self.assertEqual(self.run_with(["-d", "out", "back"])[0], 0)
        self.assertEqual(self.read("back"), data)

    def test_input_that_changes_while_read_restores_what_was_counted(self):
        data = text(64 * 1024, 6)
        preload = (os.environ.get("LD_PRELOAD", "") + " " + ROTATE_INPUT).strip()
        # (block size option, where the file is cut): the cut falls inside
        # the first block, or inside a later one.
        cases = [([], 16384), (["-b32k"], 16384), (["-b32k"], 40000), (["-b16k"], 16384)]
        for options, at in cases:
            with self.subTest(options=options, at=at):
                self.clear()
                self.write("log", data)
                env = dict(os.environ, LD_PRELOAD=preload, VOK_ROTATE_AT=str(at))
                status, stdout, stderr = self.run_with(options + ["log"], env=env)
                self.assertEqual((status, stderr), (0, b""))
                self.assertEqual(self.read("log"), data)  # it grew back
                read = int(REPORT.match(stdout).group(2))
                status, _, stderr = self.run_with(["-d", "log.vok", "back"])
                self.assertEqual((status, stderr), (0, b""))
                self.assertEqual(self.read("back"), data[:read])
                self.assertGreaterEqual(read, at)

    def test_report_counts_bytes_read_and_written(self):
        data = text(MIB, 7)
        self.write("in", data)
        self.assertEqual(self.run_with(["in"])[0], 0)
        packed = self.read("in.vok")
        os.mkfifo(self.path("fifo"))
        # (arguments, bytes read, bytes written)
        cases = [(["-f", "in", "/dev/null"], len(data), len(packed)),
                 (["-f", "-d", "in.vok", "/dev/null"], len(packed), len(data)),
                 (["-f", "in", "fifo"], len(data), len(packed)),
                 (["-f", "-d", "in.vok", "fifo"], len(packed), len(data))]
        for args, read, written in cases:
            with self.subTest(args=args):
                reader = Reader(self.path("fifo")) if args[-1] == "fifo" else None
                status, stdout, stderr = self.run_with(args)
                self.assertEqual((status, stderr), (0, b""))
                self.assertReport(stdout, args[-2], read, written)
                if reader is not None:
                    reader.join(60)
                    self.assertEqual(len(reader.data), written)

    def test_report_that_cannot_be_written_fails(self):
        self.write("in", TEXT)
        self.write("a.vok", PACKED)
        for args, output, expected in [(["in"], "in.vok", PACKED), (["-d", "a.vok"], "a", TEXT)]:
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    status, _, stderr = self.run_with(args, stdout=full, stderr=subprocess.PIPE,
                                                      capture_output=False)
                self.assertEqual((status, stderr), (1, b"Standard output: No space left on device\n"))
                self.assertEqual(self.read(output), expected)  # complete, and kept


if __name__ == "__main__":
    main()
