"""vorbask.distributed on a LocalCluster of worker processes on loopback: its
records equal the lines of `vorbask scan --json` for the same tree, and so do
RecordScanner's."""

import logging
import os
import shutil
import sys
import unittest
import warnings

from support import (SAMPLE_FILES, TemporaryFolder, make_archive_folder, module_path, require,
                     tool_records)

import vorbask
import vorbask.distributed

Client, LocalCluster = require("distributed", "Client", "LocalCluster")

IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0


def make_tree(root):
    """A tree with something of every kind the walk tells apart; the paths to
    name on the command line."""
    tree = root / "tree"
    shutil.copytree(SAMPLE_FILES, tree / "samples")
    (tree / "empty.txt").write_bytes(b"")
    nested = tree / "nested"
    (nested / "deeper").mkdir(parents=True)
    shutil.copy(SAMPLE_FILES / "vorbask-test-file.txt", nested / "deeper" / "t.txt")
    (nested / "B.txt").write_text("upper case sorts first")
    (nested / "a.txt").write_text("clean")
    (tree / "d\u00e9j\u00e0.txt").write_bytes((SAMPLE_FILES / "encoded.ps1").read_bytes())
    if sys.platform != "win32":
        (tree / os.fsdecode(b"bad\xffname.txt")).write_text("clean")
        os.symlink("samples/readme.txt", tree / "link-to-file")
        os.symlink(".", tree / "loop")
        os.symlink("nested", tree / "second")
        os.symlink("missing", tree / "dangling")
        os.mkfifo(tree / "fifo")
        if not IS_ROOT:  # root reads everything
            locked = tree / "locked.bin"
            locked.write_text("secret")
            locked.chmod(0)
            (tree / "locked-dir").mkdir(mode=0)
    return [tree, tree / "missing-file", tree / "samples" / "readme.txt"]


class OnLocalCluster(TemporaryFolder, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.paths = make_tree(cls.folder)
        warnings.filterwarnings("ignore", category=DeprecationWarning, module="tornado")
        cls.cluster = LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                   host="127.0.0.1", dashboard_address=None,
                                   silence_logs=logging.ERROR)
        cls.client = Client(cls.cluster)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        super().tearDownClass()

    def assertSameAsTool(self, records, expected):
        self.assertEqual([r["path"] for r in records], [e["path"] for e in expected])
        for record, line in zip(records, expected):
            with self.subTest(path=record["path"]):
                self.assertLessEqual({"path", "size", "status", "detections"}, set(record))
                # The fields both give: the tool's output may carry more.
                for field in ("size", "status", "reason"):
                    self.assertEqual(record.get(field), line.get(field), field)
                self.assertEqual([(d["name"], d["level"]) for d in record["detections"]],
                                 [(d["name"], d["level"]) for d in line["detections"]])

    def test_records_equal_the_tools(self):
        cases = [((), {}), (("--follow-symlinks",), {"follow_symlinks": True})]
        for options, arguments in cases:
            with self.subTest(options=options):
                records = list(vorbask.distributed.scan(self.paths, client=self.client,
                                                        batch_size=3, **arguments))
                self.assertSameAsTool(records, tool_records(self.paths, *options))

    def test_every_kind_of_record_is_there(self):
        statuses = {r["status"] for r in vorbask.distributed.scan(self.paths, client=self.client)}
        self.assertEqual(statuses, {"clean", "detected", "skipped", "error"})

    def test_named_library(self):
        library = self.folder / "copy.vlb"
        shutil.copy(module_path().parent / "qzdata.vlb", library)
        nested = self.paths[0] / "nested"
        records = list(vorbask.distributed.scan(nested, client=self.client, library=library))
        self.assertEqual([(r["path"], r["status"]) for r in records],
                         [(os.path.join(nested, *name), status) for name, status in
                          [(["B.txt"], "clean"), (["a.txt"], "clean"),
                           (["deeper", "t.txt"], "detected")]])

    def test_archives_give_the_same_records_in_every_front_end(self):
        folder = make_archive_folder(self.folder)
        expected = tool_records([folder])
        self.assertEqual({r["status"] for r in expected}, {"clean", "detected", "skipped"})
        with vorbask.RecordScanner() as scanner:
            self.assertEqual(scanner.scan_file(folder), expected)
            for line in expected:
                with self.subTest(path=line["path"]):
                    self.assertEqual(scanner.scan_file(line["path"]), [line])
                    with open(line["path"], "rb") as file:
                        self.assertEqual(scanner.scan_bytes(file.read(), line["path"]), line)
        self.assertEqual(list(vorbask.distributed.scan(folder, client=self.client, batch_size=2)),
                         expected)

    def test_worker_errors_reach_the_caller(self):
        missing = self.folder / "missing.vlb"
        with self.assertRaises(vorbask.LibraryNotFoundError) as caught:
            list(vorbask.distributed.scan(self.paths, client=self.client, library=missing))
        self.assertEqual(caught.exception.path, str(missing))


if __name__ == "__main__":
    unittest.main()
