# SPDX-License-Identifier: MIT
"""pvok's manual page: groff renders it without a warning, it documents
exactly the options that the help lists, it carries the build's version,
its sections come in the usual order, and its tar examples work as
written.

Arguments: pvok, the configured manual page, groff, the project version."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no cache beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import manual  # noqa: E402
from manual import section  # noqa: E402

PVOK, MAN_PAGE, GROFF, VERSION = sys.argv[1:5]


def run(command, **keywords):
    return subprocess.run(command, capture_output=True, timeout=60, **keywords)


def rendered():
    return manual.rendered(GROFF, MAN_PAGE)


def options(text, indent):
    """The short and long options that begin lines at this indent."""
    found = set()
    for line in re.findall(r"^ {%d}(-.*)$" % indent, text, re.M):
        found |= set(re.findall(r"(?:^|, )(--?[\w-]+)", line))
    return found


class ManPage(unittest.TestCase):
    def test_renders_without_warnings(self):
        self.assertEqual(manual.warnings(GROFF, MAN_PAGE), (0, ""))

    def test_documents_exactly_the_options_of_the_help(self):
        documented = options(section(rendered(), "OPTIONS"), 7) - {"--"}
        listed = options(run([PVOK, "--help"]).stdout.decode(), 2) | options(
            run([PVOK, "--help"]).stdout.decode(), 6)
        self.assertIn("--keep-damaged", listed)
        self.assertEqual(documented, listed)

    def test_version_and_sections(self):
        with open(MAN_PAGE, encoding="ascii") as f:
            title = f.read().split("\n.TH ", 1)[1].split("\n", 1)[0]
        self.assertIn('"vok %s"' % VERSION, title)
        self.assertEqual(run([PVOK, "-V"]).stdout.decode(), "pvok %s\n" % VERSION)
        titles = re.findall(r"^(\S.*)$", rendered(), re.M)[1:-1]
        usual = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES",
                 "SEE ALSO"]
        self.assertEqual([title for title in titles if title in usual], usual)

    def test_tar_examples_work(self):
        examples = section(rendered(), "EXAMPLES")
        commands = [line.strip() for line in examples.split("\n") if line.strip().startswith("tar ")]
        self.assertEqual(len(commands), 4, examples)
        with tempfile.TemporaryDirectory() as work:
            files, shell = manual.example_folder(work, PVOK)
            for command in commands:
                with self.subTest(command=command):
                    done = run(["bash", "-o", "pipefail", "-c", command], cwd=work,
                               env=shell)
                    self.assertEqual(done.returncode, 0, done.stderr)
            for name, data in files.items():
                with open(os.path.join(work, name), "rb") as f:
                    self.assertEqual(f.read(), data)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
