"""The Debian packages: made by cpack from the build and unpacked by dpkg
into a temporary root with a package database of its own (without their
dependencies from the system, and without running their maintainer scripts);
their files, control data and dependencies checked, the unpacked tool, a host
built against the development package and the Python package run, and
lintian asked for errors and warnings."""

import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

from package_support import (CONSUMER, C_COMPILER, CMAKE, SAMPLE_DETECTION, SAMPLE_FILE,
                             SOURCE_DIR, header_version, make_packages, multiarch_libdir, run,
                             scanner_version)

VERSION = header_version()
MAJOR = VERSION.split(".")[0]
MODULE = f"libvorbask{MAJOR}"
SCANNER_VERSION = scanner_version()
SCANNER_MAJOR = SCANNER_VERSION.split(".")[0]
SCANNER = f"libvorbask-scanner{SCANNER_MAJOR}"
DEV = "libvorbask-dev"
TOOL = "vorbask"
PYTHON = "python3-vorbask"
LIBDIR = multiarch_libdir()
PYTHON_DIR = "usr/lib/python3/dist-packages"


def unpack(debs, root):
    """Unpacks DEBS into ROOT with dpkg, which refuses a file that two of them
    hold; ROOT gets a package database of its own."""
    admin = root / "var" / "lib" / "dpkg"
    for folder in ("info", "updates", "triggers"):
        (admin / folder).mkdir(parents=True)
    (admin / "status").touch()
    run(["dpkg", f"--root={root}", "--force-not-root", "--force-depends", "--log=/dev/null",
         "--unpack", *debs])


def package_files(root, package):
    """The files and links that dpkg lists for PACKAGE under ROOT, as paths
    relative to it."""
    listed = run(["dpkg", f"--root={root}", "--listfiles", package]).splitlines()
    return {path.lstrip("/") for path in listed
            if path != "/." and (not (root / path.lstrip("/")).is_dir()
                                 or (root / path.lstrip("/")).is_symlink())}


