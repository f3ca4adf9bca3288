"""The Windows zip: made by cpack from a mingw-w64 build and unpacked; its
files checked, the shipped DLL's export table checked again after packaging,
and the consumer host built against the unpacked folder with the build's own
compiler. Where the build can run Windows programs (VORBASK_EMULATOR), the
host runs against the zipped module and default library."""

import os
import pathlib
import shutil
import struct
import tempfile
import unittest
import zipfile

from package_support import (CMAKE, SAMPLE_DETECTION, SAMPLE_FILE, SOURCE_DIR, files_in,
                             header_version, make_package, run)

C_COMPILER = os.environ["VORBASK_C_COMPILER"]
POINTER_SIZE = int(os.environ["VORBASK_POINTER_SIZE"])
OBJDUMP = os.environ.get("VORBASK_OBJDUMP", "")
EMULATOR = os.environ.get("VORBASK_EMULATOR", "")
CONSUMER = pathlib.Path(__file__).parent / "consumer" / "consumer.c"

# IMAGE_FILE_HEADER.Machine of a 32-bit and a 64-bit DLL.
MACHINE = {4: 0x14C, 8: 0x8664}


def pe_machine(path):
    data = path.read_bytes()
    header = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[header:header + 4] == b"PE\0\0", path
    return struct.unpack_from("<H", data, header + 4)[0]


class WindowsZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="vorbask-zip-")
        scratch = pathlib.Path(cls.scratch.name)
        cls.zip = make_package("ZIP", ".zip", scratch / "out")
        with zipfile.ZipFile(cls.zip) as archive:
            archive.extractall(scratch / "unpacked")
        cls.top = scratch / "unpacked" / cls.zip.stem

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_files(self):
        system = {4: "win32", 8: "win64"}[POINTER_SIZE]
        self.assertEqual(self.zip.name, f"vorbask-{header_version()}-{system}.zip")
        self.assertEqual(files_in(self.top), ["README.txt"])
        self.assertEqual(files_in(self.top / "bin"),
                         ["qzdata.vlb", "vorbask-scanner.dll", "vorbask.dll", "vorbask.exe"])
        self.assertEqual(files_in(self.top / "include"), ["vorbask.h", "vorbask_scanner.h"])
        self.assertEqual(files_in(self.top / "lib"),
                         ["libvorbask-scanner.dll.a", "libvorbask.dll.a", "vorbask.def"])
        self.assertTrue({"vorbaskConfig.cmake", "vorbaskConfigVersion.cmake", "vorbaskTargets.cmake"}
                        <= set(files_in(self.top / "lib" / "cmake" / "vorbask")))
        self.assertIn("prefix=${pcfiledir}/../..\n",
                      (self.top / "lib" / "pkgconfig" / "vorbask.pc").read_text())
        for binary in ("vorbask.dll", "vorbask.exe"):
            self.assertEqual(pe_machine(self.top / "bin" / binary), MACHINE[POINTER_SIZE], binary)

    @unittest.skipUnless(POINTER_SIZE == 4 and OBJDUMP, "the export table of the shipped 32-bit DLL")
    def test_zipped_dll_exports(self):
        run([CMAKE, f"-DOBJDUMP={OBJDUMP}", f"-DDLL={self.top / 'bin' / 'vorbask.dll'}",
             "-P", SOURCE_DIR / "tests" / "check_dll_tables.cmake"])

    def test_host_builds_against_the_folder(self):
        # Linking proves that the import library resolves the header's
        # declarations (in the 32-bit DLL: __stdcall names to plain exports).
        program = self.top / "bin" / "consumer.exe"
        run([C_COMPILER, CONSUMER, f'-DPACKAGE_VERSION="{header_version()}"',
             "-I", self.top / "include", "-L", self.top / "lib", "-lvorbask", "-o", program])
        if not EMULATOR:
            return
        sample = self.top / "sample.txt"
        shutil.copy(SAMPLE_FILE, sample)
        output = run([*EMULATOR.split(), program, sample.name], cwd=self.top)
        self.assertIn(f"sample.txt: {SAMPLE_DETECTION}", output)


if __name__ == "__main__":
    unittest.main()
