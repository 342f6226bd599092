"""Verify that pip installs the package into a fresh virtual environment offline (no
index, no build isolation: Debian's setuptools and wheel through the system site), and
that the worked call then runs from that environment."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

BUILD_DIR = os.environ.get("ZORVANETIC_BUILD_DIR")
ROOT = Path(__file__).resolve().parents[2]

WORKED_CALL = """
import zorvanetic
loop = zorvanetic.EventLoop()
server = zorvanetic.RpcServerMU(loop)
def on_request(request_id):
    server.ClearParameters(request_id)
    server.SetParameterValue(request_id, "Price", "12.50")
    server.SetFunctionReturnMessage(request_id, "OK")
    server.ReturnFunction(request_id)
server.FunctionRequested += on_request
server.ServerListeningPort = 0
server.WaitRequest()
with zorvanetic.RpcClientSU(loop) as client:
    client.ServerAddress = "127.0.0.1"
    client.ServerListeningPort = server.BoundPort
    client.ClientApplicationName = "Orders"
    client.SetParameterValue("Item", "A-100")
    assert client.CallFunction("GetPrice", "Stock")
    print(zorvanetic.__file__)
    print(client.FunctionReturnMessage, client.GetParameterValue("Price"))
"""


@pytest.mark.skipif(not BUILD_DIR, reason="run by ctest, which names the build folder")
@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizers' run-time would be loaded into the compilers too")
def test_pip_installs_into_a_fresh_environment(tmp_path):
    # A copy of the sources (kept, with their times, so that the CMake build it gets is
    # incremental on the next run) keeps pip's files out of the working tree.
    work = Path(BUILD_DIR) / "pip-test"
    source = work / "src"
    shutil.copytree(ROOT, source, dirs_exist_ok=True, ignore=shutil.ignore_patterns(
        "build*", ".git", "*.egg-info", "__pycache__", ".cache"))
    venv = tmp_path / "v"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True)
    env = dict(os.environ, ZORVANETIC_CMAKE_BUILD_DIR=str(work / "cmake"),
               CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "6"),
               PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.pop("PYTHONPATH", None)
    env.pop("LD_LIBRARY_PATH", None)
    if shutil.which("ccache"):
        env.setdefault("CMAKE_CXX_COMPILER_LAUNCHER", "ccache")
    install = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation",
                              "--no-index", str(source)], env=env, capture_output=True,
                             text=True, timeout=900)
    assert install.returncode == 0, install.stdout + install.stderr
    run = subprocess.run([str(venv / "bin" / "python"), "-c", WORKED_CALL], env=env,
                         cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    where, answer = run.stdout.splitlines()
    assert where.startswith(str(venv) + "/") and answer == "OK 12.50"
