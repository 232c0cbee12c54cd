# SPDX-License-Identifier: MIT
"""Shared helpers for the tests that run the built pvok program.
Arguments: the vok program, encode_logical, pvok."""
import os
import random
import subprocess
import sys
import threading

import vok_test
from vok_test import VokTest  # noqa: F401  (re-exported for the tests)

PVOK = os.path.abspath(sys.argv[3])
VOK = vok_test.VOK
MIB = 1 << 20


def inputs():
    """Every kind of input, small: name -> bytes."""
    rng = random.Random(18)
    words = [b"alpha ", b"beta ", b"gamma\n", b"delta, ", b"epsilon. "]
    text = b"".join(rng.choice(words) for _ in range(9000))
    return {
        "empty": b"",
        "one byte": b"x",
        "one run": b"\0" * 5000,
        "text": text,
        "noise": rng.randbytes(30000),
        "mixed": text[:7000] + rng.randbytes(3000) + b"ab" * 4000,
    }


class Feeder(threading.Thread):
    """Writes `data` into a pipe in pieces of random sizes (1 byte up to
    `largest`), pausing now and then so that the reader sees them apart,
    then closes it. A reader that stops early ends the feeding."""

    def __init__(self, pipe, data, seed, largest=5000, pause=0.0005, pauses=0.05):
        super().__init__(daemon=True)
        self.pipe, self.data, self.rng, self.largest = pipe, data, random.Random(seed), largest
        self.pause, self.pauses = pause, pauses  # how long, and how often
        self.start()

    def run(self):
        at = 0
        try:
            while at < len(self.data):
                n = min(self.rng.choice([1, 2, 7, 100, 4096, self.largest]), len(self.data) - at)
                self.pipe.write(self.data[at:at + n])
                self.pipe.flush()
                at += n
                if self.rng.random() < self.pauses:
                    threading.Event().wait(self.pause)
        except (BrokenPipeError, ValueError):
            pass
        finally:
            try:
                self.pipe.close()
            except BrokenPipeError:
                pass


def pvok(args, data=b"", cwd=None, seed=None, timeout=60, **kwargs):
    """Runs pvok; with a seed, standard input is fed in random pieces.
    Returns (status, stdout, stderr)."""
    if seed is None:
        done = subprocess.run([PVOK] + list(args), input=data, capture_output=True, cwd=cwd,
                              timeout=timeout, **kwargs)
        return done.returncode, done.stdout, done.stderr
    process = subprocess.Popen([PVOK] + list(args), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, cwd=cwd, **kwargs)
    return finish(process, Feeder(process.stdin, data, seed), timeout)


class Drain(threading.Thread):
    """Reads a pipe to its end."""

    def __init__(self, pipe):
        super().__init__(daemon=True)
        self.pipe, self.data = pipe, b""
        self.start()

    def run(self):
        self.data = self.pipe.read()
        self.pipe.close()


def finish(process, feeder, timeout=60):
    """Waits for a process that a Feeder (or None) feeds: communicate
    would close its standard input at once. Returns (status, stdout,
    stderr), b"" for a stream that is not a pipe."""
    drains = [Drain(pipe) if pipe is not None else None for pipe in [process.stdout, process.stderr]]
    try:
        process.wait(timeout)
    finally:
        process.kill()
    for thread in [feeder] + drains:
        if thread is not None:
            thread.join(timeout)
    return (process.returncode,) + tuple(d.data if d else b"" for d in drains)


def vok_bytes(data, block_option, folder):
    """The file vok writes for `data` with the block option ("-b1k", ...)."""
    path = os.path.join(folder, "vok-in")
    with open(path, "wb") as f:
        f.write(data)
    options = [block_option] if block_option else []
    subprocess.run([VOK, "-f"] + options + [path, path + ".vok"], capture_output=True,
                   check=True, timeout=60)
    with open(path + ".vok", "rb") as f:
        return f.read()
