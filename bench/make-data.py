#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the two 20 MiB benchmark files: make-data.py OUTDIR.

text20m: the uncompressed manual pages of the documentation packages below,
then their other text files (uncompressed, those that read as UTF-8 with no
NUL byte: change logs, copyright notes, Tk's demonstration scripts, zsh's
FAQ), cut at 20 MiB. bin20m: the ELF executables and shared libraries of the
program packages below, cut at 20 MiB.

Both come from fixed Debian bookworm packages, so that the same bytes are
measured on every machine: nothing is read from the system's own folders.
Each .deb is fetched once with `apt-get download NAME:ARCH=VERSION` into
the cache (build/bench-debs, or $VOK_BENCH_DEBS) and checked against the
sha256 kept here before it is unpacked with `dpkg-deb -x`. Files are taken
in the order of the lists, and inside a package in sorted path order.
Prints the sha256 of both files; the expected ones are kept below.
"""
import gzip
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

SIZE = 20 * 2**20
SNAPSHOT = "https://snapshot.debian.org/archive/debian/20250520T000000Z/pool/main"

# name, version, architecture, source package, sha256 of the .deb
TEXT_PACKAGES = [
    ("manpages", "6.03-2", "all", "manpages",
     "efa1ba4cd19ad7baeae959c9209a7eb74be2ebb858bcabb412597bfc9f588c91"),
    ("manpages-dev", "6.03-2", "all", "manpages",
     "96f55cb5e26231d5567c89b692bced63825a14a2d5bd18fdf16ea2ed44eb9838"),
    ("tcl8.6-doc", "8.6.13+dfsg-2", "all", "tcl8.6",
     "e6468aa726a0d77f3e61ae4714bcf7c4c4ddd02828388977f765ffdda4935876"),
    ("tk8.6-doc", "8.6.13-2", "all", "tk8.6",
     "8e93967b9d5d36e2eff002f27261b93417a7c439a8207932fe8335f0ac84b407"),
    ("zsh-common", "5.9-4", "all", "zsh",
     "4f263aa88910f750965b1a83dcbca1355b2cf509acffe96cc2d856333909a7b5"),
]
BINARY_PACKAGES = [
    ("coreutils", "9.1-1", "amd64", "coreutils",
     "61038f857e346e8500adf53a2a0a20859f4d3a3b51570cc876b153a2d51a3091"),
    ("findutils", "4.9.0-4", "amd64", "findutils",
     "5dd86bd0af4aa73f067dfd6b8339dd868f2dd84056aa79db29d1206d4fbc5e04"),
    ("grep", "3.8-5", "amd64", "grep",
     "3264acea728df3c48a54f20e9291b965130e306b9d00adac76647049da7196df"),
    ("diffutils", "1:3.8-4", "amd64", "diffutils",
     "8bdfedc14c1035e3750e9f055ac9c1ecd9b5d05d9e6dc6466c4e9237eef407dd"),
    ("gzip", "1.12-1", "amd64", "gzip",
     "eabec1dde2834f72540d7b93fc5df2625f52611c06d93d61f5cdb12480e0e6a3"),
    ("libbinutils", "2.40-2", "amd64", "binutils",
     "fcf55b99e5f8a78f3c8ce9b6957f1024f394cf20c196b100d308a57e43547710"),
    ("libctf0", "2.40-2", "amd64", "binutils",
     "3fb7b6f326be3fae4a87a3d33b9269bd06c1e4346a24bd737f265067e3b7427f"),
    ("libgprofng0", "2.40-2", "amd64", "binutils",
     "a3c4092d84f19d13caf90f3c96eec53db8819f0e3a5247434944d71ed75fa53d"),
    ("binutils-x86-64-linux-gnu", "2.40-2", "amd64", "binutils",
     "2d7ea8a570d768224d7f2424abbe6f373d2154865a1fa7f56c80d43ecf492521"),
]
# What the two files hash to.
EXPECTED = {
    "text20m": "09fdf1630de700d8929f6d1166ca3ed41d4308601aca3e3361cc0ca1933a7902",
    "bin20m": "e424b8ea8a989fe565e5fd817bef80c353f764ce50334d4b679fed2232f92866",
}


def fail(message):
    sys.exit(f"make-data.py: {message}")


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def deb_name(name, version, arch):
    # The pool's file name, which leaves out the epoch.
    return f"{name}_{version.split(':')[-1]}_{arch}.deb"


def fetch(cache, package):
    """Returns the path of the package's checked .deb in the cache."""
    name, version, arch, source, expected = package
    path = os.path.join(cache, deb_name(name, version, arch))
    if not os.path.exists(path):
        download(cache, package, path)
    actual = sha256(path)
    if actual != expected:
        fail(f"{path} has sha256 {actual}, not {expected}: delete it and run again")
    return path


