# SPDX-License-Identifier: MIT
"""A manual page read as man shows it, for the tests of vok(1), vok(3) and
pvok(1)."""
import os
import re
import subprocess


def rendered(groff, page):
    """The page as plain text, the way man shows it on a dumb terminal."""
    done = subprocess.run([groff, "-man", "-Tascii", "-P-cbou", page], capture_output=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout.decode("ascii")


def section(text, title):
    """The text of the section of that title in a rendered page."""
    match = re.search(r"^" + re.escape(title) + r"\n(.*?)(?=^\S)", text, re.M | re.S)
    assert match, "no section " + title
    return match.group(1)


def warnings(groff, page):
    """groff's exit status and everything it says with all warnings on."""
    done = subprocess.run([groff, "-man", "-ww", "-z", page], capture_output=True, timeout=60)
    return done.returncode, done.stderr.decode()


def example_folder(work, program):
    """Writes the folder d that the examples archive into work; returns its
    files (name: bytes) and an environment in which the examples' commands
    find the program as they name it."""
    os.makedirs(os.path.join(work, "d", "e"))
    files = {"d/a": b"alpha\n" * 300, "d/e/b": bytes(range(256)) * 9}
    for name, data in files.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    shell = dict(os.environ, PATH=os.path.dirname(os.path.abspath(program)) + os.pathsep
                 + os.environ["PATH"])
    return files, shell
