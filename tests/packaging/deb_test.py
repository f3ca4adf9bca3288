"""The Debian package: made by cpack from the build, unpacked into a
temporary root, its files, control data and dependencies checked, the
unpacked tool run, and lintian asked for errors."""

import os
import pathlib
import subprocess
import tempfile
import unittest

from package_support import (SAMPLE_DETECTION, SAMPLE_FILE, SOURCE_DIR, files_in,
                             header_version, make_package, run)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="vorbask-deb-")
        scratch = pathlib.Path(cls.scratch.name)
        cls.deb = make_package("DEB", scratch / "out")
        cls.root = scratch / "root"
        run(["dpkg-deb", "-x", cls.deb, cls.root])
        cls.control = scratch / "control"
        run(["dpkg-deb", "-e", cls.deb, cls.control])
        cls.fields = dict(line.split(": ", 1) for line in
                          run(["dpkg-deb", "-f", cls.deb]).splitlines() if ": " in line)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_control_fields(self):
        version = header_version()
        architecture = run(["dpkg", "--print-architecture"]).strip()
        self.assertEqual(self.fields["Package"], "vorbask")
        self.assertEqual(self.fields["Version"], version)
        self.assertEqual(self.deb.name, f"vorbask_{version}_{architecture}.deb")
        self.assertEqual(self.fields["Architecture"], architecture)
        # The C and C++ runtimes that the module and the tool link, as
        # dpkg-shlibdeps found them; each names a package this system has.
        depends = [d.strip() for d in self.fields["Depends"].split(",")]
        names = [d.split()[0] for d in depends]
        for runtime in ("libc6", "libstdc++6"):
            self.assertIn(runtime, names)
        for name in names:
            run(["dpkg-query", "-W", name])

    def test_library_registration(self):
        major = header_version().split(".")[0]
        # Packages that link the module depend on this one, at this version.
        self.assertEqual((self.control / "shlibs").read_text().strip(),
                         f"libvorbask {major} vorbask (>= {header_version()})")
        self.assertIn("activate-noawait ldconfig", (self.control / "triggers").read_text())

    def test_files(self):
        usr = self.root / "usr"
        self.assertEqual(sorted(p.name for p in self.root.iterdir()), ["usr"])
        version = header_version()
        major = version.split(".")[0]
        self.assertEqual(files_in(usr / "bin"), ["vorbask"])
        self.assertEqual(files_in(usr / "include"), ["vorbask.h"])
        self.assertEqual(files_in(usr / "lib"), sorted(["libvorbask.so", f"libvorbask.so.{major}",
                                                       f"libvorbask.so.{version}", "qzdata.vlb"]))
        self.assertEqual(files_in(usr / "lib" / "pkgconfig"), ["vorbask.pc"])
        self.assertIn("prefix=/usr\n", (usr / "lib" / "pkgconfig" / "vorbask.pc").read_text())
        self.assertTrue({"vorbaskConfig.cmake", "vorbaskConfigVersion.cmake", "vorbaskTargets.cmake"}
                        <= set(files_in(usr / "lib" / "cmake" / "vorbask")))
        docs = files_in(usr / "share" / "doc" / "vorbask")
        self.assertTrue({"copyright", "changelog.gz", "README.md"} <= set(docs), docs)
        for page in (SOURCE_DIR / "docs" / "man").glob("*.[1-9]"):
            self.assertTrue((usr / "share" / "man" / f"man{page.suffix[1:]}" / f"{page.name}.gz")
                            .is_file(), page.name)

    def test_unpacked_tool_scans_with_packaged_default_library(self):
        tool = self.root / "usr" / "bin" / "vorbask"
        self.assertEqual(run([tool, "--version"]), f"vorbask {header_version()}\n")
        environment = dict(os.environ, LD_LIBRARY_PATH="")
        output = run([tool, "scan", "--no-summary", SAMPLE_FILE], statuses=(1,), env=environment)
        # The tool's search path is relative to it: it loaded the packaged
        # module, which found the packaged default library beside itself.
        self.assertEqual(output, f"{SAMPLE_FILE}: {SAMPLE_DETECTION}\n")

    def test_lintian_reports_no_error(self):
        done = subprocess.run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", self.deb],
                              capture_output=True, text=True)
        errors = [line for line in done.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], done.stdout)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
