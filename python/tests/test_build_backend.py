"""The package's own build backend (python/backend): the wheel holds the
package's modules and metadata that pip can trust, the same tree gives the
same bytes, the sdist builds the same wheel, and the editable wheel points
at the source tree."""

import base64
import hashlib
import importlib.util
import tarfile
import unittest
import zipfile

from support import PACKAGE_ROOT, TemporaryFolder

import vorbask

BACKEND_FILE = PACKAGE_ROOT / "backend" / "vorbask_backend.py"


def load_backend(path=BACKEND_FILE):
    """The backend module of one tree (the source's, or an unpacked sdist's)."""
    found = importlib.util.spec_from_file_location(f"backend_{abs(hash(path))}", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def wheel_contents(path):
    with zipfile.ZipFile(path) as wheel:
        return {name: wheel.read(name) for name in wheel.namelist()}


class BuildBackend(TemporaryFolder, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.backend = load_backend()
        cls.info = f"vorbask-{vorbask.__version__}.dist-info"

    def build(self, hook, folder_name, backend=None):
        folder = self.folder / folder_name
        folder.mkdir()
        return folder / getattr(backend or self.backend, hook)(str(folder))

    def test_wheel(self):
        path = self.build("build_wheel", "wheel")
        self.assertEqual(path.name, f"vorbask-{vorbask.__version__}-py3-none-any.whl")
        contents = wheel_contents(path)
        modules = sorted(p.relative_to(PACKAGE_ROOT).as_posix()
                         for p in (PACKAGE_ROOT / "vorbask").glob("*.py"))
        self.assertEqual(sorted(contents), sorted(
            modules + [f"{self.info}/{name}" for name in ("METADATA", "WHEEL", "RECORD")]))
        for module in modules:
            self.assertEqual(contents[module], (PACKAGE_ROOT / module).read_bytes(), module)

        metadata = contents[f"{self.info}/METADATA"].decode()
        for line in ("Name: vorbask", f"Version: {vorbask.__version__}", "Requires-Python: >=3.9",
                     'Requires-Dist: distributed; extra == "distributed"'):
            self.assertIn(line + "\n", metadata)
        self.assertIn("Root-Is-Purelib: true\n", contents[f"{self.info}/WHEEL"].decode())

        # RECORD: every other file with its hash and size, and itself without.
        lines = contents[f"{self.info}/RECORD"].decode().splitlines()
        self.assertEqual(sorted(line.split(",")[0] for line in lines), sorted(contents))
        for line in lines:
            name, digest, size = line.split(",")
            if name == f"{self.info}/RECORD":
                self.assertEqual((digest, size), ("", ""))
                continue
            data = contents[name]
            expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
            self.assertEqual((digest, size), (f"sha256={expected.decode()}", str(len(data))),
                             name)

    def test_same_tree_same_bytes(self):
        for hook in ("build_wheel", "build_sdist"):
            with self.subTest(hook=hook):
                first = self.build(hook, f"{hook}-1").read_bytes()
                self.assertEqual(first, self.build(hook, f"{hook}-2").read_bytes())

    def test_sdist_builds_the_same_wheel(self):
        sdist = self.build("build_sdist", "sdist")
        with tarfile.open(sdist) as archive:
            # The "data" filter where this Python has it (newer ones warn without it).
            safe = {"filter": "data"} if hasattr(tarfile, "data_filter") else {}
            archive.extractall(self.folder / "unpacked", **safe)
        tree = self.folder / "unpacked" / f"vorbask-{vorbask.__version__}"
        self.assertTrue((tree / "PKG-INFO").is_file())
        unpacked_backend = load_backend(tree / "backend" / "vorbask_backend.py")
        rebuilt = self.build("build_wheel", "from-sdist", backend=unpacked_backend)
        self.assertEqual(wheel_contents(rebuilt),
                         wheel_contents(self.build("build_wheel", "from-tree")))

    def test_editable_wheel_puts_the_tree_on_the_path(self):
        contents = wheel_contents(self.build("build_editable", "editable"))
        self.assertEqual(contents["vorbask.pth"].decode().strip(), str(PACKAGE_ROOT))
        self.assertIn(f"{self.info}/METADATA", contents)

    def test_metadata_hook_matches_the_wheel(self):
        folder = self.folder / "metadata"
        folder.mkdir()
        info = self.backend.prepare_metadata_for_build_wheel(str(folder))
        self.assertEqual(info, self.info)
        wheel = wheel_contents(self.build("build_wheel", "wheel-for-metadata"))
        for name in ("METADATA", "WHEEL"):
            self.assertEqual((folder / info / name).read_bytes(), wheel[f"{info}/{name}"])


if __name__ == "__main__":
    unittest.main()
