"""Verify that the installed module works from its install tree: it sits in the prefix's
lib/python3/dist-packages and finds the installed library beside it, with no search
path set."""

import os
import subprocess
import sys

import pytest

BUILD_DIR = os.environ.get("ZORVANETIC_BUILD_DIR")

CHECK = """
import zorvanetic
print(zorvanetic.__file__)
print(zorvanetic.RPCDataClass().ConvertVbCrLf("two\\r\\nlines"))
print(next(line.split()[-1] for line in open("/proc/self/maps") if "libzorvanetic" in line))
"""


@pytest.mark.skipif(not BUILD_DIR, reason="run by ctest, which names the build folder")
def test_installed_module_finds_its_library(tmp_path):
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", str(tmp_path)], check=True,
                   capture_output=True)
    packages = tmp_path / "lib" / "python3" / "dist-packages"
    env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "PYTHONPATH")}
    env["PYTHONPATH"] = str(packages)
    out = subprocess.run([sys.executable, "-c", CHECK], env=env, cwd=tmp_path, check=True,
                         capture_output=True, text=True).stdout.splitlines()
    assert out[0].startswith(str(packages) + "/zorvanetic.")
    assert out[1] == "two%10%13lines"
    assert os.path.realpath(out[2]).startswith(str(tmp_path) + "/")
