"""What the tests of the Python package share.

They test the package of this source tree (python/vorbask), on the module
that VORBASK_MODULE names (or that the package finds by itself), and
compile their signature libraries with the vorbask tool: VORBASK_TOOL, or
the tool beside the module.
"""

import importlib
import io
import json
import os
import pathlib
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

PACKAGE_ROOT = pathlib.Path(__file__).resolve().parents[1]
SOURCE_ROOT = PACKAGE_ROOT.parent
# Child processes (Dask workers among them) import the same package.
sys.path.insert(0, str(PACKAGE_ROOT))
os.environ["PYTHONPATH"] = os.pathsep.join(
    [str(PACKAGE_ROOT)] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p])

from vorbask import _module  # noqa: E402

SAMPLE_FILES = SOURCE_ROOT / "samples" / "files"


def require(module, *names):
    """The named attributes of an optional module (Dask's distributed, say).
    Without it the test file is skipped, unless VORBASK_REQUIRE_PACKAGES is
    set (as the test run sets it), where a missing package is an error."""
    try:
        loaded = importlib.import_module(module)
    except ImportError as error:
        if os.environ.get("VORBASK_REQUIRE_PACKAGES"):
            raise
        raise unittest.SkipTest(f"{module} is not installed for {sys.executable}: {error}")
    return [getattr(loaded, name) for name in names]


def module_path():
    return pathlib.Path(_module.load().path)


def tool_path():
    named = os.environ.get("VORBASK_TOOL")
    if named:
        return pathlib.Path(named)
    return module_path().parent / ("vorbask.exe" if _module.WINDOWS else "vorbask")


def build_library(source, directory, name="test.vlb"):
    """Compiles rule source text into a library file in directory; its path."""
    directory = pathlib.Path(directory)
    source_file = directory / (name + ".vrs")
    source_file.write_text(source, encoding="utf-8")
    output = directory / name
    subprocess.run([str(tool_path()), "build", str(source_file), "-o", str(output)], check=True,
                   capture_output=True)
    return output


def run_python(code, environment, cwd=None):
    """Runs code in a fresh interpreter (a process of its own loads the
    module anew); its standard output, or AssertionError with its errors."""
    done = subprocess.run([sys.executable, "-c", code], env=environment, cwd=cwd,
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"the child failed with {done.returncode}:\n{done.stderr}")
    return done.stdout


class TemporaryFolder:
    """A temporary folder for a test class: self.folder in setUpClass."""

    @classmethod
    def setUpClass(cls):
        cls._scratch = tempfile.TemporaryDirectory(prefix="vorbask-python-")
        cls.folder = pathlib.Path(cls._scratch.name)

    @classmethod
    def tearDownClass(cls):
        cls._scratch.cleanup()


def zip_bytes(members, encrypted=()):
    """A zip of (name, data) pairs; the members named in encrypted are marked
    encrypted (general-purpose flag bit 0) in both their headers."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in members:
            archive.writestr(name, data)
    data = bytearray(out.getvalue())
    for signature, flag_at, name_length_at, name_at in ((b"PK\x03\x04", 6, 26, 30),
                                                        (b"PK\x01\x02", 8, 28, 46)):
        at = data.find(signature)
        while at >= 0:
            length = struct.unpack_from("<H", data, at + name_length_at)[0]
            if data[at + name_at:at + name_at + length].decode() in encrypted:
                flags = struct.unpack_from("<H", data, at + flag_at)[0]
                struct.pack_into("<H", data, at + flag_at, flags | 1)
            at = data.find(signature, at + 4)
    return bytes(data)


def make_archive_folder(root):
    """Clean files, a detected sample, the sample in a tar.gz and in a zip,
    and an encrypted zip."""
    folder = root / "archives"
    folder.mkdir()
    sample = (SAMPLE_FILES / "vorbask-test-file.txt").read_bytes()
    (folder / "clean-1.txt").write_text("nothing to see")
    (folder / "clean-2.bin").write_bytes(bytes(range(256)) * 16)
    (folder / "detected.txt").write_bytes(sample)
    with tarfile.open(folder / "sample.tar.gz", "w:gz") as archive:
        member = tarfile.TarInfo("inner/sample.txt")
        member.size = len(sample)
        archive.addfile(member, io.BytesIO(sample))
    (folder / "sample.zip").write_bytes(zip_bytes([("readme.txt", b"clean"),
                                                   ("sample.txt", sample)]))
    (folder / "encrypted.zip").write_bytes(zip_bytes([("plain.txt", b"clean"),
                                                      ("secret.txt", sample)],
                                                     encrypted=("secret.txt",)))
    return folder


def tool_records(paths, *options, stdin=None):
    """The records of `vorbask scan --json OPTIONS PATHS`, with stdin (bytes)
    as its standard input when given."""
    done = subprocess.run([str(tool_path()), "scan", "--json", "--no-summary", "--no-progress",
                           *options, *map(str, paths)], capture_output=True, input=stdin)
    assert done.returncode in (0, 1, 2), done.stderr
    return [json.loads(line) for line in done.stdout.decode("utf-8").splitlines()]
