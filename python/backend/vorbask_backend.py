"""The build backend of the vorbask package (PEP 517 and PEP 660), with the
standard library only.

pip builds a wheel through a backend before it installs anything. The usual
backend, setuptools, needs the `wheel` package for that in many of its
versions, and an interpreter other than the system's often has setuptools
without `wheel`, or neither; offline, pip cannot fetch them. This package is
pure Python with no build step, so its wheel is simply a zip of the package's
modules with the metadata files that the wheel format asks for:

    vorbask/*.py                      the package, as it lies in the tree
    vorbask-VERSION.dist-info/
        METADATA                      name, version, summary, README
        WHEEL                         format version, tag py3-none-any
        RECORD                        each file's SHA-256 and size

The entries are sorted and dated SOURCE_DATE_EPOCH (else 1980-01-01), so the
same tree gives the same wheel byte for byte. The editable wheel holds the
metadata and a .pth file that puts this folder on the path. The sdist is a
tar.gz of the files that build the wheel.

The package's metadata is stated here, once (pyproject.toml has no [project]
table, since reading TOML takes Python 3.11); the version is the package's
own, read from vorbask/_version.py.
"""

import base64
import gzip
import hashlib
import io
import os
import pathlib
import re
import tarfile
import time
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
PACKAGE = "vorbask"
SUMMARY = "Python binding of the vorbask signature-scanning module"
REQUIRES_PYTHON = ">=3.9"
EXTRAS = {"distributed": ["distributed"]}
TAG = "py3-none-any"
ZIP_EPOCH = 315532800  # 1980-01-01
# What the sdist holds besides the package's modules.
SDIST_FILES = ("pyproject.toml", "README.md", "backend/vorbask_backend.py")


def version():
    text = (ROOT / PACKAGE / "_version.py").read_text(encoding="utf-8")
    found = re.search(r'^__version__ = "([^"]+)"$', text, re.MULTILINE)
    if found is None:
        raise RuntimeError(f"no __version__ in {ROOT / PACKAGE / '_version.py'}")
    return found.group(1)


def dist_name():
    return f"{PACKAGE}-{version()}"


def metadata():
    lines = ["Metadata-Version: 2.1", f"Name: {PACKAGE}", f"Version: {version()}",
             f"Summary: {SUMMARY}", f"Requires-Python: {REQUIRES_PYTHON}"]
    for extra, requirements in EXTRAS.items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    lines.append("Description-Content-Type: text/markdown")
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    return "\n".join(lines) + "\n\n" + readme


def wheel_info():
    return f"Wheel-Version: 1.0\nGenerator: vorbask_backend\nRoot-Is-Purelib: true\nTag: {TAG}\n"


def package_files():
    """The package's modules: (path in the archive, path on disk), sorted."""
    files = [path for path in (ROOT / PACKAGE).rglob("*.py") if "__pycache__" not in path.parts]
    return sorted((path.relative_to(ROOT).as_posix(), path) for path in files)


def source_date():
    """The date of every archive entry, in seconds since 1970 (UTC); a zip
    entry cannot be older than 1980."""
    return max(int(os.environ.get("SOURCE_DATE_EPOCH", ZIP_EPOCH)), ZIP_EPOCH)


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def write_wheel(directory, entries):
    """Writes the wheel of (name, bytes) entries with its metadata and
    RECORD into directory; its file name."""
    info = f"{dist_name()}.dist-info"
    entries = sorted(entries) + [(f"{info}/METADATA", metadata().encode("utf-8")),
                                 (f"{info}/WHEEL", wheel_info().encode("utf-8"))]
    record = "".join(record_line(name, data) + "\n" for name, data in entries)
    entries.append((f"{info}/RECORD", (record + f"{info}/RECORD,,\n").encode("utf-8")))
    file_name = f"{dist_name()}-{TAG}.whl"
    date = time.gmtime(source_date())[:6]
    with zipfile.ZipFile(pathlib.Path(directory) / file_name, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in entries:
            entry = zipfile.ZipInfo(name, date)
            entry.external_attr = 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, data)
    return file_name


def write_metadata(directory):
    info = pathlib.Path(directory) / f"{dist_name()}.dist-info"
    info.mkdir(parents=True, exist_ok=True)
    (info / "METADATA").write_text(metadata(), encoding="utf-8")
    (info / "WHEEL").write_text(wheel_info(), encoding="utf-8")
    return info.name


# The hooks that pip calls.

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return write_metadata(metadata_directory)


def prepare_metadata_for_build_editable(metadata_directory, config_settings=None):
    return write_metadata(metadata_directory)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return write_wheel(wheel_directory,
                       [(name, path.read_bytes()) for name, path in package_files()])


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    return write_wheel(wheel_directory, [(f"{PACKAGE}.pth", f"{ROOT}\n".encode("utf-8"))])


def build_sdist(sdist_directory, config_settings=None):
    file_name = f"{dist_name()}.tar.gz"
    entries = [(name, (ROOT / name).read_bytes()) for name in SDIST_FILES]
    entries += [(name, path.read_bytes()) for name, path in package_files()]
    entries.append(("PKG-INFO", metadata().encode("utf-8")))
    date = source_date()
    with open(pathlib.Path(sdist_directory) / file_name, "wb") as file, \
            gzip.GzipFile(fileobj=file, mode="wb", mtime=date) as compressed, \
            tarfile.open(fileobj=compressed, mode="w", format=tarfile.PAX_FORMAT) as sdist:
        for name, data in sorted(entries):
            entry = tarfile.TarInfo(f"{dist_name()}/{name}")
            entry.size, entry.mode, entry.mtime = len(data), 0o644, date
            sdist.addfile(entry, io.BytesIO(data))
    return file_name