def download(cache, package, path):
    name, version, arch, source, expected = package
    os.makedirs(cache, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=cache) as scratch:
        run = subprocess.run(["apt-get", "download", f"{name}:{arch}={version}"],
                             cwd=scratch, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True, check=False)
        got = os.listdir(scratch)
        if run.returncode != 0 or len(got) != 1:
            url = f"{SNAPSHOT}/{source[0]}/{source}/{deb_name(name, version, arch)}"
            curl = "" if shutil.which("curl") else " (curl: sudo apt-get install curl)"
            fail(f"apt-get cannot download {name} {version} ({arch}):\n"
                 f"  {run.stderr.strip()}\n"
                 f"The package lists may be old (sudo apt-get update), or the mirror may no\n"
                 f"longer have this version.\n"
                 f"Debian's snapshot archive keeps every version; fetch it into the cache{curl}:\n"
                 f"  curl -fo {path} {url}\n"
                 f"and run again (its sha256 must be {expected}).")
        shutil.move(os.path.join(scratch, got[0]), path)


def unpacked_files(deb, scratch, wanted):
    """Unpacks one .deb; returns its regular files that `wanted` accepts, sorted."""
    root = os.path.join(scratch, os.path.basename(deb))
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path) and wanted(path):
                found.append(path)
    return sorted(found, key=lambda p: os.path.relpath(p, root))


def is_manual_page(path):
    return "/usr/share/man/" in path


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def uncompressed(path):
    with open(path, "rb") as f:
        data = f.read()
    return gzip.decompress(data) if path.endswith(".gz") else data


def is_text(data):
    if b"\0" in data:
        return False
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return True


def build(path, pieces):
    out = bytearray()
    for piece in pieces:
        if len(out) >= SIZE:
            break
        out += piece()
    if len(out) < SIZE:
        fail(f"only {len(out)} bytes of input for {path}")
    del out[SIZE:]
    # A file already right keeps its time, so that what is made from it
    # is not made again.
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == out:
                return
    with open(path, "wb") as f:
        f.write(out)


def read(path):
    def piece():
        with open(path, "rb") as f:
            return f.read()
    return piece


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-data.py OUTDIR")
    target = sys.argv[1]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    cache = os.environ.get("VOK_BENCH_DEBS") or os.path.join(root, "build", "bench-debs")
    os.makedirs(target, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        pages, others = [], []
        for package in TEXT_PACKAGES:
            for path in unpacked_files(fetch(cache, package), scratch, lambda path: True):
                (pages if is_manual_page(path) else others).append(path)
        # Every package's manual pages first, then every package's other texts.
        texts = pages + [p for p in others if is_text(uncompressed(p))]
        build(os.path.join(target, "text20m"), [lambda p=p: uncompressed(p) for p in texts])
        binary = []
        for package in BINARY_PACKAGES:
            binary += [read(p) for p in unpacked_files(fetch(cache, package), scratch, is_elf)]
        build(os.path.join(target, "bin20m"), binary)
    for name in ("text20m", "bin20m"):
        actual = sha256(os.path.join(target, name))
        note = "" if actual == EXPECTED[name] else "  (differs from the expected " + EXPECTED[name] + ")"
        print(f"{actual}  {name}{note}")


main()
