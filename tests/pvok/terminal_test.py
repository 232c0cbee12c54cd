# SPDX-License-Identifier: MIT
"""pvok and terminals, on a pseudo-terminal: compressed data is neither
written to one nor read from one unless forced, restored data may go to
one, and -v draws its progress line only on one, erasing it at the end."""
import os
import pty
import re
import subprocess
import sys
import threading
import tty

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from pvok_test import PVOK, Feeder, finish, inputs, vok_bytes  # noqa: E402
from vok_test import VokTest, main  # noqa: E402

TEXT = inputs()["text"]
NOT_WRITTEN = b"pvok: (stdout): Compressed data is not written to a terminal; -f forces it\n"
NOT_READ = b"pvok: (stdin): Compressed data is not read from a terminal; -f forces it\n"
ERASE = b"\r\x1b[K"


class Terminal(threading.Thread):
    """A pseudo-terminal in raw mode (no line-end translation); collects
    what the program writes to it until the program's side closes."""

    def __init__(self):
        super().__init__(daemon=True)
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.data = b""
        self.start()

    def run(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # EIO once no process holds the other side
                break
            if not chunk:
                break
            self.data += chunk

    def close(self):
        os.close(self.slave)
        self.join(60)
        os.close(self.master)


class Terminals(VokTest):
    def run_on(self, args, data, stdin=None, stdout=None, stderr=None, slowly=False):
        """Runs pvok with the given streams (None: a pipe); `data` is fed to
        standard input when it is a pipe, slowly enough that a progress line
        shows when `slowly`."""
        pipe = subprocess.PIPE
        process = subprocess.Popen([PVOK] + args, cwd=self.dir,
                                   stdin=pipe if stdin is None else stdin,
                                   stdout=pipe if stdout is None else stdout,
                                   stderr=pipe if stderr is None else stderr)
        feeder = None
        if stdin is None:
            feeder = Feeder(process.stdin, data, seed=1, largest=1000,
                            pause=0.005 if slowly else 0, pauses=1 if slowly else 0)
        return finish(process, feeder)

    def test_compressed_data_and_terminals(self):
        packed = vok_bytes(TEXT, None, self.dir)
        self.write("a.vok", packed)
        # (arguments, which stream is the terminal, status, what the
        # terminal shows, what standard error says)
        cases = [
            ([], "stdout", 1, b"", NOT_WRITTEN),
            (["-c", "a.vok"], "stdout", 1, b"", NOT_WRITTEN),
            (["-f"], "stdout", 0, packed, b""),
            (["-d", "-c", "a.vok"], "stdout", 0, TEXT, b""),
            (["-d"], "stdin", 1, b"", NOT_READ),
            (["-t"], "stdin", 1, b"", NOT_READ),
            (["-d", "-"], "stdin", 1, b"", NOT_READ),
            (["-t", "a.vok"], "stdin", 0, b"", b""),
        ]
        for args, where, status, shown, message in cases:
            with self.subTest(args=args, terminal=where):
                terminal = Terminal()
                try:
                    if where == "stdout":
                        done = self.run_on(args, TEXT, stdout=terminal.slave)
                    else:
                        # Nothing is typed: a refused run reads nothing, and
                        # the one that runs reads its file.
                        done = self.run_on(args, b"", stdin=terminal.slave)
                finally:
                    terminal.close()
                self.assertEqual((done[0], done[2]), (status, message))
                self.assertEqual(terminal.data, shown)

    def test_progress_line_only_on_a_terminal(self):
        data = TEXT * 4
        summary = re.compile(rb"\(stdin\): %d -> \d+ \(\d+\.\d\d%%\) [0-9.]+ MiB/s in [0-9.e+-]+s\n"
                             % len(data))
        # On a terminal: progress lines, each drawn over the last, erased
        # before the summary.
        terminal = Terminal()
        try:
            status, _, _ = self.run_on(["-v", "-b64k"], data, stderr=terminal.slave, slowly=True)
        finally:
            terminal.close()
        self.assertEqual(status, 0)
        shown = terminal.data
        self.assertTrue(shown.startswith(ERASE + b"(stdin): "), shown[:80])
        self.assertGreaterEqual(shown.count(ERASE), 3, shown)
        last = shown.rindex(ERASE) + len(ERASE)
        self.assertRegex(shown[last:], summary)
        self.assertNotIn(b"\n", shown[:last])
        # Elsewhere: the summary alone; without -v, nothing.
        status, _, stderr = self.run_on(["-v", "-b64k"], data, slowly=True)
        self.assertEqual(status, 0)
        self.assertRegex(stderr, b"^" + summary.pattern + b"$")
        terminal = Terminal()
        try:
            status, _, _ = self.run_on(["-b64k"], data, stderr=terminal.slave, slowly=True)
        finally:
            terminal.close()
        self.assertEqual((status, terminal.data), (0, b""))


if __name__ == "__main__":
    main()
