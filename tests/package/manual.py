# SPDX-License-Identifier: MIT
"""A manual page read as man shows it, for the tests of vok(1) and vok(3)."""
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