class DebianPackages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="vorbask-deb-")
        scratch = pathlib.Path(cls.scratch.name)
        cls.debs = {}
        for deb in make_packages("External", ".deb", scratch / "out"):
            cls.debs[run(["dpkg-deb", "-f", deb, "Package"]).strip()] = deb
        cls.root = scratch / "root"
        unpack(cls.debs.values(), cls.root)
        cls.fields, cls.control, cls.files = {}, {}, {}
        for package, deb in cls.debs.items():
            cls.fields[package] = dict(line.split(": ", 1) for line in
                                       run(["dpkg-deb", "-f", deb]).splitlines() if ": " in line)
            cls.control[package] = scratch / "control" / package
            cls.control[package].parent.mkdir(exist_ok=True)
            run(["dpkg-deb", "-e", deb, cls.control[package]])
            cls.files[package] = package_files(cls.root, package)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def depends(self, package):
        """The package's dependencies: {name: version condition or ""}."""
        names = {}
        for depend in self.fields[package].get("Depends", "").split(","):
            name, _, condition = depend.strip().partition(" ")
            names[name] = condition
        return names

    def test_packages_and_control_fields(self):
        architecture = run(["dpkg", "--print-architecture"]).strip()
        expected = {  # package: Architecture, Multi-Arch, Section
            MODULE: (architecture, "same", "libs"),
            SCANNER: (architecture, "same", "libs"),
            DEV: (architecture, "same", "libdevel"),
            TOOL: (architecture, "foreign", "utils"),
            PYTHON: ("all", None, "python"),
        }
        self.assertEqual(sorted(self.debs), sorted(expected))
        for package, (arch, multi_arch, section) in expected.items():
            with self.subTest(package):
                fields = self.fields[package]
                self.assertEqual(self.debs[package].name, f"{package}_{VERSION}_{arch}.deb")
                self.assertEqual(fields["Version"], VERSION)
                self.assertEqual(fields["Architecture"], arch)
                self.assertEqual(fields.get("Multi-Arch"), multi_arch)
                self.assertEqual(fields["Section"], section)
                self.assertEqual(fields.get("Source", package), "vorbask")
                self.assertGreater(int(fields["Installed-Size"]), 0)

    def test_dependencies(self):
        at_least = f"(>= {VERSION})"
        expected = {  # package: dependencies that must be there, with their condition
            MODULE: {"libc6": None, "libstdc++6": None},
            SCANNER: {MODULE: at_least, "libc6": None, "libarchive13": None},
            DEV: {MODULE: f"(= {VERSION})", SCANNER: f"(= {VERSION})"},
            TOOL: {MODULE: at_least, "libc6": None, "libarchive13": None},
            PYTHON: {MODULE: at_least, SCANNER: at_least, "python3": None},
        }
        ours = set(self.debs)
        for package, wanted in expected.items():
            with self.subTest(package):
                depends = self.depends(package)
                for name, condition in wanted.items():
                    self.assertIn(name, depends)
                    if condition:
                        self.assertEqual(depends[name], condition)
                # Each of the others names a package this system has.
                for name in set(depends) - ours:
                    run(["dpkg-query", "-W", name])

    def test_files_of_each_package(self):
        python_sources = {f"{PYTHON_DIR}/vorbask/{p.name}"
                          for p in (SOURCE_DIR / "python" / "vorbask").glob("*.py")}
        man_pages = {f"usr/share/man/man{p.suffix[1:]}/{p.name}.gz"
                     for p in (SOURCE_DIR / "docs" / "man").glob("*.[1-9]")}
        expected = {  # package: its files outside its documents folder
            MODULE: {f"usr/{LIBDIR}/libvorbask.so.{MAJOR}", f"usr/{LIBDIR}/libvorbask.so.{VERSION}",
                     f"usr/{LIBDIR}/qzdata.vlb"},
            SCANNER: {f"usr/{LIBDIR}/libvorbask-scanner.so.{SCANNER_MAJOR}",
                      f"usr/{LIBDIR}/libvorbask-scanner.so.{SCANNER_VERSION}"},
            DEV: {"usr/include/vorbask.h", "usr/include/vorbask_scanner.h",
                  f"usr/{LIBDIR}/libvorbask.so", f"usr/{LIBDIR}/libvorbask-scanner.so",
                  f"usr/{LIBDIR}/pkgconfig/vorbask.pc", f"usr/{LIBDIR}/pkgconfig/vorbask-scanner.pc",
                  *(f"usr/{LIBDIR}/cmake/vorbask/{name}" for name in (
                      "vorbaskConfig.cmake", "vorbaskConfigVersion.cmake",
                      "vorbaskTargets.cmake", "vorbaskTargets-CONFIG.cmake"))},
            TOOL: {"usr/bin/vorbask", *man_pages,
                   "usr/lib/systemd/system/vorbask.service", "usr/lib/systemd/system/vorbask.socket"},
            PYTHON: {*python_sources, f"{PYTHON_DIR}/vorbask-{VERSION}.dist-info/METADATA"},
        }
        for package, files in expected.items():
            with self.subTest(package):
                doc = f"usr/share/doc/{package}/"
                # The build type names the CMake file of the imported target.
                found = {re.sub(r"vorbaskTargets-\w+\.cmake$", "vorbaskTargets-CONFIG.cmake", f)
                         for f in self.files[package] if not f.startswith(doc)}
                self.assertEqual(found, files)
                self.assertTrue({doc + "copyright", doc + "changelog.gz"} <= self.files[package])
        self.assertTrue({f"usr/share/doc/{TOOL}/{name}" for name in ("README.md", "scan.md")}
                        <= self.files[TOOL])

    def test_links_and_build_files_point_into_the_system(self):
        lib = self.root / "usr" / LIBDIR
        self.assertEqual(os.readlink(lib / f"libvorbask.so.{MAJOR}"), f"libvorbask.so.{VERSION}")
        self.assertEqual(os.readlink(lib / "libvorbask.so"), f"libvorbask.so.{MAJOR}")
        self.assertEqual(os.readlink(lib / f"libvorbask-scanner.so.{SCANNER_MAJOR}"),
                         f"libvorbask-scanner.so.{SCANNER_VERSION}")
        self.assertEqual(os.readlink(lib / "libvorbask-scanner.so"),
                         f"libvorbask-scanner.so.{SCANNER_MAJOR}")
        pc = (lib / "pkgconfig" / "vorbask.pc").read_text()
        self.assertIn("prefix=/usr\n", pc)
        self.assertIn(f"libdir=${{prefix}}/{LIBDIR}\n", pc)

    def test_library_registration(self):
        control = self.control[MODULE]
        # Packages that link the module depend on its package, at this version.
        self.assertEqual((control / "shlibs").read_text().strip(),
                         f"libvorbask {MAJOR} {MODULE} (>= {VERSION})")
        self.assertEqual((self.control[SCANNER] / "shlibs").read_text().strip(),
                         f"libvorbask-scanner {SCANNER_MAJOR} {SCANNER} (>= {VERSION})")
        # dpkg's trigger runs ldconfig; no maintainer script calls it.
        for library in (MODULE, SCANNER):
            self.assertEqual((self.control[library] / "triggers").read_text().strip(),
                             "activate-noawait ldconfig")
        for package, folder in self.control.items():
            with self.subTest(package):
                for script in ("preinst", "postinst", "prerm", "postrm"):
                    if (folder / script).exists():
                        self.assertNotIn("ldconfig", (folder / script).read_text())
                if package not in (MODULE, SCANNER):
                    self.assertFalse((folder / "triggers").exists())
                    self.assertFalse((folder / "shlibs").exists())

    def test_unpacked_tool_scans_with_packaged_default_library(self):
        tool = self.root / "usr" / "bin" / "vorbask"
        self.assertEqual(run([tool, "--version"]), f"vorbask {VERSION}\n")
        environment = dict(os.environ, LD_LIBRARY_PATH="")
        output = run([tool, "scan", "--no-summary", SAMPLE_FILE], statuses=(1,), env=environment)
        # The tool's search path is relative to it: it loaded the packaged
        # module, which found the packaged default library beside itself.
        self.assertEqual(output, f"{SAMPLE_FILE}: {SAMPLE_DETECTION}\n")

    def test_host_built_against_development_package(self):
        usr = self.root / "usr"
        run_environment = dict(os.environ, LD_LIBRARY_PATH=str(usr / LIBDIR))
        # pkg-config, told that the files lie under the unpacked root.
        pkg_config = dict(os.environ, PKG_CONFIG_SYSROOT_DIR=str(self.root),
                          PKG_CONFIG_LIBDIR=str(usr / LIBDIR / "pkgconfig"))
        flags = run(["pkg-config", "--cflags", "--libs", "vorbask"], env=pkg_config).split()
        program = pathlib.Path(self.scratch.name) / "pkg-config-host"
        run([C_COMPILER, CONSUMER / "consumer.c", f'-DPACKAGE_VERSION="{VERSION}"', *flags,
             "-o", program])
        # CMake, with the unpacked /usr as a prefix.
        build = pathlib.Path(self.scratch.name) / "cmake-host"
        run([CMAKE, "-S", CONSUMER, "-B", build, f"-DCMAKE_PREFIX_PATH={usr}",
             f"-DCMAKE_C_COMPILER={C_COMPILER}"])
        run([CMAKE, "--build", build])
        for host in (program, build / "consumer"):
            with self.subTest(host.name):
                output = run([host, SAMPLE_FILE], env=run_environment)
                self.assertEqual(output.splitlines()[:2], [f"header {VERSION}", f"package {VERSION}"])
                self.assertIn(f"{SAMPLE_FILE}: {SAMPLE_DETECTION}", output)

    def test_python_package_scans_with_packaged_module(self):
        environment = {name: value for name, value in os.environ.items()
                       if not name.startswith("VORBASK_")}
        environment.update(PYTHONPATH=str(self.root / PYTHON_DIR),
                           LD_LIBRARY_PATH=str(self.root / "usr" / LIBDIR))
        script = ("import importlib.metadata, sys, vorbask\n"
                  "print(importlib.metadata.version('vorbask'), vorbask.__version__)\n"
                  "with vorbask.Scanner() as scanner:\n"
                  "    for name, level in scanner.scan_file(sys.argv[1]):\n"
                  "        print(f'{name} (level {level})')\n")
        output = run([sys.executable, "-c", script, SAMPLE_FILE], env=environment)
        self.assertEqual(output, f"{VERSION} {VERSION}\n{SAMPLE_DETECTION}\n")

    def test_lintian_reports_nothing(self):
        done = subprocess.run(["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0",
                               *self.debs.values()], capture_output=True, text=True)
        reported = [line for line in done.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(reported, [], done.stdout)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_every_lintian_override_gives_its_reason(self):
        for overrides in (SOURCE_DIR / "packaging" / "debian").glob("*/lintian-overrides"):
            previous = ""
            for line in overrides.read_text().splitlines():
                if line.strip() and not line.startswith("#"):
                    self.assertTrue(previous.startswith("#"),
                                    f"{overrides}: no reason written above {line!r}")
                previous = line


if __name__ == "__main__":
    unittest.main()
