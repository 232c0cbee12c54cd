# SPDX-License-Identifier: MIT
"""Installation and the Debian packages, each checked the way a user meets
it: the files land where the system looks for them, the installed program
round-trips data, uninstalling removes what was installed and nothing else,
`make install` builds nothing, and the packages (vok, libvok0, libvok-dev)
are reproducible, lintian-clean and state their runtime dependencies:
libdivsufsort3 exactly when the engine is built to use its divbwt
(VOK_DIVBWT), never a -dev package but libvok-dev's own; a program built
against libvok0 gets its dependency on it from the symbols file. That the
installed library builds and runs programs is tests/package/library_test.py's
job.

Arguments: the build folder, cmake, cpack, the source folder, the version,
the maintainer setting, a C compiler; then, optionally, the test class to
run. The class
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

BUILD, CMAKE, CPACK, SOURCE, VERSION, MAINTAINER, CC = sys.argv[1:8]
SKIPPED = 77


def run(command, **keywords):
    done = subprocess.run(command, capture_output=True, timeout=300, **keywords)
    assert done.returncode == 0, (command, done.stdout, done.stderr)
    return done.stdout


def cached(name):
    """A setting of the build, from its CMake cache ("" when it is not set)."""
    with open(os.path.join(BUILD, "CMakeCache.txt")) as cache:
        found = re.search(r"^%s:[A-Z]+=(.*)$" % re.escape(name), cache.read(), re.M)
    return found.group(1) if found else ""


def uses_divbwt():
    """Whether the build links libdivsufsort to use its divbwt."""
    return cached("VOK_DIVBWT") == "ON"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tree(root):
    """Every file and folder under root: relative path -> SHA-256 ("-> target"
    for a symbolic link, None for a folder)."""
    found = {}
    for folder, folders, files in os.walk(root):
        for name in folders:
            found[os.path.relpath(os.path.join(folder, name), root)] = None
        for name in files:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root)] = (
                "-> " + os.readlink(path) if os.path.islink(path)
                else hashlib.sha256(read(path)).hexdigest())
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


PACKAGES = ["vok", "libvok0", "libvok-dev"]


def build_packages(out):
    """The .debs built the way `make package` builds them, into folder out:
    package name -> path."""
    run([CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB", "-B", out])
    architecture = run(["dpkg", "--print-architecture"]).decode().strip()
    debs = {name: os.path.join(out, "%s_%s_%s.deb" % (name, VERSION, architecture))
            for name in PACKAGES}
    assert sorted(name for name in os.listdir(out) if name.endswith(".deb")) == \
        sorted(os.path.basename(deb) for deb in debs.values()), os.listdir(out)
    return debs


# Where a prefix holds each installed file of each install component (each
# a package of the same name), and where in the source or the build each
# comes from (a .gz is compared once unpacked, "-> x" is a link to x).
LIBDIR = cached("CMAKE_INSTALL_LIBDIR")
BUILD_TYPE = cached("CMAKE_BUILD_TYPE") or "Release"  # the top-level CMakeLists.txt's default
RELEASE = VERSION.split("~")[0]
SO_NAME = "libvok.so." + ".".join((RELEASE.split(".") + ["0", "0"])[:3])
LAYOUTS = {
    "vok": {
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
    },
    "libvok0": {
        LIBDIR + "/" + SO_NAME: None,
        LIBDIR + "/libvok.so.0": "-> " + SO_NAME,
    },
    "libvok-dev": {
        "include/vok.h": os.path.join(SOURCE, "lib", "vok.h"),
        LIBDIR + "/libvok.so": "-> libvok.so.0",
        LIBDIR + "/libvok.a": None,
        LIBDIR + "/pkgconfig/vok.pc": None,
        LIBDIR + "/cmake/vok/vok-config.cmake": os.path.join(BUILD, "packaging",
                                                             "vok-config.cmake"),
        LIBDIR + "/cmake/vok/vok-config-version.cmake": os.path.join(
            BUILD, "packaging", "vok-config-version.cmake"),
        LIBDIR + "/cmake/vok/vok-targets.cmake": None,
        LIBDIR + "/cmake/vok/vok-targets-%s.cmake" % BUILD_TYPE.lower(): None,
        "share/man/man3/vok.3.gz": os.path.join(BUILD, "man", "vok.3"),
    },
}
# Each package's own copy of the licence and the version history.
PACKAGE_DOCS = {"share/doc/%s/copyright": os.path.join(SOURCE, "packaging", "copyright"),
                "share/doc/%s/changelog.gz": os.path.join(BUILD, "packaging", "changelog")}


def package_layout(name):
    """What the package holds under /usr."""
    layout = dict(LAYOUTS[name])
    for path, origin in PACKAGE_DOCS.items():
        layout[path % name] = origin
    return layout


def layout_of(components):
    return {path: origin for name in components for path, origin in LAYOUTS[name].items()}


def shared_folders(layout):
    """The folders that an uninstall leaves, empty: those that other programs
    share, all but those named vok (share/doc/vok, LIBDIR/cmake/vok)."""
    folders = set()
    for path in layout:
        parts = path.split("/")[:-1]
        if "vok" in parts:
            parts = parts[:parts.index("vok")]
        folders.update("/".join(parts[:end]) for end in range(1, len(parts) + 1))
    return sorted(folders)


class InstalledTree(unittest.TestCase):
    """Checks on a tree that holds an installed vok under `prefix`."""

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def check_layout(self, prefix, layout):
        """The files of layout under prefix, and nothing else."""
        for path, origin in layout.items():
            with self.subTest(path=path):
                full = os.path.join(prefix, path)
                if origin and origin.startswith("-> "):
                    self.assertEqual(os.readlink(full), origin[3:])
                elif origin:
                    opener = gzip.open if path.endswith(".gz") else open
                    with opener(full, "rb") as f:
                        self.assertEqual(f.read(), read(origin))
                # Programs can be run; libraries, as Debian has them, cannot.
                if not os.path.islink(full):
                    mode = os.stat(full).st_mode & 0o777
                    self.assertEqual(mode, 0o755 if path.startswith("bin/") else 0o644)
        self.assertEqual(sorted(path for path, hash in tree(prefix).items() if hash),
                         sorted(layout))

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

    def install(self, stage, prefix, component="vok"):
        run([CMAKE, "--install", BUILD, "--prefix", prefix, "--component", component],
            env=dict(os.environ, DESTDIR=stage))
        return stage + prefix

    def test_install_then_uninstall(self):
        for component in PACKAGES:
            with self.subTest(component=component):
                stage = os.path.join(self.dir, "stage-" + component)
                root = self.install(stage, "/opt/vok-test", component)
                self.check_layout(root, LAYOUTS[component])
                if component == "vok":
                    self.check_round_trip(os.path.join(root, "bin", "vok"))
                record = os.path.join(BUILD, "installed_%s.sha256" % component)
                self.uninstall(record)
                self.assertEqual(sorted(tree(root)), shared_folders(LAYOUTS[component]))
                self.assertFalse(os.path.exists(record))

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
        self.assertEqual(sorted(tree(root)), shared_folders(LAYOUTS["vok"]))
        self.assertEqual(tree(other), before)

    def test_uninstall_leaves_files_changed_since(self):
        root = self.install(os.path.join(self.dir, "stage"), "/opt/vok-test")
        replaced = os.path.join(root, "share", "doc", "vok", "README.md")
        with open(replaced, "ab") as f:
            f.write(b"another program's copy\n")
        output = self.uninstall(self.RECORD)
        self.assertIn("Left in place, changed since the install: " + replaced, output)
        self.assertEqual(sorted(tree(root)), sorted(shared_folders(LAYOUTS["vok"]) + [
            "share/doc/vok", "share/doc/vok/README.md"]))

    def test_uninstall_leaves_a_link_whose_file_has_gone_since(self):
        # It may be someone else's link by now: nothing says it is the one made.
        root = self.install(os.path.join(self.dir, "stage"), "/opt/vok-test", "libvok0")
        os.remove(os.path.join(root, LIBDIR, SO_NAME))
        link = os.path.join(root, LIBDIR, "libvok.so.0")
        output = self.uninstall(os.path.join(BUILD, "installed_libvok0.sha256"))
        self.assertIn("Left in place, a link to a file that is gone: " + link, output)
        self.assertEqual(os.readlink(link), SO_NAME)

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
        # A system that has the Debian packages installed (`dpkg -x` stands in
        # for dpkg), then a staged install for packaging into that prefix,
        # then uninstall: the stage is emptied, the system's files stay.
        system = os.path.join(self.dir, "system")
        for deb in build_packages(os.path.join(self.dir, "deb")).values():
            run(["dpkg", "-x", deb, system])
        packaged = tree(system)
        prefix, stage = os.path.join(system, "usr"), os.path.join(self.dir, "stage")
        before = self.build_state()
        done = self.make("install", "DESTDIR=" + stage, "PREFIX=" + prefix)
        self.assertEqual(done.returncode, 0, done.stderr)
        # Nothing configured, built or rebuilt: the build folder is as it was.
        self.assertEqual(self.build_state(), before)
        everything = layout_of(PACKAGES)
        self.check_layout(stage + prefix, everything)
        self.assertEqual(tree(system), packaged)

        done = self.make("uninstall")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(tree(stage + prefix)), shared_folders(everything))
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
        # Built once, the way `make package` builds them, into a folder of their own.
        cls._out = tempfile.TemporaryDirectory()
        cls.debs = build_packages(cls._out.name)

    @classmethod
    def tearDownClass(cls):
        cls._out.cleanup()

    def field(self, package, name):
        return run(["dpkg-deb", "-f", self.debs[package], name]).decode().strip()

    def depends(self, package):
        """The names in the package's Depends field, and the field."""
        depends = self.field(package, "Depends")
        return {re.match(r"\s*([^\s(]+)", alternative).group(1)
                for entry in depends.split(",") for alternative in entry.split("|")}, depends

    def test_runtime_packages_depend_on_runtime_libraries(self):
        for package in "vok", "libvok0":
            with self.subTest(package=package):
                names, depends = self.depends(package)
                self.assertLessEqual({"libc6", "libstdc++6"}, names, depends)
                self.assertEqual("libdivsufsort3" in names, uses_divbwt(), depends)
                self.assertFalse([name for name in names if name.endswith("-dev")], depends)
                self.assertNotIn("libvok0", names, depends)  # vok has the engine inside

    def test_development_package_depends_on_its_own_library_exactly(self):
        names, depends = self.depends("libvok-dev")
        self.assertEqual(depends.split(",")[0], "libvok0 (= %s)" % VERSION)
        # A static link needs what the engine needs.
        self.assertEqual(names, {"libvok0"} | ({"libdivsufsort-dev"} if uses_divbwt() else set()))

    def test_metadata(self):
        # Package, section, Multi-Arch: the program serves other
        # architectures; the libraries of several can be installed together.
        summaries = set()
        for package, section, multi_arch in [("vok", "utils", "foreign"),
                                             ("libvok0", "libs", "same"),
                                             ("libvok-dev", "libdevel", "same")]:
            with self.subTest(package=package):
                self.assertEqual(self.field(package, "Package"), package)
                self.assertEqual(self.field(package, "Source"), "vok")
                self.assertEqual(self.field(package, "Version"), VERSION)
                self.assertEqual(self.field(package, "Maintainer"), MAINTAINER)
                self.assertEqual(self.field(package, "Section"), section)
                self.assertEqual(self.field(package, "Multi-Arch"), multi_arch)
                description = self.field(package, "Description").split("\n")
                self.assertGreater(len(description), 1)  # a summary and a long text
                summaries.add(description[0])
        self.assertEqual(len(summaries), 3)

    def test_version_sorts_before_the_final_release(self):
        self.assertNotEqual(RELEASE, VERSION)
        run(["dpkg", "--compare-versions", VERSION, "lt", RELEASE])

    def test_unpacked_packages_hold_their_files(self):
        for package in PACKAGES:
            with self.subTest(package=package):
                root = os.path.join(self.dir, package)
                run(["dpkg", "-x", self.debs[package], root])
                self.check_layout(os.path.join(root, "usr"), package_layout(package))
        self.check_round_trip(os.path.join(self.dir, "vok", "usr", "bin", "vok"))

    def test_shared_library_tells_dpkg_its_abi(self):
        control = os.path.join(self.dir, "control")
        run(["dpkg-deb", "--control", self.debs["libvok0"], control])
        self.assertEqual(sorted(os.listdir(control)),
                         ["control", "md5sums", "shlibs", "symbols", "triggers"])
        # Programs built against this version need it or a later one.
        self.assertEqual(read(os.path.join(control, "shlibs")).decode(),
                         "libvok 0 libvok0 (>= %s)\n" % VERSION)
        self.assertEqual(read(os.path.join(control, "symbols")),
                         read(os.path.join(SOURCE, "packaging", "libvok0.symbols")))
        # ldconfig through dpkg's trigger, not a maintainer script.
        self.assertEqual(read(os.path.join(control, "triggers")), b"activate-noawait ldconfig\n")
        for name in "shlibs", "symbols", "triggers":
            self.assertEqual(os.stat(os.path.join(control, name)).st_mode & 0o777, 0o644)

    def test_programs_built_against_the_library_depend_on_it(self):
        # As Debian builds a package of a program that uses libvok: the
        # packages unpacked where dpkg-shlibdeps looks for packages being
        # built, the example linked against them.
        work = os.path.join(self.dir, "consumer")
        os.makedirs(os.path.join(work, "debian"))
        with open(os.path.join(work, "debian", "control"), "w") as f:
            f.write("Source: consumer\n\nPackage: consumer\nArchitecture: any\n")
        for package in "libvok0", "libvok-dev":
            run(["dpkg-deb", "--raw-extract", self.debs[package],
                 os.path.join(work, "debian", package)])
        usr = lambda package, path: os.path.join(work, "debian", package, "usr", path)
        run([CC, os.path.join(SOURCE, "tests", "api", "example.c"),
             "-I" + usr("libvok-dev", "include"), "-L" + usr("libvok0", LIBDIR),
             "-l:libvok.so.0", "-o", "example"], cwd=work)
        done = subprocess.run(["dpkg-shlibdeps", "-v", "-O", "-l" + usr("libvok0", LIBDIR),
                               "example"], cwd=work, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        said = done.stdout.decode()  # its debugging lines too
        # From the symbols file, call by call, not the shlibs file's fallback.
        self.assertIn("Using symbols file debian/libvok0/DEBIAN/symbols for libvok.so.0", said)
        depends = re.search(r"^shlibs:Depends=(.*)$", said, re.M).group(1).split(", ")
        self.assertIn("libvok0 (>= %s)" % VERSION, depends)

    def test_files_belong_to_root_and_carry_the_commit_time(self):
        commit_time = source_date()
        for package, deb in self.debs.items():
            path = os.path.join(self.dir, package + ".tar")
            with open(path, "wb") as f:
                f.write(run(["dpkg-deb", "--fsys-tarfile", deb]))
            with tarfile.open(path) as archive:
                members = archive.getmembers()
            self.assertTrue(members)
            for member in members:
                with self.subTest(package=package, member=member.name):
                    self.assertEqual((member.uid, member.gid, member.uname, member.gname),
                                     (0, 0, "root", "root"))
                    self.assertEqual(member.mtime, commit_time)

    def test_two_builds_are_byte_identical(self):
        with tempfile.TemporaryDirectory() as out:
            again = build_packages(out)
            for package in PACKAGES:
                with self.subTest(package=package):
                    self.assertEqual(read(again[package]), read(self.debs[package]))

    def test_changelog_is_the_version_history(self):
        changelog = os.path.join(self.dir, "changelog")
        root = os.path.join(self.dir, "root")
        run(["dpkg", "-x", self.debs["vok"], root])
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
        self.assertEqual((files[0]["Files"], files[0]["License"]), ("*", "MIT"))
        # Past it only the sample texts the tests keep, each in the public
        # domain by its own words and named with where it came from; and
        # every one of them is named.
        samples = os.listdir(os.path.join(SOURCE, "tests", "samples"))
        self.assertEqual(sorted(p["Files"] for p in files[1:]),
                         sorted("tests/samples/" + name for name in samples))
        for p in files[1:]:
            with self.subTest(p["Files"]):
                self.assertRegex(p["License"], r"^public-domain\n\S")
                self.assertIn("Debian's", p["Comment"])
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
            done = subprocess.run(["lintian", "-EvIL", "+pedantic"]
                                  + list(build_packages(out).values()),
                                  capture_output=True, timeout=600)
        output = done.stdout.decode()
        print(output, end="")
        tags = re.findall(r"^([EW]): .*$", output, re.M)
        self.assertEqual((done.returncode, tags), (0, []), output)


if __name__ == "__main__":
    tests = sys.argv[8:]
    if tests == ["Lintian"] and not shutil.which("lintian"):
        print("lintian is not installed (apt-get install lintian): not checked")
        sys.exit(SKIPPED)
    unittest.main(argv=sys.argv[:1] + tests, verbosity=2)
