# SPDX-License-Identifier: MIT
"""libvok as the programs that use it meet it. The shared library exports
the calls of vok.h and nothing else, under its soname and symbol version,
as packaging/libvok0.symbols lists them; a C program built against a
staged install through pkg-config (shared or static) and through CMake's
find_package(vok) round-trips files and writes the bytes that vok writes;
the header, vok.pc, the CMake package and the library's file name carry
the build's version; vok(3) documents every call and status, and it and
the README show the very example these tests build.

Arguments: the build folder, cmake, the source folder, the version, a C
compiler, the vok program, groff, then the flags every C program is built
with (the sanitizers' in a checking build), as one argument; then,
optionally, the test class to run."""
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no cache beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from manual import rendered, section, warnings  # noqa: E402

BUILD, CMAKE, SOURCE, VERSION, CC, VOK, GROFF, FLAGS = sys.argv[1:9]
FLAGS = shlex.split(FLAGS)
HEADER = os.path.join(SOURCE, "lib", "vok.h")
EXAMPLE = os.path.join(SOURCE, "tests", "api", "example.c")
LIBRARY = os.path.join(BUILD, "lib", "libvok.so")
RELEASE = VERSION.split("~")[0]


def run(command, **keywords):
    done = subprocess.run(command, capture_output=True, timeout=300, **keywords)
    assert done.returncode == 0, (command, done.stdout, done.stderr)
    return done.stdout


def read(path):
    with open(path, "rb") as f:
        return f.read()


def cached(name):
    with open(os.path.join(BUILD, "CMakeCache.txt")) as cache:
        return re.search(r"^%s:[A-Z]+=(.*)$" % re.escape(name), cache.read(), re.M).group(1)


def header_code():
    """vok.h without its comments."""
    return re.sub(r"/\*.*?\*/", " ", read(HEADER).decode(), flags=re.S)


def declared_calls():
    return set(re.findall(r"\b(vok_\w+)\s*\(", header_code()))


def declared_statuses():
    """Each status of the header's enum and its value."""
    body = re.search(r"typedef enum vok_status \{(.*?)\}", header_code(), re.S).group(1)
    return {name: int(value) for name, value in re.findall(r"(VOK_\w+)\s*=\s*(-?\d+)", body)}


def exported(library):
    """The symbols that a shared library defines for others, named as in a
    symbols file: name@version, and version@version for a version itself."""
    table = run(["readelf", "--dyn-syms", "--wide", library]).decode()
    found = set()
    for line in table.split("\n"):
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) == 8 and fields[4] in ("GLOBAL", "WEAK") and fields[6] != "UND":
            name = fields[7].replace("@@", "@")
            found.add(name if "@" in name else name + "@" + name)
    return found


MAN_PAGE = os.path.join(BUILD, "man", "vok.3")


def documented_statuses():
    """Each status vok(3) describes: name -> (value, message)."""
    text = rendered(GROFF, MAN_PAGE)
    entries = section(text, "RETURN VALUE") + section(text, "ERRORS")
    found = {}
    for name, value, body in re.findall(r"^ {7}(VOK_\w+) \((-?\d+)\)\n(.*?)(?=^ {7}\S|\Z)",
                                        entries, re.M | re.S):
        message = re.search(r'Its message: "([^"]*)"\.', " ".join(body.split()))
        found[name] = (int(value), message.group(1) if message else None)
    return found


# Prints what the library says of each int near the statuses, and its version.
STATUS_PROGRAM = r"""
#include <stdio.h>
#include <vok.h>
int main(void) {
  for (int status = -10; status <= 10; status++)
    printf("%d\t%s\t%s\n", status, vok_status_name(status), vok_status_message(status));
  printf("%u\t%s\n", vok_version_number(), vok_version_string());
  return 0;
}
"""


def needed(program):
    return re.findall(r"\(NEEDED\).*\[(.*)\]", run(["readelf", "-d", program]).decode())


