"""Scanning streams and archives from Python: RecordScanner.scan_stream
gives the record of `vorbask scan --json -` for the same bytes, however the
stream hands them over; Scanner finds detections inside archives and keeps
its (name, level) pairs."""

import io
import os
import threading
import unittest

from support import SAMPLE_FILES, TemporaryFolder, make_archive_folder, tool_records

import vorbask
from vorbask import Detection

SAMPLE = (SAMPLE_FILES / "vorbask-test-file.txt").read_bytes()
# The scanner library's read buffer: a stream longer than this is fed to the
# search a buffer at a time when archives are not looked inside.
READ_BUFFER = 32 << 20


class Dribble:
    """A stream that gives at most the next of sizes bytes per read, in turn:
    a signature is cut across reads."""

    def __init__(self, data, sizes=(1, 7, 4093, 65537)):
        self._data = io.BytesIO(data)
        self._sizes = sizes
        self._turn = 0

    def read(self, wanted):
        size = self._sizes[self._turn % len(self._sizes)]
        self._turn += 1
        return self._data.read(min(wanted, size))


class Failing:
    """Gives some bytes, then raises error."""

    def __init__(self, error):
        self._error = error
        self._given = False

    def read(self, wanted):
        if self._given:
            raise self._error
        self._given = True
        return b"x" * min(wanted, 100)


def piped(data, piece=4099):
    """The reading end of a pipe that a thread fills with data, piece by
    piece, and closes."""
    reading, writing = os.pipe()

    def write():
        with os.fdopen(writing, "wb") as pipe:
            for at in range(0, len(data), piece):
                pipe.write(data[at:at + piece])
                pipe.flush()

    threading.Thread(target=write, daemon=True).start()
    return os.fdopen(reading, "rb")


class Streams(TemporaryFolder, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.archives = make_archive_folder(cls.folder)

    def test_records_equal_standard_inputs(self):
        inputs = {path.name: path.read_bytes() for path in sorted(self.archives.iterdir())}
        inputs["cut sample"] = b"z" * 4090 + SAMPLE
        forms = {"BytesIO": io.BytesIO, "dribble": Dribble, "pipe": piped}
        for options, arguments in (((), {}), (("--no-archives",), {"archives": False})):
            with vorbask.RecordScanner(**arguments) as scanner:
                for name, data in inputs.items():
                    expected = tool_records(["-"], *options, stdin=data)
                    for form, make in forms.items():
                        with self.subTest(options=options, input=name, form=form):
                            stream = make(data)
                            try:
                                self.assertEqual([scanner.scan_stream(stream)], expected)
                            finally:
                                getattr(stream, "close", lambda: None)()

    def test_a_signature_across_the_read_buffers_seam(self):
        data = bytearray(READ_BUFFER + 4096)
        at = READ_BUFFER - 70  # the sample's first signature straddles the seam
        data[at:at + len(SAMPLE)] = SAMPLE
        data = bytes(data)
        expected = tool_records(["-"], "--no-archives", "--show-matches", stdin=data)
        self.assertEqual(expected[0]["status"], "detected")
        with vorbask.RecordScanner(archives=False, show_matches=True) as scanner:
            for stream in (Dribble(data, (1 << 20, 12345, 3)), io.BytesIO(data)):
                with self.subTest(stream=type(stream).__name__):
                    self.assertEqual([scanner.scan_stream(stream)], expected)

    def test_streams_that_cannot_be_read(self):
        with vorbask.RecordScanner() as scanner:
            record = scanner.scan_stream(Failing(ConnectionResetError("reset by peer")), "sock")
            self.assertEqual((record["path"], record["status"]), ("sock", "error"))
            self.assertIn("reset by peer", record["reason"])
            with self.assertRaises(TypeError):
                scanner.scan_stream(io.StringIO("text"))
            with self.assertRaises(TypeError):
                scanner.scan_stream(b"bytes are no stream")
        with vorbask.Scanner() as scanner:
            with self.assertRaises(ConnectionResetError):
                scanner.scan_stream(Failing(ConnectionResetError("reset by peer")))
            with self.assertRaises(vorbask.FileSkippedError):
                scanner.scan_stream(io.BytesIO(b""))


class ScannerInsideArchives(TemporaryFolder, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.archives = make_archive_folder(cls.folder)

    def test_members_detections_with_their_member(self):
        found = [Detection("Vorbask.Test.File", 1)]
        cases = [("sample.zip", "sample.txt"), ("sample.tar.gz", "inner/sample.txt"),
                 ("detected.txt", None)]
        with vorbask.Scanner() as scanner, vorbask.Scanner(archives=False) as stored:
            for name, member in cases:
                path = self.archives / name
                data = path.read_bytes()
                with self.subTest(name=name):
                    for detections in (scanner.scan_file(path), scanner.scan_bytes(data),
                                       scanner.scan_stream(io.BytesIO(data))):
                        self.assertEqual(detections, found)
                        self.assertEqual([d.member for d in detections], [member])
                        (detection_name, level), = detections
                        self.assertEqual((detection_name, level), ("Vorbask.Test.File", 1))
                    # As stored, compressed members are not seen.
                    expected_stored = found if member is None else []
                    self.assertEqual(stored.scan_file(path), expected_stored)

    def test_clean_archives(self):
        with vorbask.Scanner() as scanner:
            self.assertEqual(scanner.scan_file(self.archives / "clean-2.bin"), [])
            # What an encrypted member holds is not known: RecordScanner says
            # it was skipped.
            self.assertEqual(scanner.scan_file(self.archives / "encrypted.zip"), [])


if __name__ == "__main__":
    unittest.main()
