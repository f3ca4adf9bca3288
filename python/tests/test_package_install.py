"""`pip install` of the package as the README says, offline, on each kind of
interpreter a user may have first on the PATH: the one running the tests
(Debian's under ctest), another CPython 3.9+ found on the PATH (pyenv's, a
python.org build...), and an environment with pip alone, without setuptools
or wheel, which is how other interpreters often come. Each installs from a
copy of the package's folder (pip builds in place and must not litter the
source tree), then scans a sample file in the new environment."""

import ensurepip
import json
import os
import pathlib
import shutil
import subprocess
import sys
import unittest

from support import PACKAGE_ROOT, SAMPLE_FILES, TemporaryFolder, module_path

import vorbask

# The names under which an interpreter is found on the PATH, in the order tried.
INTERPRETER_NAMES = ["python3"] + [f"python3.{minor}" for minor in range(9, 20)] + ["python"]
DESCRIBE = ("import json, sys; print(json.dumps([sys.implementation.name, "
            "list(sys.version_info[:2]), sys.base_prefix]))")
SCAN = ("import vorbask, vorbask.distributed\n"
        "print(vorbask.__file__)\n"
        "print(vorbask.__version__)\n"
        f"print(vorbask.Scanner().scan_file({str(SAMPLE_FILES / 'vorbask-test-file.txt')!r}))\n")


def executable_in(environment_dir):
    return environment_dir / ("Scripts" if sys.platform == "win32" else "bin") / "python"


def installation_of(python):
    """The base prefix of a CPython 3.9+ interpreter, else None."""
    try:
        done = subprocess.run([python, "-c", DESCRIBE], capture_output=True, text=True,
                              timeout=60)
        implementation, version, base_prefix = json.loads(done.stdout)
    except (OSError, subprocess.SubprocessError, ValueError):
        return None
    if implementation != "cpython" or tuple(version) < (3, 9):
        return None
    return os.path.realpath(base_prefix)


def other_interpreter():
    """The first CPython 3.9+ on the PATH that is not an installation of the
    one running the tests; None when there is none."""
    own = os.path.realpath(sys.base_prefix)
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        for name in INTERPRETER_NAMES:
            candidate = shutil.which(name, path=folder) if folder else None
            if candidate and installation_of(candidate) not in (None, own):
                return candidate
    return None


def bundled_pip_wheel():
    """A pip wheel that runs without being installed: the one that venv
    installs (ensurepip's, or Debian's python3-pip-whl); None when there is none."""
    folders = [pathlib.Path(ensurepip.__file__).parent / "_bundled",
               pathlib.Path("/usr/share/python-wheels")]
    wheels = [wheel for folder in folders for wheel in sorted(folder.glob("pip-*.whl"))]
    return wheels[0] if wheels else None


class PipInstall(TemporaryFolder, unittest.TestCase):
    def setUp(self):
        self.work = self.folder / self.id().rsplit(".", 1)[-1]
        self.source = self.work / "python"
        shutil.copytree(PACKAGE_ROOT, self.source, ignore=shutil.ignore_patterns(
            "__pycache__", "tests", "build", "*.egg-info"))
        self.environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        self.environment.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
                                VORBASK_MODULE=str(module_path()))

    def run_step(self, *command):
        done = subprocess.run([str(part) for part in command], cwd=self.work, capture_output=True,
                              text=True, env=self.environment)
        self.assertEqual(done.returncode, 0,
                         f"{' '.join(map(str, command))}:\n{done.stdout}\n{done.stderr}")
        return done.stdout

    def check_installed_and_scans(self, environment_dir):
        python = executable_in(environment_dir)
        installed, version, found = self.run_step(python, "-c", SCAN).splitlines()
        self.assertTrue(installed.startswith(str(environment_dir)), installed)
        self.assertEqual(version, vorbask.__version__)
        self.assertEqual(found, "[Detection(name='Vorbask.Test.File', level=1)]")
        before = sorted(p.relative_to(PACKAGE_ROOT).as_posix() for p in
                        PACKAGE_ROOT.rglob("*") if "__pycache__" not in p.parts)
        after = sorted(p.relative_to(self.source).as_posix() for p in
                       self.source.rglob("*") if "__pycache__" not in p.parts)
        self.assertEqual([p for p in after if p not in before], [], "pip left files behind")

    def install_as_the_readme_says(self, python):
        """The README's two steps, with python in place of python3."""
        environment_dir = self.work / "vorbask-env"
        self.run_step(python, "-m", "venv", "--system-site-packages", environment_dir)
        self.run_step(environment_dir / "bin" / "pip", "install", "./python")
        self.check_installed_and_scans(environment_dir)

    def test_this_interpreter(self):
        self.install_as_the_readme_says(sys.executable)

    def test_another_interpreter_on_the_path(self):
        python = other_interpreter()
        if python is None:
            self.skipTest(f"no CPython 3.9+ on the PATH other than {sys.base_prefix}: only "
                          f"this one and the environment without setuptools are tested")
        self.install_as_the_readme_says(python)

    def test_without_setuptools_or_wheel(self):
        wheel = bundled_pip_wheel()
        if wheel is None:
            self.skipTest("no pip wheel to run (ensurepip's, or Debian's python3-pip-whl)")
        environment_dir = self.work / "bare-env"
        self.run_step(sys.executable, "-m", "venv", "--without-pip", environment_dir)
        python = executable_in(environment_dir)
        for missing in ("setuptools", "wheel", "pip"):
            self.assertNotEqual(subprocess.run([python, "-c", f"import {missing}"],
                                               capture_output=True).returncode, 0, missing)
        self.run_step(python, wheel / "pip", "install", "./python")
        self.check_installed_and_scans(environment_dir)


if __name__ == "__main__":
    unittest.main()
