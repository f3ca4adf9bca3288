"""`pip install` of the package, offline, with the setuptools this system
has: into a fresh virtual environment, from a copy of the package's folder
(pip builds in place and must not litter the source tree)."""

import os
import shutil
import subprocess
import sys
import unittest
import venv

from support import PACKAGE_ROOT, SAMPLE_FILES, TemporaryFolder, module_path

import vorbask


class PipInstall(TemporaryFolder, unittest.TestCase):
    def test_offline_install_scans(self):
        source = self.folder / "source"
        shutil.copytree(PACKAGE_ROOT, source, ignore=shutil.ignore_patterns(
            "__pycache__", "tests", "build", "*.egg-info"))
        environment_dir = self.folder / "env"
        # The system's packages stay visible: pip, setuptools, and Dask for
        # vorbask.distributed.
        venv.create(environment_dir, system_site_packages=True)
        python = environment_dir / ("Scripts" if sys.platform == "win32" else "bin") / "python"
        environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        environment.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
                           VORBASK_LIBRARY=str(module_path()))
        subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", str(source)],
                       check=True, capture_output=True, env=environment)
        code = ("import vorbask, vorbask.distributed\n"
                "print(vorbask.__file__)\n"
                "print(vorbask.__version__)\n"
                f"print(vorbask.Scanner().scan_file({str(SAMPLE_FILES / 'vorbask-test-file.txt')!r}))\n")
        done = subprocess.run([str(python), "-c", code], cwd=self.folder, capture_output=True,
                              text=True, env=environment)
        self.assertEqual(done.returncode, 0, done.stderr)
        installed, version, found = done.stdout.splitlines()
        self.assertTrue(installed.startswith(str(environment_dir)), installed)
        self.assertEqual(version, vorbask.__version__)
        self.assertEqual(found, "[Detection(name='Vorbask.Test.File', level=1)]")


if __name__ == "__main__":
    unittest.main()