class Exports(unittest.TestCase):
    def test_soname_and_file_name(self):
        dynamic = run(["readelf", "-d", LIBRARY]).decode()
        self.assertEqual(re.findall(r"\(SONAME\).*\[(.*)\]", dynamic), ["libvok.so.0"])
        parts = (RELEASE.split(".") + ["0", "0"])[:3]
        self.assertEqual(os.path.basename(os.path.realpath(LIBRARY)),
                         "libvok.so." + ".".join(parts))
        self.assertEqual(os.readlink(LIBRARY), "libvok.so.0")

    def test_exports_exactly_the_calls_of_the_header(self):
        calls = declared_calls()
        self.assertGreater(len(calls), 10)
        self.assertEqual(exported(LIBRARY), {call + "@VOK_0" for call in calls} | {"VOK_0@VOK_0"})

    def test_symbols_file_lists_every_export_with_a_version_released_by_now(self):
        lines = read(os.path.join(SOURCE, "packaging", "libvok0.symbols")).decode().split("\n")
        self.assertEqual(lines[0], "libvok.so.0 libvok0 #MINVER#")
        listed = {}
        for line in lines[1:-1]:
            if not line.startswith("* "):
                symbol, version = line.split()
                listed[symbol] = version
        self.assertEqual(set(listed), exported(LIBRARY))
        for symbol, version in listed.items():
            with self.subTest(symbol=symbol):
                run(["dpkg", "--compare-versions", version, "le", VERSION])

    def test_static_library_defines_the_calls(self):
        symbols = run(["nm", "--defined-only", "--extern-only",
                       os.path.join(BUILD, "lib", "libvok.a")]).decode()
        defined = set(re.findall(r"^[0-9a-f]+ T (vok_\w+)$", symbols, re.M))
        self.assertEqual(defined, declared_calls())
        # The engine's own names are in namespace vok, so that a program
        # linking the archive cannot meet them with a class of its own
        # (weak symbols, the standard library's templates, merge anyway;
        # AddressSanitizer adds a marker of its own for each global).
        strong = [name for name in re.findall(r"^[0-9a-f]+ [TDBR] (\S+)$", symbols, re.M)
                  if not name.startswith("__odr_asan.")]
        self.assertEqual([name for name in strong
                          if not name.startswith(("vok_", "_ZN3vok", "_ZNK3vok"))], [])


class Versions(unittest.TestCase):
    def test_every_place_carries_the_build_version(self):
        code = header_code()
        macros = dict(re.findall(r"#define (VOK_VERSION_\w+) (\S+)", code))
        self.assertEqual(macros["VOK_VERSION_STRING"], '"%s"' % VERSION)
        parts = [int(part) for part in (RELEASE.split(".") + ["0", "0"])[:3]]
        self.assertEqual([int(macros["VOK_VERSION_" + name]) for name in
                          ("MAJOR", "MINOR", "PATCH")], parts)
        self.assertRegex(read(os.path.join(BUILD, "packaging", "vok.pc.in")).decode(),
                         r"(?m)^Version: %s$" % re.escape(VERSION))
        self.assertIn('set(PACKAGE_VERSION "%s")' % RELEASE, read(os.path.join(
            BUILD, "packaging", "vok-config-version.cmake")).decode())


