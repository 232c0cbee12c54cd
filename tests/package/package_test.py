# SPDX-License-Identifier: MIT
"""Installation and the Debian package, each checked the way a user meets
it: the files land where the system looks for them, the installed program
round-trips data, uninstalling removes what was installed and nothing else,
`make install` builds nothing, and the package is reproducible, lintian-clean
and states its runtime dependencies: libdivsufsort3 exactly when the program
is built to use its divbwt (VOK_DIVBWT), never a -dev package.

Arguments: the build folder, cmake, cpack, the source folder, the version,
the maintainer setting; then, optionally, the test class to run. The class
Lintian ends with status 77 (skipped) when lintian is not installed."""
import gzip
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

BUILD, CMAKE, CPACK, SOURCE, VERSION, MAINTAINER = sys.argv[1:7]
SKIPPED = 77


def run(command, **keywords):
    done = subprocess.run(command, capture_output=True, timeout=300, **keywords)
    assert done.returncode == 0, (command, done.stdout, done.stderr)
    return done.stdout


def uses_divbwt():
    """Whether the build links libdivsufsort to use its divbwt."""
    with open(os.path.join(BUILD, "CMakeCache.txt")) as cache:
        return re.search(r"^VOK_DIVBWT:BOOL=ON$", cache.read(), re.M) is not None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tree(root):
    """Every file and folder under root: relative path -> SHA-256 (None for a folder)."""
    found = {}
    for folder, folders, files in os.walk(root):
        for name in folders:
            found[os.path.relpath(os.path.join(folder, name), root)] = None
        for name in files:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root)] = hashlib.sha256(read(path)).hexdigest()
    return found


