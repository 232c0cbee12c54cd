# SPDX-License-Identifier: MIT
"""pvok's bash completion, sourced into a bash without start-up files: what
it offers after each command line, in a folder of known files.

Argument: the completion file."""
import os
import subprocess
import sys
import tempfile
import unittest

COMPLETION = os.path.abspath(sys.argv[1])
ALL = ["a.vok", "b.txt", "my notes.vok", "sub"]
COMPRESSED = ["a.vok", "my notes.vok", "sub"]

# The words typed so far (the last one is being completed) and what the
# completion must offer for it.
CASES = [
    (["pvok", "-"], ["-V", "-b", "-c", "-d", "-f", "-h", "-j", "-k", "-o", "-q", "-t", "-v",
                     "--block-size=", "--decompress", "--force", "--help", "--keep",
                     "--keep-damaged", "--output=", "--quiet", "--rm", "--stdout", "--test",
                     "--threads=", "--verbose", "--version"]),
    (["pvok", "--k"], ["--keep", "--keep-damaged"]),
    (["pvok", ""], ALL),
    (["pvok", "b.txt", ""], ALL),  # many files
    (["pvok", "b.txt", "-"] , None),  # options after files too
    # After -d or -t, also grouped, compressed files and folders.
    (["pvok", "-d", ""], COMPRESSED),
    (["pvok", "-cd", ""], COMPRESSED),
    (["pvok", "--test", "a.vok", ""], COMPRESSED),
    (["pvok", "-d", "sub/"], ["sub/c.vok"]),
    # A value is no file, and -o's is any file.
    (["pvok", "-j", ""], ["0", "1", "2", "4", "8"]),
    (["pvok", "-b", "6"], ["64k"]),
    (["pvok", "-d", "-o", ""], ALL),
    # -b's value in its own word holds no d: "-b1d" is no -d.
    (["pvok", "-jd", ""], ALL),
    # After -- everything is a file, also what begins with a minus sign.
    (["pvok", "--", "-"], []),
    (["pvok", "--", ""], ALL),
]

SCRIPT = r"""
source "$1"; shift
complete -p pvok
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
function=$(complete -p pvok | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
"$function" pvok "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""


class Completion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._dir = tempfile.TemporaryDirectory()
        cls.dir = cls._dir.name
        for name in ["a.vok", "b.txt", "my notes.vok", "sub/c.vok", "sub/d.txt"]:
            os.makedirs(os.path.dirname(os.path.join(cls.dir, name)), exist_ok=True)
            open(os.path.join(cls.dir, name), "w").close()

    @classmethod
    def tearDownClass(cls):
        cls._dir.cleanup()

    def complete(self, words):
        done = subprocess.run(["bash", "--norc", "--noprofile", "-c", SCRIPT, "bash",
                               COMPLETION] + words, cwd=self.dir, capture_output=True,
                              timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        registration, *offered = done.stdout.decode().split("\n")
        self.assertRegex(registration, r"^complete -F \S+ pvok$")
        return sorted(line for line in offered if line)

    def test_offers(self):
        for words, offered in CASES:
            with self.subTest(words=words):
                if offered is None:  # the same as before any file
                    offered = CASES[0][1]
                self.assertEqual(self.complete(words), sorted(offered))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
