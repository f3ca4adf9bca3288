"""Python's vorbask.Client against a real `vorbask serve`: the records of
scan_bytes, scan_file and scan_stream are those of a local scan of the same
bytes, over the Unix socket and over TCP."""

import io
import json
import pathlib
import subprocess
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "python"))

import vorbask  # noqa: E402
from serve_support import (CLEAN, DETECTED, TOOL, Server, TemporaryFolder,  # noqa: E402
                           build_library, local_record)


class ClientTest(TemporaryFolder, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.library = build_library(cls.folder)
        cls.server = Server(cls.library, cls.folder)
        cls.sample = cls.folder / "sample.bin"
        cls.sample.write_bytes(CLEAN * 3000 + DETECTED)  # a few hundred KiB

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        super().tearDownClass()

    def clients(self):
        return [vorbask.Client(self.server.socket),
                vorbask.Client(f"http://127.0.0.1:{self.server.port}")]

    def test_records_are_those_of_a_local_scan(self):
        local_file = subprocess.run(
            [str(TOOL), "scan", "--json", "--no-summary", "-l", str(self.library),
             str(self.sample)], capture_output=True).stdout.decode()
        for client in self.clients():
            with client, self.subTest(client=client._connect().__class__.__name__):
                for data in (DETECTED, CLEAN, b""):
                    self.assertEqual(client.scan_bytes(data),
                                     json.loads(local_record(self.library, data)))
                self.assertEqual(client.scan_file(self.sample), json.loads(local_file))
                with open(self.sample, "rb") as stream:
                    self.assertEqual(client.scan_stream(stream, name=str(self.sample)),
                                     json.loads(local_file))
                self.assertEqual(
                    client.scan_stream(io.BytesIO(DETECTED), show_matches=True),
                    json.loads(local_record(self.library, DETECTED, "--show-matches")))
                self.assertEqual(client.version()["library"]["rules"], 2)

    def test_refusals_raise_service_error(self):
        with vorbask.Client(self.server.socket) as client:
            with self.assertRaises(vorbask.ServiceError) as raised:
                client.scan_bytes(DETECTED, max_archive_depth=0)
            self.assertEqual(raised.exception.status, 400)
            self.assertIn("max_archive_depth", str(raised.exception))
            self.assertEqual(client.health(), {"status": "ok"})  # usable again
        with vorbask.Client(self.folder / "nothing.sock") as client:
            with self.assertRaises(vorbask.ServiceError) as raised:
                client.health()
            self.assertEqual(raised.exception.status, 0)


if __name__ == "__main__":
    unittest.main()
