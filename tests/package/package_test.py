# SPDX-License-Identifier: MIT
"""Installation and the Debian package, each checked the way a user meets
it: the files land where the system looks for them, the installed program
round-trips data, uninstalling removes what was installed, and the package
states its runtime dependencies: libdivsufsort3 exactly when the program is
built to use its divbwt (VOK_DIVBWT), never a -dev package.

Arguments: the build folder, cmake, cpack, the source folder, the project
version, the maintainer setting; then, optionally, the test class to run."""
import gzip
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest

BUILD, CMAKE, CPACK, SOURCE, VERSION, MAINTAINER = sys.argv[1:7]


def run(command, **keywords):
    done = subprocess.run(command, capture_output=True, timeout=300, **keywords)
    assert done.returncode == 0, (command, done.stdout, done.stderr)
    return done.stdout


def read(path):
    with open(path, "rb") as f:
        return f.read()


class InstalledTree(unittest.TestCase):
    """Checks on a tree that holds an installed vok under `prefix`."""

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def check_layout(self, prefix):
        self.assertTrue(os.access(os.path.join(prefix, "bin", "vok"), os.X_OK))
        with gzip.open(os.path.join(prefix, "share", "man", "man1", "vok.1.gz")) as f:
            self.assertEqual(f.read(), read(os.path.join(BUILD, "man", "vok.1")))
        self.assertEqual(read(os.path.join(prefix, "share", "doc", "vok", "README.md")),
                         read(os.path.join(SOURCE, "README.md")))

    def check_round_trip(self, vok):
        # Several blocks, text and noise, through the installed binary.
        rng = random.Random(5)
        data = read(os.path.join(SOURCE, "README.md")) + rng.randbytes(5000)
        work = os.path.join(self.dir, "work")
        os.mkdir(work)
        with open(os.path.join(work, "sample"), "wb") as f:
            f.write(data)
        run([vok, "-b1k", "sample"], cwd=work)
        run([vok, "-d", "sample.vok", "restored"], cwd=work)
        self.assertLess(os.path.getsize(os.path.join(work, "sample.vok")), len(data))
        self.assertEqual(read(os.path.join(work, "restored")), data)


class Install(InstalledTree):
    def test_install_then_uninstall(self):
        # A component install keeps its own manifest, so this leaves the one
        # of a real `make install` alone.
        stage, prefix = os.path.join(self.dir, "stage"), "/opt/vok-test"
        environment = dict(os.environ, DESTDIR=stage)
        run([CMAKE, "--install", BUILD, "--prefix", prefix, "--component", "vok"],
            env=environment)
        root = stage + prefix
        self.check_layout(root)
        self.check_round_trip(os.path.join(root, "bin", "vok"))

        manifest = os.path.join(BUILD, "install_manifest_vok.txt")
        run([CMAKE, "-DMANIFEST=" + manifest, "-P",
             os.path.join(SOURCE, "cmake", "uninstall.cmake")], env=environment)
        left = sorted(os.path.relpath(os.path.join(folder, name), root)
                      for folder, folders, files in os.walk(root) for name in files + folders)
        # Only the shared folders stay, empty.
        self.assertEqual(left, ["bin", "share", "share/doc", "share/man", "share/man/man1"])


class DebianPackage(InstalledTree):
    @classmethod
    def setUpClass(cls):
        # Built once, the way `make package` builds it, into a folder of its own.
        cls._out = tempfile.TemporaryDirectory()
        run([CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB",
             "-B", cls._out.name])
        architecture = run(["dpkg", "--print-architecture"]).decode().strip()
        cls.deb = os.path.join(cls._out.name, "vok_%s_%s.deb" % (VERSION, architecture))
        assert os.path.isfile(cls.deb), os.listdir(cls._out.name)

    @classmethod
    def tearDownClass(cls):
        cls._out.cleanup()

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).decode().strip()

    def test_depends_on_the_runtime_library_package(self):
        depends = self.field("Depends")
        names = {re.match(r"\s*([^\s(]+)", alternative).group(1)
                 for entry in depends.split(",") for alternative in entry.split("|")}
        # The program links libdivsufsort only when built to use its divbwt.
        with open(os.path.join(BUILD, "CMakeCache.txt")) as cache:
            uses_divbwt = re.search(r"^VOK_DIVBWT:BOOL=ON$", cache.read(), re.M) is not None
        self.assertIn("libc6", names, depends)
        self.assertEqual("libdivsufsort3" in names, uses_divbwt, depends)
        self.assertFalse([name for name in names if name.endswith("-dev")], depends)

    def test_metadata(self):
        self.assertEqual(self.field("Package"), "vok")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Maintainer"), MAINTAINER)
        self.assertEqual(self.field("Section"), "utils")
        description = self.field("Description").split("\n")
        self.assertGreater(len(description), 1)  # a summary and a long text

    def test_unpacked_package_works(self):
        root = os.path.join(self.dir, "root")
        run(["dpkg", "-x", self.deb, root])
        self.check_layout(os.path.join(root, "usr"))
        self.check_round_trip(os.path.join(root, "usr", "bin", "vok"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[7:], verbosity=2)
