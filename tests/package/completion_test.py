# SPDX-License-Identifier: MIT
"""The bash completion file, sourced into a bash without any start-up
files: what it offers after each command line, in a folder of known files.

Argument: the completion file."""
import os
import sys
import unittest

sys.dont_write_bytecode = True  # no cache beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from completion import CompletionTest  # noqa: E402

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

class Completion(CompletionTest):
    completion = COMPLETION
    program = "vok"

    def test_offers(self):
        self.check_offers(CASES)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
