# SPDX-License-Identifier: MIT
"""The manual page: groff renders it without a single warning, it documents
exactly the options that the program accepts, and it carries the version
that the build and the program's usage text carry.

Arguments: the vok binary, the configured manual page, groff, the project
version."""
import re
import string
import subprocess
import sys
import unittest

VOK, MAN_PAGE, GROFF, VERSION = sys.argv[1:5]


def run(command):
    return subprocess.run(command, capture_output=True, timeout=60)


def rendered():
    """The page as plain text, the way man shows it on a dumb terminal."""
    done = run([GROFF, "-man", "-Tascii", "-P-cbou", MAN_PAGE])
    assert done.returncode == 0, done.stderr
    return done.stdout.decode("ascii")


def section(text, title):
    match = re.search(r"^" + re.escape(title) + r"\n(.*?)(?=^\S)", text, re.M | re.S)
    assert match, "no section " + title
    return match.group(1)


class ManPage(unittest.TestCase):
    def test_renders_without_warnings(self):
        done = run([GROFF, "-man", "-ww", "-z", MAN_PAGE])
        self.assertEqual((done.returncode, done.stderr.decode()), (0, ""))

    def test_documents_exactly_the_options_the_program_accepts(self):
        # Entries of the OPTIONS section start at the indent of its tags.
        documented = set(re.findall(r"^ {7}-(\w)", section(rendered(), "OPTIONS"), re.M))
        usage = run([VOK])
        self.assertEqual(usage.returncode, 1)
        listed = set(re.findall(r"^  -(\w)", usage.stderr.decode(), re.M))
        self.assertTrue(listed)
        self.assertEqual(documented, listed)
        # Every letter or digit the page does not document is refused by the
        # program as an unknown option, and none that it does is.
        for char in string.ascii_letters + string.digits:
            with self.subTest(option="-" + char):
                stderr = run([VOK, "-" + char]).stderr
                self.assertEqual(stderr.startswith(b"Unknown option: "), char not in documented)

    def test_synopsis_names_the_files_as_the_usage_does(self):
        usage = run([VOK]).stderr.decode()
        files = re.search(r"^Usage: \S+ \[options\] (.*)$", usage, re.M).group(1)
        synopsis = " ".join(section(rendered(), "SYNOPSIS").split())
        self.assertTrue(synopsis.startswith("vok "), synopsis)
        self.assertTrue(synopsis.endswith(" " + files), synopsis)

    def test_version_is_the_build_version(self):
        with open(MAN_PAGE, encoding="ascii") as f:
            title = f.read().split("\n.TH ", 1)[1].split("\n", 1)[0]
        self.assertIn('"vok %s"' % VERSION, title)
        # The usage text writes a pre-release as the program always has:
        # 0.15~beta as v0.15-BETA.
        release, _, stage = VERSION.partition("~")
        usage = run([VOK]).stderr.decode()
        self.assertRegex(usage, r"\bv%s\b" % re.escape(release + ("-" + stage.upper()
                                                                     if stage else "")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
