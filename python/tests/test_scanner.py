"""Scanner over the real module: detections, library dates, arguments and
errors, finding the module, threads."""

import datetime
import mmap
import os
import re
import shutil
import sys
import threading
import time
import unittest

from support import (PACKAGE_ROOT, SAMPLE_FILES, SOURCE_ROOT, TemporaryFolder, build_library,
                     module_path, run_python)

import vorbask
from vorbask import Detection

SOURCE = r"""
build-time "2024-03-05T06:07:08Z";
signature 1 alpha exact-case = "ALPHA-7Q";
signature 2 beta exact-case = "BETA-7Q";
rule 1 first "First" reportable = alpha;
rule 2 probable "Probable" reportable = beta * 0.75;
rule 3 "Caf\xC3\xA9 \xFF" reportable = alpha and beta;
rule 4 reportable = beta;
"""
BOTH = b"...ALPHA-7Q...BETA-7Q..."
# In the module's order (ascending rule id); the invalid UTF-8 byte of rule
# 3's name shows as U+FFFD, rule 4 has no name.
BOTH_FOUND = [Detection("First", 1), Detection("Probable", 2), Detection("Caf\u00e9 \ufffd", 1),
              Detection("", 1)]
BUILD_TIME_UTC = datetime.datetime(2024, 3, 5, 6, 7, 8, tzinfo=datetime.timezone.utc)


