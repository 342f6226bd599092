"""Verify that every Python block of the README runs as written (with a free port in place
of the README's 5000, and the library registered in a registry of the test's own), and
prints what its comments say."""

import os
import re
import socket
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import tool

README = Path(__file__).resolve().parents[2] / "README.md"
LIBRARY = os.environ.get("ZORVANETIC_LIBRARY",
                         os.path.join(os.path.dirname(__file__), "../../build/libzorvanetic.so"))


def python_blocks():
    return re.findall(r"^```python\n(.*?)^```", README.read_text(), re.S | re.M)


def free_port():
    family, address = (socket.AF_INET6, "::") if socket.has_ipv6 else (socket.AF_INET, "")
    with socket.socket(family) as probe:
        probe.bind((address, 0))
        return probe.getsockname()[1]


def expected_output(block):
    """The values the block's print lines name in their comments ("# OK 12.50")."""
    return [m.group(1).strip() for m in re.finditer(r"^\s*print\(.*\)\s*# (.*)$", block, re.M)]


def test_the_readme_has_python_blocks():
    assert len(python_blocks()) >= 2


@pytest.mark.parametrize("index", range(len(python_blocks())))
def test_block_runs_as_written(tmp_path, index):
    block = python_blocks()[index]
    registry = tmp_path / "registry"
    env = dict(os.environ, ZORVANETIC_REGISTRY=str(registry))
    subprocess.run([tool("zorvanetic-typelib"), "--register", os.path.realpath(LIBRARY)],
                   check=True, capture_output=True, env=env)
    script = block.replace("5000", str(free_port()))
    run = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True,
                         text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stderr == ""
    assert run.stdout.splitlines() == expected_output(block)