def source_date():
    """The time the package's files must carry, found as the build finds it."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    archived = re.search(r'VOK_ARCHIVE_DATE "([0-9]+)"',
                         read(os.path.join(SOURCE, "cmake", "source-date.cmake")).decode())
    if archived:
        return int(archived.group(1))
    return int(run(["git", "-C", SOURCE, "log", "-1", "--format=%ct"]))


def build_package(out):
    """The .deb built the way `make package` builds it, into folder out."""
    run([CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB", "-B", out])
    architecture = run(["dpkg", "--print-architecture"]).decode().strip()
    deb = os.path.join(out, "vok_%s_%s.deb" % (VERSION, architecture))
    assert os.path.isfile(deb), os.listdir(out)
    return deb


# Where a prefix holds each installed file, and where in the source or the
# build each comes from (a .gz is compared once unpacked).
LAYOUT = {
    "bin/vok": None,
    "bin/pvok": None,
    "share/man/man1/vok.1.gz": os.path.join(BUILD, "man", "vok.1"),
    "share/man/man1/pvok.1.gz": os.path.join(BUILD, "man", "pvok.1"),
    "share/doc/vok/README.md": os.path.join(SOURCE, "README.md"),
    "share/doc/vok/copyright": os.path.join(SOURCE, "packaging", "copyright"),
    "share/doc/vok/changelog.gz": os.path.join(BUILD, "packaging", "changelog"),
    "share/bash-completion/completions/vok": os.path.join(SOURCE, "packaging",
                                                          "vok.bash-completion"),
    "share/bash-completion/completions/pvok": os.path.join(SOURCE, "packaging",
                                                           "pvok.bash-completion"),
}
# The folders that an uninstall leaves, empty: those that other programs share.
SHARED_FOLDERS = ["bin", "share", "share/bash-completion", "share/bash-completion/completions",
                  "share/doc", "share/man", "share/man/man1"]


class InstalledTree(unittest.TestCase):
    """Checks on a tree that holds an installed vok under `prefix`."""

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def check_layout(self, prefix):
        for program in ["vok", "pvok"]:
            self.assertTrue(os.access(os.path.join(prefix, "bin", program), os.X_OK))
        for path, origin in LAYOUT.items():
            if origin:
                with self.subTest(path=path):
                    opener = gzip.open if path.endswith(".gz") else open
                    with opener(os.path.join(prefix, path), "rb") as f:
                        self.assertEqual(f.read(), read(origin))
        self.assertEqual(sorted(path for path, hash in tree(prefix).items() if hash),
                         sorted(LAYOUT))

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
        # pvok, installed beside it, writes the same bytes through a pipe.
        pvok = os.path.join(os.path.dirname(vok), "pvok")
        self.assertEqual(run([pvok, "-b1k", "-j2"], input=data), read(os.path.join(work, "sample.vok")))

    def uninstall(self, record):
        return run([CMAKE, "-DRECORD=" + record, "-P",
                    os.path.join(SOURCE, "cmake", "uninstall.cmake")]).decode()


class Install(InstalledTree):
    # A component install keeps records of its own, so these tests leave
    # those of a real `make install` alone.
    RECORD = os.path.join(BUILD, "installed_vok.sha256")

    def install(self, stage, prefix):
        run([CMAKE, "--install", BUILD, "--prefix", prefix, "--component", "vok"],
            env=dict(os.environ, DESTDIR=stage))
        return stage + prefix

    def test_install_then_uninstall(self):
        root = self.install(os.path.join(self.dir, "stage"), "/opt/vok-test")
        self.check_layout(root)
        self.check_round_trip(os.path.join(root, "bin", "vok"))
        self.uninstall(self.RECORD)
        self.assertEqual(sorted(tree(root)), SHARED_FOLDERS)
        self.assertFalse(os.path.exists(self.RECORD))

    def test_uninstall_needs_no_destdir_and_takes_none(self):
        # The record says where the files went; a DESTDIR given to uninstall
        # (here one that holds a copy of them) changes nothing.
        stage = os.path.join(self.dir, "stage")
        root = self.install(stage, "/opt/vok-test")
        other = os.path.join(self.dir, "other")
        shutil.copytree(stage, other + "/", dirs_exist_ok=True)
        before = tree(other)
        done = subprocess.run([CMAKE, "-DRECORD=" + self.RECORD, "-P",
                               os.path.join(SOURCE, "cmake", "uninstall.cmake")],
                              capture_output=True, env=dict(os.environ, DESTDIR=other))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(tree(root)), SHARED_FOLDERS)
        self.assertEqual(tree(other), before)

    def test_uninstall_leaves_files_changed_since(self):
        root = self.install(os.path.join(self.dir, "stage"), "/opt/vok-test")
        replaced = os.path.join(root, "share", "doc", "vok", "README.md")
        with open(replaced, "ab") as f:
            f.write(b"another program's copy\n")
        output = self.uninstall(self.RECORD)
        self.assertIn("Left in place, changed since the install: " + replaced, output)
        self.assertEqual(sorted(tree(root)), sorted(SHARED_FOLDERS + ["share/doc/vok",
                                                                      "share/doc/vok/README.md"]))

    def test_uninstall_without_a_record_fails_and_says_so(self):
        done = subprocess.run([CMAKE, "-DRECORD=" + os.path.join(self.dir, "none"), "-P",
                               os.path.join(SOURCE, "cmake", "uninstall.cmake")],
                              capture_output=True)
        self.assertNotEqual(done.returncode, 0)
        # CMake wraps the message's lines.
        self.assertIn("nothing was installed from this build", " ".join(done.stderr.decode().split()))


class MakeInstall(InstalledTree):
    """`make install` and `make uninstall`, run the way a user runs them.
    They keep the records of the last real install, so those are put back."""

    RECORDS = ["install_manifest.txt", "installed.sha256"]

    def setUp(self):
        super().setUp()
        self.saved = os.path.join(self.dir, "saved")
        os.mkdir(self.saved)
        for name in self.RECORDS:
            if os.path.exists(os.path.join(BUILD, name)):
                shutil.copy2(os.path.join(BUILD, name), self.saved)

    def tearDown(self):
        for name in self.RECORDS:
            kept = os.path.join(self.saved, name)
            if os.path.exists(kept):
                shutil.copy2(kept, BUILD)
            elif os.path.exists(os.path.join(BUILD, name)):
                os.remove(os.path.join(BUILD, name))
        super().tearDown()

    def make(self, *arguments, build=BUILD):
        return subprocess.run(["make", "--no-print-directory", "-C", SOURCE,
                               "BUILD=" + build] + list(arguments),
                              capture_output=True, timeout=300)

    @staticmethod
    def build_state():
        """What the build folder holds, the records and the test log aside."""
        state = {}
        for folder, folders, files in os.walk(BUILD):
            folders[:] = [name for name in folders if name != "Testing"]
            for name in files:
                path = os.path.join(folder, name)
                if os.path.relpath(path, BUILD) not in MakeInstall.RECORDS:
                    info = os.lstat(path)
                    state[path] = (info.st_mtime_ns, info.st_size, info.st_uid)
        return state

    def test_staged_install_and_uninstall_leave_the_packaged_files(self):
        # A system that has the Debian package installed (`dpkg -x` stands in
        # for dpkg), then a staged install for packaging into that prefix,
        # then uninstall: the stage is emptied, the system's files stay.
        system = os.path.join(self.dir, "system")
        run(["dpkg", "-x", build_package(os.path.join(self.dir, "deb")), system])
        packaged = tree(system)
        prefix, stage = os.path.join(system, "usr"), os.path.join(self.dir, "stage")
        before = self.build_state()
        done = self.make("install", "DESTDIR=" + stage, "PREFIX=" + prefix)
        self.assertEqual(done.returncode, 0, done.stderr)
        # Nothing configured, built or rebuilt: the build folder is as it was.
        self.assertEqual(self.build_state(), before)
        self.check_layout(stage + prefix)
        self.assertEqual(tree(system), packaged)

        done = self.make("uninstall")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(tree(stage + prefix)), SHARED_FOLDERS)
        self.assertEqual(tree(system), packaged)

    def test_install_without_a_build_says_so(self):
        empty = os.path.join(self.dir, "empty")
        os.mkdir(empty)
        done = self.make("install", "DESTDIR=" + os.path.join(self.dir, "stage"), build=empty)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(b"Nothing to install: " + empty.encode() + b"/vok is not built",
                      done.stderr)
        self.assertEqual(os.listdir(empty), [])
        self.assertFalse(os.path.exists(os.path.join(self.dir, "stage")))


class DebianPackage(InstalledTree):
    @classmethod
    def setUpClass(cls):
        # Built once, the way `make package` builds it, into a folder of its own.
        cls._out = tempfile.TemporaryDirectory()
        cls.deb = build_package(cls._out.name)

    @classmethod
    def tearDownClass(cls):
        cls._out.cleanup()

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).decode().strip()

    def test_depends_on_the_runtime_library_package(self):
        depends = self.field("Depends")
        names = {re.match(r"\s*([^\s(]+)", alternative).group(1)
                 for entry in depends.split(",") for alternative in entry.split("|")}
        self.assertIn("libc6", names, depends)
        self.assertEqual("libdivsufsort3" in names, uses_divbwt(), depends)
        self.assertFalse([name for name in names if name.endswith("-dev")], depends)

    def test_metadata(self):
        self.assertEqual(self.field("Package"), "vok")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Maintainer"), MAINTAINER)
        self.assertEqual(self.field("Section"), "utils")
        self.assertEqual(self.field("Multi-Arch"), "foreign")
        description = self.field("Description").split("\n")
        self.assertGreater(len(description), 1)  # a summary and a long text

    def test_version_sorts_before_the_final_release(self):
        release = VERSION.split("~")[0]
        self.assertNotEqual(release, VERSION)
        run(["dpkg", "--compare-versions", VERSION, "lt", release])

    def test_unpacked_package_works(self):
        root = os.path.join(self.dir, "root")
        run(["dpkg", "-x", self.deb, root])
        self.check_layout(os.path.join(root, "usr"))
        self.check_round_trip(os.path.join(root, "usr", "bin", "vok"))

    def test_files_belong_to_root_and_carry_the_commit_time(self):
        data = run(["dpkg-deb", "--fsys-tarfile", self.deb])
        path = os.path.join(self.dir, "data.tar")
        with open(path, "wb") as f:
            f.write(data)
        commit_time = source_date()
        with tarfile.open(path) as archive:
            members = archive.getmembers()
        self.assertTrue(members)
        for member in members:
            with self.subTest(member=member.name):
                self.assertEqual((member.uid, member.gid, member.uname, member.gname),
                                 (0, 0, "root", "root"))
                self.assertEqual(member.mtime, commit_time)

    def test_two_builds_are_byte_identical(self):
        with tempfile.TemporaryDirectory() as out:
            self.assertEqual(read(build_package(out)), read(self.deb))

    def test_changelog_is_the_version_history(self):
        changelog = os.path.join(self.dir, "changelog")
        root = os.path.join(self.dir, "root")
        run(["dpkg", "-x", self.deb, root])
        with gzip.open(os.path.join(root, "usr/share/doc/vok/changelog.gz")) as f, \
                open(changelog, "wb") as out:
            out.write(f.read())
        parsed = run(["dpkg-parsechangelog", "-l", changelog, "--all",
                      "-S", "Version"]).decode().split()
        history = re.findall(r"^## (\S+) \(", read(os.path.join(SOURCE, "NEWS.md")).decode(),
                             re.M)
        self.assertEqual(parsed, history)
        self.assertEqual(parsed[0], VERSION)


class Dist(unittest.TestCase):
    def test_tarball_is_the_committed_tree_with_its_time(self):
        if subprocess.run(["git", "-C", SOURCE, "rev-parse", "HEAD"],
                          capture_output=True).returncode != 0:
            self.skipTest("not a git checkout")
        with tempfile.TemporaryDirectory() as out:
            done = subprocess.run(["make", "--no-print-directory", "-C", SOURCE, "dist",
                                   "BUILD=" + out], capture_output=True, timeout=300)
            self.assertEqual(done.returncode, 0, done.stderr)
            top = "vok-%s/" % VERSION
            with tarfile.open(os.path.join(out, "vok-%s.tar.gz" % VERSION)) as archive:
                files = sorted(member.name[len(top):] for member in archive.getmembers()
                               if member.isfile() and member.name.startswith(top))
                stamp = archive.extractfile(top + "cmake/source-date.cmake").read().decode()
        committed = run(["git", "-C", SOURCE, "ls-tree", "-r", "--name-only", "HEAD"])
        self.assertEqual(files, sorted(committed.decode().split("\n")[:-1]))
        commit_time = run(["git", "-C", SOURCE, "log", "-1", "--format=%ct"]).decode().strip()
        self.assertIn('set(VOK_ARCHIVE_DATE "%s")' % commit_time, stamp)


def paragraphs(text):
    """The paragraphs of a Debian control-style file, each a dict of field
    -> value; a continued value keeps its lines, one blank taken off each."""
    found = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields, name = {}, None
        for line in block.split("\n"):
            if line.startswith(" "):
                fields[name] += "\n" + line[1:]
            else:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        found.append(fields)
    return found


class Copyright(unittest.TestCase):
    """The machine-readable copyright file says what LICENSE says."""

    def test_dep5_file_carries_the_licence(self):
        header, *rest = paragraphs(read(os.path.join(SOURCE, "packaging", "copyright")).decode())
        self.assertEqual(header["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header["Upstream-Name"], "vok")
        files = [p for p in rest if "Files" in p]
        self.assertEqual([(p["Files"], p["License"]) for p in files], [("*", "MIT")])
        licence = read(os.path.join(SOURCE, "LICENSE")).decode()
        holder = re.search(r"^Copyright \(c\) (.*)$", licence, re.M).group(1)
        self.assertEqual(files[0]["Copyright"], holder)
        # The stand-alone licence paragraph holds LICENSE's text after its
        # copyright line, a lone "." standing for each empty line.
        texts = [p["License"] for p in rest if "Files" not in p]
        self.assertEqual(len(texts), 1)
        name, body = texts[0].split("\n", 1)
        self.assertEqual(name, "MIT")
        permission = licence.split(holder, 1)[1].strip()
        self.assertEqual(body.replace("\n.\n", "\n\n"), permission)

    def test_names_the_licence_of_the_library_a_divbwt_build_links(self):
        needed = run(["readelf", "-d", os.path.join(BUILD, "vok")]).decode()
        links = re.search(r"\(NEEDED\).*\[libdivsufsort\.so", needed) is not None
        self.assertEqual(links, uses_divbwt(), needed)
        comment = " ".join(paragraphs(read(os.path.join(SOURCE, "packaging",
                                                       "copyright")).decode())[0]["Comment"].split())
        self.assertRegex(comment, r"VOK_DIVBWT=ON links against libdivsufsort "
                                  r"\(Copyright [^)]*Yuta Mori\)")
        self.assertIn("MIT licence", comment)


class Lintian(unittest.TestCase):
    def test_no_error_and_no_warning(self):
        with tempfile.TemporaryDirectory() as out:
            done = subprocess.run(["lintian", "-EvIL", "+pedantic", build_package(out)],
                                  capture_output=True, timeout=600)
        output = done.stdout.decode()
        print(output, end="")
        tags = re.findall(r"^([EW]): .*$", output, re.M)
        self.assertEqual((done.returncode, tags), (0, []), output)


if __name__ == "__main__":
    tests = sys.argv[7:]
    if tests == ["Lintian"] and not shutil.which("lintian"):
        print("lintian is not installed (apt-get install lintian): not checked")
        sys.exit(SKIPPED)
    unittest.main(argv=sys.argv[:1] + tests, verbosity=2)