class Consumers(unittest.TestCase):
    """Programs built against a staged install (DESTDIR) of libvok0 and
    libvok-dev under /usr/local, found there as any install is found."""

    PREFIX = "/usr/local"

    @classmethod
    def setUpClass(cls):
        cls._dir = tempfile.TemporaryDirectory()
        cls.dir = cls._dir.name
        cls.stage = os.path.join(cls.dir, "stage")
        # Component installs keep records of their own; tearDownClass
        # uninstalls through them.
        for component in "libvok0", "libvok-dev":
            run([CMAKE, "--install", BUILD, "--prefix", cls.PREFIX, "--component", component],
                env=dict(os.environ, DESTDIR=cls.stage))
        cls.libdir = cls.stage + cls.PREFIX + "/" + cached("CMAKE_INSTALL_LIBDIR")
        cls.env = dict(os.environ, PKG_CONFIG_PATH=cls.libdir + "/pkgconfig",
                       PKG_CONFIG_SYSROOT_DIR=cls.stage, LD_LIBRARY_PATH=cls.libdir)
        cls.inputs = cls.make_inputs()

    @classmethod
    def tearDownClass(cls):
        for component in "libvok-dev", "libvok0":
            run([CMAKE, "-DRECORD=" + os.path.join(BUILD, "installed_%s.sha256" % component),
                 "-P", os.path.join(SOURCE, "cmake", "uninstall.cmake")])
        cls._dir.cleanup()

    @classmethod
    def make_inputs(cls):
        """Inputs and the files vok makes of them: an empty one, text, and
        text and noise longer than the example's pieces."""
        rng = random.Random(17)
        text = read(os.path.join(SOURCE, "README.md"))
        inputs = {"empty": b"", "text": text, "mixed": text * 3 + rng.randbytes(150000)}
        made = {}
        for name, data in inputs.items():
            path = os.path.join(cls.dir, name)
            with open(path, "wb") as f:
                f.write(data)
            run([VOK, "-f", path, path + ".vok"])
            made[name] = (data, read(path + ".vok"))
        return made

    def pkg_config(self, *arguments):
        return shlex.split(run(["pkg-config"] + list(arguments) + ["vok"], env=self.env).decode())

    def build(self, name, *flags, source=EXAMPLE):
        program = os.path.join(self.dir, name)
        run([CC] + FLAGS + [source] + list(flags) + ["-o", program], env=self.env)
        return program

    def check_round_trips(self, program):
        for name, (data, compressed) in self.inputs.items():
            with self.subTest(program=os.path.basename(program), input=name):
                made = run([program], input=data, env=self.env)
                self.assertEqual(made, compressed)  # vok's bytes
                self.assertEqual(run([program, "-d"], input=made, env=self.env), data)
        # Damage reaches the caller as a status with its message.
        done = subprocess.run([program, "-d"], input=compressed[:len(compressed) // 2],
                              capture_output=True, env=self.env, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr.decode(), r"^example: \S.*\n$")

    def test_pkg_config_gives_the_staged_files(self):
        self.assertEqual(self.pkg_config("--modversion"), [VERSION])
        self.assertEqual(self.pkg_config("--cflags"), ["-I" + self.stage + self.PREFIX + "/include"])
        self.assertEqual(self.pkg_config("--libs"), ["-L" + self.libdir, "-lvok"])

    def test_program_built_through_pkg_config_runs_on_the_shared_library(self):
        program = self.build("example", *self.pkg_config("--cflags", "--libs"))
        self.assertIn("libvok.so.0", needed(program))
        self.assertIn("VOK_0", run(["readelf", "-V", program]).decode())
        self.check_round_trips(program)

    def test_program_built_through_pkg_config_static_links_the_archive(self):
        # -l:libvok.a where pkg-config says -lvok, which would take the
        # shared library: what else it names is what a static link needs.
        flags = ["-l:libvok.a" if flag == "-lvok" else flag
                 for flag in self.pkg_config("--cflags", "--static", "--libs")]
        program = self.build("example-static", *flags)
        self.assertNotIn("libvok.so.0", needed(program))
        self.check_round_trips(program)

    def test_library_says_of_statuses_and_its_version_what_the_documents_do(self):
        source = os.path.join(self.dir, "statuses.c")
        with open(source, "w") as f:
            f.write(STATUS_PROGRAM)
        program = self.build("statuses", *self.pkg_config("--cflags", "--libs"), source=source)
        *lines, version = run([program], env=self.env).decode().split("\n")[:-1]
        said = {int(status): (name, message) for status, name, message in
                (line.split("\t") for line in lines)}
        documented = {value: (name, message) for name, (value, message) in
                      documented_statuses().items()}
        for status in range(-10, 11):
            with self.subTest(status=status):
                self.assertEqual(said[status], documented.get(
                    status, ("VOK_UNKNOWN_STATUS", "Unknown status")))
        number = sum(int(part) * scale for part, scale in
                     zip((RELEASE.split(".") + ["0", "0"])[:3], (10000, 100, 1)))
        self.assertEqual(version, "%d\t%s" % (number, VERSION))

    def test_cmake_package_gives_both_libraries(self):
        out = os.path.join(self.dir, "consumer")
        flags = " ".join(FLAGS)
        run([CMAKE, "-S", os.path.join(SOURCE, "tests", "package", "consumer"), "-B", out,
             "-DCMAKE_PREFIX_PATH=" + self.stage + self.PREFIX, "-DVOK_EXAMPLE=" + EXAMPLE,
             "-DVOK_RELEASE=" + RELEASE, "-DCMAKE_C_COMPILER=" + CC,
             "-DCMAKE_C_FLAGS=" + flags, "-DCMAKE_CXX_FLAGS=" + flags,
             "-DCMAKE_EXE_LINKER_FLAGS=" + flags])
        run([CMAKE, "--build", out])
        shared, static = (os.path.join(out, "example_" + kind) for kind in ("shared", "static"))
        self.assertIn("libvok.so.0", needed(shared))
        self.assertNotIn("libvok.so.0", needed(static))
        for program in shared, static:
            self.check_round_trips(program)


class Documents(unittest.TestCase):
    def test_man_page_renders_without_warnings(self):
        self.assertEqual(warnings(GROFF, MAN_PAGE), (0, ""))

    def test_man_page_lists_every_call_and_status(self):
        text = rendered(GROFF, MAN_PAGE)
        synopsis = set(re.findall(r"\b(vok_\w+)\(", section(text, "SYNOPSIS")))
        self.assertEqual(synopsis, declared_calls())
        description = section(text, "DESCRIPTION")
        for call in declared_calls():
            self.assertIn(call + "()", description)
        documented = documented_statuses()
        self.assertEqual({name: value for name, (value, _) in documented.items()},
                         declared_statuses())
        self.assertNotIn(None, [message for _, message in documented.values()])

    def test_man_page_carries_the_version(self):
        title = read(MAN_PAGE).decode().split("\n.TH ", 1)[1].split("\n", 1)[0]
        self.assertIn('"libvok %s"' % VERSION, title)

    def test_man_page_example_is_the_tested_program(self):
        page = read(MAN_PAGE).decode()
        example = re.search(r"\n\.EX\n(.*?)\n\.EE\n", page, re.S).group(1)
        unescaped = re.sub(r"(?m)^\\&", "", example).replace("\\e", "\\")
        self.assertEqual(unescaped + "\n", read(EXAMPLE).decode())

    def test_readme_shows_the_tested_program_and_how_to_build_it(self):
        readme = read(os.path.join(SOURCE, "README.md")).decode()
        library = re.search(r"^## Library\n(.*?)(?=^## )", readme, re.M | re.S).group(1)
        blocks = re.findall(r"^```c\n(.*?)^```$", library, re.M | re.S)
        self.assertEqual(blocks, [read(EXAMPLE).decode()])
        self.assertIn("cc example.c $(pkg-config --cflags --libs vok)", library)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[9:], verbosity=2)
