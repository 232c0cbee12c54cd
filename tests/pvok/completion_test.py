# SPDX-License-Identifier: MIT
"""pvok's bash completion, sourced into a bash without start-up files: what
it offers after each command line, in a folder of known files.

Argument: the completion file."""
import os
import sys
import unittest

sys.dont_write_bytecode = True  # no cache beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from completion import CompletionTest  # noqa: E402

COMPLETION = os.path.abspath(sys.argv[1])
ALL = ["a.vok", "b.txt", "my notes.vok", "sub"]
COMPRESSED = ["a.vok", "my notes.vok", "sub"]

OPTIONS = ["-V", "-b", "-c", "-d", "-f", "-h", "-j", "-k", "-o", "-q", "-t", "-v",
           "--block-size=", "--decompress", "--force", "--help", "--keep", "--keep-damaged",
           "--output=", "--quiet", "--rm", "--stdout", "--test", "--threads=", "--verbose",
           "--version"]

# The words typed so far (the last one is being completed) and what the
# completion must offer for it.
CASES = [
    (["pvok", "-"], OPTIONS),
    (["pvok", "--k"], ["--keep", "--keep-damaged"]),
    (["pvok", ""], ALL),
    (["pvok", "b.txt", ""], ALL),  # many files
    (["pvok", "b.txt", "-"], OPTIONS),  # options after files too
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

class Completion(CompletionTest):
    completion = COMPLETION
    program = "pvok"

    def test_offers(self):
        self.check_offers(CASES)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
