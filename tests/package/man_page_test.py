# SPDX-License-Identifier: MIT
"""The manual page: groff renders it without a single warning, it documents
exactly the options that the program accepts, it carries the version that
the build and the program's usage text carry, its sections come in the
usual order, and what its examples and caveats say the program does, it
does.

Arguments: the vok binary, the configured manual page, groff, the project
version."""
import os
import re
import string
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no cache beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import manual  # noqa: E402
from manual import section  # noqa: E402

VOK, MAN_PAGE, GROFF, VERSION = sys.argv[1:5]


def run(command):
    return subprocess.run(command, capture_output=True, timeout=60)


def rendered():
    return manual.rendered(GROFF, MAN_PAGE)


class ManPage(unittest.TestCase):
    def test_renders_without_warnings(self):
        self.assertEqual(manual.warnings(GROFF, MAN_PAGE), (0, ""))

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

    def test_sections_come_in_the_usual_order(self):
        # man-pages(7) order for the sections it names.
        titles = re.findall(r"^(\S.*)$", rendered(), re.M)[1:-1]
        usual = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "CAVEATS",
                 "EXAMPLES", "AUTHORS", "REPORTING BUGS", "COPYRIGHT", "SEE ALSO"]
        self.assertEqual([title for title in titles if title in usual], usual)
        self.assertEqual(titles[-1], "SEE ALSO")

    def test_see_also_names_the_peers_and_tar(self):
        named = set(re.findall(r"(\w+)\(1\)", section(rendered(), "SEE ALSO")))
        self.assertLessEqual({"bzip2", "bzip3", "gzip", "tar", "xz", "zstd"}, named)

    def test_examples_for_a_folder_and_for_testing_a_file_work(self):
        examples = " ".join(section(rendered(), "EXAMPLES").split())
        folder, test = "tar cf d.tar d && vok d.tar", "vok -f -d x.vok /dev/null"
        restore = "vok -d d.tar.vok && tar xf d.tar"
        for command in folder, test, restore:
            self.assertIn(command, examples)
        with tempfile.TemporaryDirectory() as work:
            files, shell = manual.example_folder(work, VOK)

            def sh(command):
                return subprocess.run(["sh", "-c", command], cwd=work, env=shell,
                                      capture_output=True, timeout=60)

            self.assertEqual(sh(folder).returncode, 0)
            self.assertEqual(sh("rm -r d d.tar && " + restore).returncode, 0)
            for name, data in files.items():
                with open(os.path.join(work, name), "rb") as f:
                    self.assertEqual(f.read(), data)
            # The test passes a whole file and fails one cut short.
            self.assertEqual(sh(test.replace("x.vok", "d.tar.vok")).returncode, 0)
            with open(os.path.join(work, "d.tar.vok"), "rb") as f:
                whole = f.read()
            with open(os.path.join(work, "x.vok"), "wb") as f:
                f.write(whole[:len(whole) // 2])
            done = sh(test)
            self.assertEqual(done.returncode, 1)
            self.assertTrue(done.stderr)

    def test_caveat_arguments_after_the_output_name_are_ignored(self):
        caveats = " ".join(section(rendered(), "CAVEATS").split())
        self.assertIn("vok -f *.txt compresses a.txt into b.txt", caveats)
        with tempfile.TemporaryDirectory() as work:
            for name in "a.txt", "b.txt", "c.txt":
                with open(os.path.join(work, name), "wb") as f:
                    f.write(name.encode() * 100)
            done = subprocess.run(["sh", "-c", '"$0" -f *.txt', os.path.abspath(VOK)],
                                  cwd=work, capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(run([os.path.abspath(VOK), "-f", "-d", os.path.join(work, "b.txt"),
                                  os.path.join(work, "restored")]).returncode, 0)
            with open(os.path.join(work, "restored"), "rb") as f:
                self.assertEqual(f.read(), b"a.txt" * 100)
            with open(os.path.join(work, "c.txt"), "rb") as f:
                self.assertEqual(f.read(), b"c.txt" * 100)
            self.assertEqual(sorted(os.listdir(work)), ["a.txt", "b.txt", "c.txt", "restored"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
