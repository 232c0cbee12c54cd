# SPDX-License-Identifier: MIT
"""The bash completion file, sourced into a bash without any start-up
files: what it offers after each command line, in a folder of known files.

Argument: the completion file."""
import os
import subprocess
import sys
import tempfile
import unittest

COMPLETION = os.path.abspath(sys.argv[1])

# The words typed so far (the last one is being completed) and what the
# completion must offer for it.
CASES = [
    (["vok", "-"], ["-b", "-d", "-f"]),
    (["vok", "-f", "-"], ["-b", "-d", "-f"]),
    (["vok", "-d"], ["-d"]),
    (["vok", ""], ["a.vok", "b.txt", "my notes.vok", "sub"]),
    (["vok", "b"], ["b.txt"]),
    # After -d (and any option whose second character is d) the input is a
    # compressed file, or a folder that may hold one.
    (["vok", "-d", ""], ["a.vok", "my notes.vok", "sub"]),
    (["vok", "-f", "-dx", "m"], ["my notes.vok"]),
    (["vok", "-d", "b"], []),
    (["vok", "-d", "sub/"], ["sub/c.vok"]),
    # The output name may be any file, also when decompressing.
    (["vok", "-d", "a.vok", ""], ["a.vok", "b.txt", "my notes.vok", "sub"]),
    (["vok", "b.txt", "b"], ["b.txt"]),
    # After the input name nothing is an option: "-d" here is a file name.
    (["vok", "b.txt", "-"], []),
    (["vok", "b.txt", "-d", ""], []),
    # vok ignores the words after the output name, so none is offered.
    (["vok", "a.vok", "b.txt", ""], []),
]

SCRIPT = r"""
source "$1"; shift
complete -p vok
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
function=$(complete -p vok | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
"$function" vok "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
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
        self.assertRegex(registration, r"^complete -F \S+ vok$")
        return sorted(line for line in offered if line)

    def test_offers(self):
        for words, offered in CASES:
            with self.subTest(words=words):
                self.assertEqual(self.complete(words), offered)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
