"""POST /scan/paths scans the server's own files only under --allow-path:
paths that lead out of the roots (.., symbolic links, other folders) get an
error record and are never opened outside; the others get the records of a
local `vorbask scan --json`."""

import json
import os
import subprocess
import unittest

from serve_support import (CLEAN, DETECTED, TOOL, Server, TemporaryFolder, build_library)

OUTSIDE = "not under a root that the server allows (--allow-path)"


class PathsTest(TemporaryFolder, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.library = build_library(cls.folder)
        cls.root = cls.folder / "root"
        cls.outside = cls.folder / "outside"
        (cls.root / "sub").mkdir(parents=True)
        cls.outside.mkdir()
        (cls.root / "in.bin").write_bytes(DETECTED)
        (cls.root / "sub" / "clean.txt").write_bytes(CLEAN)
        (cls.outside / "secret.bin").write_bytes(DETECTED)
        os.symlink("in.bin", cls.root / "link-in")
        os.symlink(cls.outside / "secret.bin", cls.root / "link-out")
        os.symlink("../outside", cls.root / "folder-out")
        cls.server = Server(cls.library, cls.folder, "--allow-path", str(cls.root) + "/")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        super().tearDownClass()

    def scan(self, *paths):
        status, _, body = self.server.request("POST", "/scan/paths",
                                              body="\n".join(map(str, paths)).encode())
        self.assertEqual(status, 200)
        return [json.loads(line) for line in body.decode().splitlines()]

    def local(self, path):
        done = subprocess.run([str(TOOL), "scan", "--json", "--no-summary", "-l",
                               str(self.library), str(path)], capture_output=True)
        return json.loads(done.stdout)

    def test_files_under_the_root_are_scanned_as_locally(self):
        paths = [self.root / "in.bin", self.root / "sub" / "clean.txt"]
        self.assertEqual(self.scan(*paths), [self.local(p) for p in paths])
        # A link that stays inside is followed, under the name given.
        self.assertEqual(self.scan(self.root / "link-in")[0]["status"], "detected")

    def test_paths_that_leave_the_roots_are_refused(self):
        cases = {
            "outside": self.outside / "secret.bin",
            "dot dot": f"{self.root}/../outside/secret.bin",
            "dot": f"{self.root}/./in.bin",
            "link out": self.root / "link-out",
            "folder link out": self.root / "folder-out" / "secret.bin",
            "relative": "in.bin",
            "the root itself": self.root,
            "a prefix of the root's name": f"{self.root}x/in.bin",
        }
        records = self.scan(*cases.values())
        for (label, path), record in zip(cases.items(), records):
            with self.subTest(label):
                self.assertEqual((record["path"], record["status"], record["reason"]),
                                 (str(path), "error", OUTSIDE))

    def test_what_is_not_a_file(self):
        folder, missing = self.scan(self.root / "sub", self.root / "missing")
        self.assertEqual((folder["status"], folder["reason"]), ("error", "not a regular file"))
        self.assertEqual(missing["status"], "error")
        self.assertIn("cannot open", missing["reason"])

    def test_without_allow_path_nothing_is_scanned(self):
        server = Server(self.library, self.folder / "root" / "sub")
        try:
            status, _, _ = server.request("POST", "/scan/paths", body=b"/etc/passwd")
            self.assertEqual(status, 403)
        finally:
            server.stop()
            (self.root / "sub" / "serve.log").unlink()


if __name__ == "__main__":
    unittest.main()
