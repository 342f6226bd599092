"""Verify that the installed package works from its install tree and finds the installed
library with no library search path set, and that the folder chosen for it is where the
interpreter looks for packages under the prefix (for a prefix it does not search, the
prefix's own platlib, reached through PYTHONPATH)."""

import os
import subprocess
import sys
import sysconfig

import pytest

BUILD_DIR = os.environ.get("ZORVANETIC_BUILD_DIR")
INSTALL_DIR_SCRIPT = os.path.join(os.path.dirname(__file__), "..", "install_dir.py")

CHECK = """
import zorvanetic
print(zorvanetic.__file__)
print(zorvanetic.RPCDataClass().ConvertVbCrLf("two\\r\\nlines"))
print(next(line.split()[-1] for line in open("/proc/self/maps") if "libzorvanetic" in line))
print(zorvanetic.__version__)
"""


def install_dir(prefix):
    return subprocess.run([sys.executable, INSTALL_DIR_SCRIPT, prefix], check=True,
                          capture_output=True, text=True).stdout.strip()


@pytest.mark.skipif(not BUILD_DIR, reason="run by ctest, which names the build folder")
def test_installed_module_finds_its_library(tmp_path):
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", str(tmp_path)], check=True,
                   capture_output=True)
    # The folder below the prefix is chosen when the build is configured (for its prefix).
    cache = open(os.path.join(BUILD_DIR, "CMakeCache.txt")).read().splitlines()
    folder = next(line.split("=", 1)[1] for line in cache
                  if line.startswith("ZORVANETIC_PYTHON_INSTALL_DIR:"))
    packages = os.path.join(str(tmp_path), folder)
    env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "PYTHONPATH")}
    env["PYTHONPATH"] = packages
    out = subprocess.run([sys.executable, "-c", CHECK], env=env, cwd=tmp_path, check=True,
                         capture_output=True, text=True).stdout.splitlines()
    assert out[0] == os.path.join(packages, "zorvanetic", "__init__.py")
    assert os.path.exists(os.path.join(packages, "zorvanetic", "py.typed"))
    assert out[1] == "two%10%13lines"
    assert os.path.realpath(out[2]).startswith(str(tmp_path) + "/")
    assert out[3].count(".") == 2


@pytest.mark.parametrize("prefix", [sys.prefix, "/usr/local"])
def test_prefixes_the_interpreter_searches_get_a_folder_it_searches(prefix):
    folder = os.path.join(prefix, install_dir(prefix))
    if not any(os.path.normpath(p) == folder for p in sys.path if p.startswith(prefix + "/")):
        if prefix != sys.prefix:
            pytest.skip(f"this interpreter searches no folder under {prefix}")
    assert folder in [os.path.normpath(p) for p in sys.path]


def test_another_prefix_gets_its_own_platlib():
    assert install_dir("/opt/zv") == os.path.relpath(
        sysconfig.get_path("platlib", "posix_prefix", vars={"base": "/opt/zv", "platbase": "/opt/zv"}),
        "/opt/zv")
