"""Builds the extension of the Python package with the project's CMake (see pyproject.toml).

The library is built beside it and copied into the package, which finds it through the
extension's run path ($ORIGIN). ZORVANETIC_CMAKE_BUILD_DIR names a CMake build folder to
use (kept between builds, so a rebuild is incremental); CMAKE_BUILD_PARALLEL_LEVEL the
number of jobs."""

import glob
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(zorvanetic VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(os.environ.get("ZORVANETIC_CMAKE_BUILD_DIR") or
                         Path(self.build_temp).resolve() / "cmake")
        build_dir.mkdir(parents=True, exist_ok=True)
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir),
                        "-DCMAKE_BUILD_TYPE=Release", f"-DPython_EXECUTABLE={sys.executable}",
                        "-DZORVANETIC_PYTHON=ON", "-DZORVANETIC_PYTHON_BUNDLE_LIBRARY=ON",
                        "-DZORVANETIC_TESTS=OFF", "-DZORVANETIC_BENCH=OFF",
                        "-DZORVANETIC_TOOLS=OFF"], check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "zorvanetic_python"],
                       check=True)
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        target.parent.mkdir(parents=True, exist_ok=True)
        built = glob.glob(str(build_dir / "python" / "zorvanetic" / "_zorvanetic*.so"))
        shutil.copyfile(built[0], target)
        # The library under its soname (libzorvanetic.so.N), which the extension asks for.
        libraries = [p for p in glob.glob(str(build_dir / "**" / "libzorvanetic.so.*"),
                                          recursive=True) if "CMakeFiles" not in p]
        soname = min(libraries, key=len)
        shutil.copyfile(os.path.realpath(soname), target.parent / os.path.basename(soname))


setup(version=project_version(),
      ext_modules=[Extension("zorvanetic._zorvanetic", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
