# SPDX-License-Identifier: MIT
"""A bash completion file sourced into a bash without start-up files, asked
what it offers after a command line in a folder of known files: for the
tests of vok's and pvok's completion."""
import os
import re
import subprocess
import tempfile
import unittest

# The folder the completion runs in.
FILES = ["a.vok", "b.txt", "my notes.vok", "sub/c.vok", "sub/d.txt"]

# Arguments: the completion file, then the words typed so far, the program's
# name first.
SCRIPT = r"""
source "$1"; shift
complete -p "$1"
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
function=$(complete -p "$1" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
"$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""


class CompletionTest(unittest.TestCase):
    """Set `completion` (the file) and `program` (the name it completes)."""
    completion = program = None

    @classmethod
    def setUpClass(cls):
        cls._dir = tempfile.TemporaryDirectory()
        cls.dir = cls._dir.name
        for name in FILES:
            os.makedirs(os.path.dirname(os.path.join(cls.dir, name)), exist_ok=True)
            open(os.path.join(cls.dir, name), "w").close()

    @classmethod
    def tearDownClass(cls):
        cls._dir.cleanup()

    def complete(self, words):
        """What the completion offers after these words, sorted."""
        self.assertEqual(words[0], self.program)
        done = subprocess.run(["bash", "--norc", "--noprofile", "-c", SCRIPT, "bash",
                               self.completion] + words, cwd=self.dir, capture_output=True,
                              timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        registration, *offered = done.stdout.decode().split("\n")
        self.assertRegex(registration, r"^complete -F \S+ %s$" % re.escape(self.program))
        return sorted(line for line in offered if line)

    def check_offers(self, cases):
        """Each case: the words typed so far (the last one is being completed)
        and what the completion must offer for them."""
        for words, offered in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(words), sorted(offered))
