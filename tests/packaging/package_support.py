"""What the package tests share: the build under test, commands, and the
detection that the default library reports for a sample file.

The tests are started by ctest, which names the build and the tools in the
environment: VORBASK_SOURCE_DIR, VORBASK_BUILD_DIR, VORBASK_CMAKE,
VORBASK_CPACK and (for the consumer) VORBASK_C_COMPILER.
"""

import os
import pathlib
import re
import subprocess

SOURCE_DIR = pathlib.Path(os.environ.get("VORBASK_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
BUILD_DIR = pathlib.Path(os.environ.get("VORBASK_BUILD_DIR", SOURCE_DIR / "build" / "linux"))
CMAKE = os.environ.get("VORBASK_CMAKE", "cmake")
CPACK = os.environ.get("VORBASK_CPACK", "cpack")
C_COMPILER = os.environ.get("VORBASK_C_COMPILER", "cc")

# A host project built against an install (consumer.c, with its CMakeLists.txt).
CONSUMER = pathlib.Path(__file__).parent / "consumer"

# A sample file and what the default library reports for it.
SAMPLE_FILE = SOURCE_DIR / "samples" / "files" / "vorbask-test-file.txt"
SAMPLE_DETECTION = "Vorbask.Test.File (level 1)"


def header_version(header="vorbask.h", prefix="VORBASK_VERSION"):
    """MAJOR.MINOR.PATCH as the header defines it."""
    text = (SOURCE_DIR / "include" / header).read_text()
    parts = [re.search(rf"#define {prefix}_{p} +(\d+)", text).group(1)
             for p in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts)


def scanner_version():
    """MAJOR.MINOR.PATCH of the scanner library, as its header defines it."""
    return header_version("vorbask_scanner.h", "VORBASK_SCANNER_VERSION")


def run(args, statuses=(0,), **kwargs):
    """Runs a command; its output, or a test failure that shows it when its
    exit status is not one of STATUSES."""
    done = subprocess.run([str(a) for a in args], capture_output=True, text=True, **kwargs)
    if done.returncode not in statuses:
        raise AssertionError(f"{' '.join(map(str, args))} exited with {done.returncode}:\n"
                             f"{done.stdout}{done.stderr}")
    return done.stdout


def make_packages(generator, extension, into):
    """Runs cpack on the build with GENERATOR, its output in INTO; the
    EXTENSION files made, sorted."""
    run([CPACK, "-G", generator, "--config", BUILD_DIR / "CPackConfig.cmake", "-B", into])
    return sorted(pathlib.Path(into).glob("*" + extension))


def make_package(generator, extension, into):
    """As make_packages, for a generator that makes one file: that file."""
    made = make_packages(generator, extension, into)
    if len(made) != 1:
        raise AssertionError(f"cpack made {made}, not one {extension} file")
    return made[0]


def multiarch_libdir():
    """lib/ and the directory named after the architecture that Debian keeps
    libraries in (lib/x86_64-linux-gnu), where installs put the module."""
    return "lib/" + run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).strip()


def files_in(root):
    """The names of the files and links directly in ROOT, sorted."""
    return sorted(p.name for p in pathlib.Path(root).iterdir() if not p.is_dir())
