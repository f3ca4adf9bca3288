"""`cmake --install` into a temporary prefix, then hosts built against it:
a CMake project through find_package(vorbask), the same C source through
pkg-config, and the installed tool. Each runs against the installed default
library, which must lie beside the installed module."""

import json
import os
import pathlib
import tempfile
import unittest

from package_support import (BUILD_DIR, C_COMPILER, CMAKE, CONSUMER, SAMPLE_DETECTION,
                             SAMPLE_FILE, SOURCE_DIR, files_in, header_version, multiarch_libdir,
                             run, scanner_version)


class InstalledPrefix(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="vorbask-install-")
        cls.prefix = pathlib.Path(cls.scratch.name) / "prefix"
        run([CMAKE, "--install", BUILD_DIR, "--prefix", cls.prefix])
        cls.lib = cls.prefix / multiarch_libdir()

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def work_dir(self, name):
        path = pathlib.Path(self.scratch.name) / name
        path.mkdir()
        return path

    def assertConsumerOutput(self, output, package_version):
        version = header_version()
        self.assertEqual(output.splitlines()[:2], [f"header {version}", f"package {package_version}"])
        self.assertRegex(output, r"\nlibrary \d{4}-\d\d-\d\d\n")
        self.assertIn(f"{SAMPLE_FILE}: {SAMPLE_DETECTION}", output)

    def test_layout(self):
        self.assertEqual(files_in(self.prefix / "include"), ["vorbask.h", "vorbask_scanner.h"])
        lib = self.lib
        version = header_version()
        major = version.split(".")[0]
        scanner = scanner_version()
        scanner_major = scanner.split(".")[0]
        self.assertEqual(files_in(lib), sorted([
            "libvorbask.so", f"libvorbask.so.{major}", f"libvorbask.so.{version}", "qzdata.vlb",
            "libvorbask-scanner.so", f"libvorbask-scanner.so.{scanner_major}",
            f"libvorbask-scanner.so.{scanner}"]))
        for name, major_version, full_version in (("libvorbask", major, version),
                                                  ("libvorbask-scanner", scanner_major, scanner)):
            self.assertEqual(os.readlink(lib / f"{name}.so.{major_version}"),
                             f"{name}.so.{full_version}")
            self.assertIn(f"(SONAME)             Library soname: [{name}.so.{major_version}]",
                          run(["readelf", "-d", lib / f"{name}.so.{full_version}"]))
        self.assertEqual(files_in(self.prefix / "bin"), ["vorbask"])
        # The Python package is the Debian package's; pip installs it elsewhere.
        self.assertFalse((self.prefix / "lib" / "python3").exists())
        # Nothing that the installed files name may point back into the build.
        for text_file in [*(lib / "pkgconfig").iterdir(), *(lib / "cmake" / "vorbask").iterdir()]:
            self.assertNotIn(str(BUILD_DIR), text_file.read_text(), text_file)
            self.assertNotIn(str(SOURCE_DIR), text_file.read_text(), text_file)

    def assertScannerConsumerOutput(self, program, environment=None):
        """The scanner host's records: the sample named, and the sample again
        as its standard input."""
        with open(SAMPLE_FILE, "rb") as sample:
            output = run([program, SAMPLE_FILE], env=environment, stdin=sample)
        lines = output.splitlines()
        self.assertEqual(lines[0], f"scanner {scanner_version()}")
        records = [json.loads(line) for line in lines[1:]]
        self.assertEqual([(r["path"], r["status"]) for r in records],
                         [(str(SAMPLE_FILE), "detected"), ("stdin", "detected")])
        self.assertEqual(records[0]["detections"], records[1]["detections"])

    def test_cmake_package(self):
        build = self.work_dir("cmake-consumer")
        run([CMAKE, "-S", CONSUMER, "-B", build, f"-DCMAKE_PREFIX_PATH={self.prefix}",
             f"-DCMAKE_C_COMPILER={C_COMPILER}"])
        run([CMAKE, "--build", build])
        output = run([build / "consumer", SAMPLE_FILE])
        self.assertConsumerOutput(output, header_version())
        self.assertScannerConsumerOutput(build / "scanner_consumer")

    def test_cmake_package_refuses_another_major_version(self):
        build = self.work_dir("cmake-next-major")
        # A language, so that CMake knows the architecture's library folder.
        (build / "CMakeLists.txt").write_text(
            "cmake_minimum_required(VERSION 3.16)\nproject(next LANGUAGES C)\n"
            f"find_package(vorbask {int(header_version().split('.')[0]) + 1} REQUIRED)\n")
        with self.assertRaisesRegex(AssertionError, "considered but not accepted"):
            run([CMAKE, "-S", build, "-B", build / "build", f"-DCMAKE_PREFIX_PATH={self.prefix}"])

    def test_pkg_config(self):
        build = self.work_dir("pkg-config-consumer")
        environment = dict(os.environ, PKG_CONFIG_PATH=str(self.lib / "pkgconfig"))
        flags = run(["pkg-config", "--cflags", "--libs", "vorbask"], env=environment).split()
        package_version = run(["pkg-config", "--modversion", "vorbask"], env=environment).strip()
        program = build / "consumer"
        run([C_COMPILER, CONSUMER / "consumer.c", f'-DPACKAGE_VERSION="{package_version}"',
             *flags, "-o", program])
        # pkg-config gives no run-time search path: the loader is told.
        environment["LD_LIBRARY_PATH"] = str(self.lib)
        output = run([program, SAMPLE_FILE], env=environment)
        self.assertConsumerOutput(output, header_version())

    def test_pkg_config_scanner(self):
        build = self.work_dir("pkg-config-scanner-consumer")
        environment = dict(os.environ, PKG_CONFIG_PATH=str(self.lib / "pkgconfig"))
        flags = run(["pkg-config", "--cflags", "--libs", "vorbask-scanner"],
                    env=environment).split()
        self.assertEqual(run(["pkg-config", "--modversion", "vorbask-scanner"],
                             env=environment).strip(), scanner_version())
        program = build / "scanner_consumer"
        run([C_COMPILER, CONSUMER / "scanner_consumer.c", *flags, "-o", program])
        environment["LD_LIBRARY_PATH"] = str(self.lib)
        self.assertScannerConsumerOutput(program, environment)

    def test_installed_tool(self):
        tool = self.prefix / "bin" / "vorbask"
        self.assertEqual(run([tool, "--version"]), f"vorbask {header_version()}\n")
        # The module found through the tool's own search path, the default
        # library beside the module; 1: something found.
        output = run([tool, "scan", "--no-summary", SAMPLE_FILE], statuses=(1,),
                     env=dict(os.environ, LD_LIBRARY_PATH=""))
        self.assertEqual(output, f"{SAMPLE_FILE}: {SAMPLE_DETECTION}\n")


if __name__ == "__main__":
    unittest.main()