class Scanning(TemporaryFolder, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.library = build_library(SOURCE, cls.folder)

    def setUp(self):
        self.scanner = vorbask.Scanner(self.library)
        self.addCleanup(self.scanner.close)

    def test_detections_in_module_order(self):
        cases = [
            (BOTH, BOTH_FOUND),
            (b"ALPHA-7Q", [Detection("First", 1)]),
            (b"alpha-7q beta-7q", []),  # exact case
            (b"x", []),
        ]
        for data, expected in cases:
            with self.subTest(data=data):
                self.assertEqual(self.scanner.scan_bytes(data), expected)
                path = self.folder / "data.bin"
                path.write_bytes(data)
                self.assertEqual(self.scanner.scan_file(path), expected)

    def test_detections_are_name_level_pairs(self):
        name, level = self.scanner.scan_bytes(b"ALPHA-7Q")[0]
        self.assertEqual((name, level), ("First", 1))

    def test_bytes_like_data(self):
        with open(self.folder / "mapped.bin", "w+b") as file:
            file.write(BOTH)
            file.flush()
            with mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as read_only, \
                    mmap.mmap(file.fileno(), 0) as writable:
                cases = {
                    "bytearray": bytearray(BOTH),
                    "memoryview of bytes": memoryview(BOTH),
                    "slice of a memoryview": memoryview(b"xx" + BOTH)[2:],
                    "read-only map": read_only,
                    "writable map": writable,
                    "array of 16-bit items": memoryview(bytearray(BOTH)).cast("H"),
                }
                for label, data in cases.items():
                    with self.subTest(label):
                        self.assertEqual(self.scanner.scan_bytes(data), BOTH_FOUND)

    def test_bad_data(self):
        cases = [
            (b"", ValueError),
            ("ALPHA-7Q", TypeError),
            (None, TypeError),
            (12, TypeError),
            (memoryview(b"ALPHA-7Q ALPHA-7Q")[::2], ValueError),  # not contiguous
        ]
        for data, error in cases:
            with self.subTest(data=data):
                with self.assertRaises(error):
                    self.scanner.scan_bytes(data)

    def test_files_not_scanned(self):
        empty = self.folder / "empty"
        empty.write_bytes(b"")
        with self.assertRaises(vorbask.FileSkippedError) as caught:
            self.scanner.scan_file(empty)
        self.assertEqual((caught.exception.reason, caught.exception.size), ("empty file", 0))
        self.assertIsInstance(caught.exception, ValueError)
        with self.assertRaises(FileNotFoundError):
            self.scanner.scan_file(self.folder / "missing")
        with self.assertRaises(IsADirectoryError):
            self.scanner.scan_file(self.folder)
        with self.assertRaises(TypeError):
            self.scanner.scan_file(3)

    @unittest.skipIf(sys.platform == "win32", "a named pipe of POSIX")
    def test_pipe_is_read_whole(self):
        # The writer may come before or after the scan opens the pipe: the
        # scan waits for it either way.
        for writer_first in (True, False):
            with self.subTest(writer_first=writer_first):
                pipe = self.folder / f"pipe-{writer_first}"
                os.mkfifo(pipe)
                writer = threading.Thread(target=lambda: (
                    writer_first or time.sleep(0.2), pipe.write_bytes(BOTH)))
                writer.start()
                if writer_first:
                    time.sleep(0.2)
                try:
                    self.assertEqual(self.scanner.scan_file(pipe), BOTH_FOUND)
                finally:
                    writer.join(timeout=30)
                    if writer.is_alive():  # left waiting for a reader: let it go
                        os.close(os.open(pipe, os.O_RDONLY | os.O_NONBLOCK))
                        writer.join()

    def test_pipe_left_by_its_writer_is_read(self):
        # The writer wrote and went while another reader held the pipe open:
        # its bytes are in the pipe and no writer will come again.
        pipe = self.folder / "pipe-left"
        os.mkfifo(pipe)
        holder = os.open(pipe, os.O_RDONLY | os.O_NONBLOCK)
        try:
            writer = os.open(pipe, os.O_WRONLY)
            os.write(writer, BOTH)
            os.close(writer)
            found = []
            scan = threading.Thread(target=lambda: found.append(self.scanner.scan_file(pipe)))
            scan.start()
            scan.join(timeout=30)
            if scan.is_alive():  # waiting for a writer: give it one, and fail
                os.close(os.open(pipe, os.O_WRONLY))
                scan.join()
                self.fail("the scan waited for a writer that had gone")
            self.assertEqual(found, [BOTH_FOUND])
        finally:
            os.close(holder)

    def test_file_names_in_any_form(self):
        data = self.folder / "d\u00e9j\u00e0 vu.bin"
        data.write_bytes(BOTH)
        for path in (data, str(data), os.fsencode(data)):
            with self.subTest(path=path):
                self.assertEqual(self.scanner.scan_file(path), BOTH_FOUND)

    def test_library_date_is_local_time(self):
        expected = BUILD_TIME_UTC.astimezone().replace(tzinfo=None)
        self.assertEqual(self.scanner.library_date, expected)

    def test_closed_scanner(self):
        with vorbask.Scanner(self.library) as scanner:
            self.assertEqual(scanner.scan_bytes(b"ALPHA-7Q"), [Detection("First", 1)])
        self.assertTrue(scanner.closed)
        for call in (lambda: scanner.scan_bytes(b"x"), lambda: scanner.scan_file(self.library),
                     lambda: scanner.library_date):
            with self.assertRaisesRegex(ValueError, "closed"):
                call()
        scanner.close()  # twice is harmless

    def test_one_scanner_per_thread(self):
        data = BOTH * 20000
        results = []

        def work():
            with vorbask.Scanner(self.library) as scanner:
                results.append([scanner.scan_bytes(data) for _ in range(5)])

        threads = [threading.Thread(target=work) for _ in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(results, [[BOTH_FOUND] * 5] * 4)

    def test_a_scanner_in_use_refuses_another_thread(self):
        # The lock that a scan holds while it runs, taken as another
        # thread's scan would.
        self.scanner._busy.acquire()
        try:
            with self.assertRaisesRegex(RuntimeError, "each thread its own Scanner"):
                self.scanner.scan_bytes(BOTH)
        finally:
            self.scanner._busy.release()
        self.assertEqual(self.scanner.scan_bytes(BOTH), BOTH_FOUND)


class LibraryPaths(TemporaryFolder, unittest.TestCase):
    """The library path reaches the module intact, and a failure says why."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.library = build_library(SOURCE, cls.folder)

    def test_path_forms(self):
        unicode_name = self.folder / "\u0431\u0438\u0431\u043b\u0438\u043e\u0442\u0435\u043a\u0430 \u00e9.vlb"
        shutil.copy(self.library, unicode_name)
        cases = [self.library, str(self.library), unicode_name, str(unicode_name)]
        if sys.platform != "win32":
            raw = os.fsencode(self.folder) + b"/not-utf8-\xff.vlb"
            shutil.copy(self.library, raw)
            cases += [raw, os.fsdecode(raw)]
        for path in cases:
            with self.subTest(path=path):
                with vorbask.Scanner(path) as scanner:
                    self.assertEqual(scanner.scan_bytes(b"ALPHA-7Q"), [Detection("First", 1)])

    def test_bad_arguments(self):
        cases = [(3, TypeError), ("", ValueError), (b"", ValueError), ("a\0b", ValueError)]
        for library, error in cases:
            with self.subTest(library=library):
                with self.assertRaises(error):
                    vorbask.Scanner(library)

    def test_missing_library(self):
        missing = self.folder / "missing.vlb"
        with self.assertRaises(vorbask.LibraryNotFoundError) as caught:
            vorbask.Scanner(missing)
        self.assertIsInstance(caught.exception, FileNotFoundError)
        self.assertIn(str(missing), str(caught.exception))

    def test_refused_library(self):
        damaged = self.folder / "damaged.vlb"
        damaged.write_bytes(self.library.read_bytes()[:-1])
        for path in (damaged, SAMPLE_FILES / "readme.txt"):
            with self.subTest(path=path):
                with self.assertRaises(vorbask.LibraryRefusedError) as caught:
                    vorbask.Scanner(path)
                self.assertIn(str(path), str(caught.exception))
                self.assertIn("vorbask check", str(caught.exception))

    def test_unreadable_library(self):
        with self.assertRaisesRegex(vorbask.LibraryError, "cannot read it") as caught:
            vorbask.Scanner(self.folder)
        self.assertNotIsInstance(caught.exception, vorbask.LibraryRefusedError)

    def test_default_library_beside_the_module(self):
        with vorbask.Scanner() as scanner:
            self.assertEqual(scanner.scan_file(SAMPLE_FILES / "vorbask-test-file.txt"),
                             [Detection("Vorbask.Test.File", 1)])


class FindingTheModule(TemporaryFolder, unittest.TestCase):
    """Each case runs in a fresh interpreter, which loads the module anew."""

    VARIABLES = ("VORBASK_MODULE", "VORBASK_LIBRARY")

    def environment(self, **changes):
        environment = {k: v for k, v in os.environ.items() if k not in self.VARIABLES}
        environment.update(changes)
        return environment

    def copy_module(self, folder):
        folder.mkdir(parents=True)
        copy = folder / module_path().name
        shutil.copy(module_path(), copy)
        return copy

    def load_in_child(self, **variables):
        """The module path that a child loads, and the warnings it gave."""
        code = ("import warnings, vorbask\n"
                "with warnings.catch_warnings(record=True) as caught:\n"
                "    warnings.simplefilter('always')\n"
                "    print(vorbask._module.load().path)\n"
                "for w in caught:\n    print(w.category.__name__, w.message)\n")
        path, *warned = run_python(code, self.environment(**variables)).splitlines()
        return path, warned

    def test_named_by_the_environment(self):
        copy = self.copy_module(self.folder / "named")
        other = self.copy_module(self.folder / "other")
        cases = [
            ({"VORBASK_MODULE": str(copy)}, copy, []),
            # The former name still works, and says what to use instead.
            ({"VORBASK_LIBRARY": str(copy)}, copy,
             ["FutureWarning VORBASK_LIBRARY is deprecated: name the vorbask module's file in "
              "VORBASK_MODULE instead"]),
            ({"VORBASK_MODULE": str(copy), "VORBASK_LIBRARY": str(other)}, copy,
             ["FutureWarning VORBASK_LIBRARY is ignored: VORBASK_MODULE is set and names the "
              "vorbask module"]),
        ]
        for variables, expected, warnings in cases:
            with self.subTest(variables=sorted(variables)):
                self.assertEqual(self.load_in_child(**variables),
                                 (str(expected.resolve()), warnings))

    def test_default_library_missing_beside_the_module(self):
        copy = self.copy_module(self.folder / "alone")
        code = ("import vorbask\n"
                "try:\n    vorbask.Scanner()\n"
                "except vorbask.LibraryNotFoundError as e:\n    print(e.path)\n")
        output = run_python(code, self.environment(VORBASK_MODULE=str(copy)))
        self.assertEqual(output.strip(), str(copy.resolve().parent / "qzdata.vlb"))

    def test_beside_the_package(self):
        package = self.folder / "site" / "vorbask"
        shutil.copytree(PACKAGE_ROOT / "vorbask", package,
                        ignore=shutil.ignore_patterns("__pycache__"))
        module = package / vorbask._module.FILE_NAMES[0]
        shutil.copy(module_path(), module)
        environment = self.environment(PYTHONPATH=str(package.parent))
        output = run_python("import vorbask; print(vorbask._module.load().path)", environment,
                            cwd=self.folder)
        self.assertEqual(output.strip(), str(module.resolve()))

    @unittest.skipIf(sys.platform == "win32", "the loader's search path of POSIX")
    def test_system_loader(self):
        environment = self.environment(LD_LIBRARY_PATH=str(module_path().parent))
        output = run_python("import vorbask; print(vorbask._module.load().path)", environment)
        self.assertEqual(output.strip(), str(module_path()))

    def test_module_not_loaded(self):
        """What the error says for a file that is not the module."""
        library = build_library(SOURCE, self.folder, "named-as-module.vlb")
        source = self.folder / "rules.vrs"
        source.write_text(SOURCE)
        missing = self.folder / "no-module.so"
        cases = [
            (missing, "VORBASK_MODULE", [str(missing)]),
            (library, "VORBASK_MODULE",
             ["this is a signature library, not the module: VORBASK_MODULE names the module's "
              "file", "vorbask.Scanner(path)"]),
            (library, "VORBASK_LIBRARY", ["this is a signature library, not the module"]),
            (source, "VORBASK_MODULE",
             ["this is not a shared library (", "VORBASK_MODULE names the vorbask module's file"]),
        ]
        code = ("import vorbask, warnings\n"
                "warnings.simplefilter('ignore')\n"
                "try:\n    vorbask.Scanner()\n"
                "except vorbask.ModuleLoadError as e:\n    print(e)\n")
        for path, variable, expected in cases:
            with self.subTest(path=path.name, variable=variable):
                output = run_python(code, self.environment(**{variable: str(path)}))
                self.assertIn(f"{path} ({variable})", output)
                self.assertIn("name its file in the environment variable VORBASK_MODULE", output)
                for text in expected:
                    self.assertIn(text, output)


class Version(unittest.TestCase):
    def test_version_is_the_headers(self):
        header = (SOURCE_ROOT / "include" / "vorbask.h").read_text()
        parts = [re.search(rf"#define VORBASK_VERSION_{p} +(\d+)", header).group(1)
                 for p in ("MAJOR", "MINOR", "PATCH")]
        self.assertEqual(vorbask.__version__, ".".join(parts))


if __name__ == "__main__":
    unittest.main()
