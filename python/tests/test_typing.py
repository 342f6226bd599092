"""Verify that the type stubs describe the package: `mypy --strict` accepts the examples and
a script that uses every class, and flags a misuse; and that the stubs name everything the
package exports."""

import ast
import os
import subprocess
import sys
from pathlib import Path

import pytest

import zorvanetic

HERE = Path(__file__).resolve().parent
EXAMPLES = sorted((HERE.parent / "examples").glob("*.py"))
PACKAGE = Path(zorvanetic.__file__).parent

TYPED = '''
import datetime
from typing import List
import zorvanetic

loop = zorvanetic.EventLoop()
loop.time_scale = 0.5
server = zorvanetic.RpcServerMU(loop, slot_ceiling=16)

def on_request(request_id: int) -> None:
    names: List[List[str]] = server.GetParametersList(request_id)
    server.SetParameterValue(request_id, "Count", len(names[0]))
    server.SetFunctionReturnMessage(request_id, "OK")
    server.ReturnFunction(request_id)

server.FunctionRequested += on_request
server.ServerListeningPort = 0
server.WireEncoding = zorvanetic.WireEncoding.Utf8
server.WaitRequest()
with zorvanetic.RpcClientSU(loop) as client:
    client.ServerAddress = "127.0.0.1"
    client.ServerListeningPort = server.BoundPort
    client.SetParameterValue("When", datetime.date(2027, 1, 2))
    client.SetParameterValue("Nothing", zorvanetic.Null)
    connection: zorvanetic.Connection = client.TimeOut.connect(lambda: None)
    ok: bool = client.CallFunction("GetPrice", "Stock", noWait=False)
    text: str = client.FunctionReturnMessage
    connection.disconnect()
record = zorvanetic.RPCDataClass()
record.ServerFunctionName = "GetPrice"
print(record.PrepareMessage(5000, "host"), record.ConvertVbCrLf("a\\r\\n"))
collection = zorvanetic.ObjCollection()
element: zorvanetic.ObjElement = collection.Add("k", record, "key")
for e in collection:
    print(e.Key, e.Value)
print(len(collection), "key" in collection, collection["key"].Key, collection[1].Key)
enumerator: zorvanetic.ObjEnumerator = collection.NewEnum
print(enumerator.Next(2), enumerator.Skip(1), zorvanetic.ErrorValue(5).code)
try:
    client.AnswerTimeOut = 5
except zorvanetic.TypeMismatchError as error:
    print(error.number, error.description, error.source, error.member)
def hook(args: zorvanetic.HandlerExceptionArgs) -> None:
    print(args.exc_value)
zorvanetic.handler_exception_hook = hook
previous = zorvanetic.set_message_box_handler(lambda title, text: None)
loop.post(loop.stop)
loop.run()
print(loop.wait_until(lambda: True, timeout=1.0), zorvanetic.__version__)
late = zorvanetic.CreateObject("Zorvanetic.RPCDataClass")
rows = zorvanetic.Ref()
print(late.ServerFunctionName, rows.value)
'''

MISUSE = '''
import zorvanetic
loop = zorvanetic.EventLoop()
client = zorvanetic.RpcClientSU(loop)
client.AnswerTimeOut = "10"
client.CallFunction(5)
n: str = client.ServerPort
'''


def mypy(*files):
    env = dict(os.environ, MYPYPATH=str(PACKAGE.parent))
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                           "--cache-dir", os.devnull, *map(str, files)], env=env,
                          capture_output=True, text=True, timeout=300)


@pytest.fixture(scope="module")
def has_mypy():
    if subprocess.run([sys.executable, "-m", "mypy", "--version"],
                      capture_output=True).returncode != 0:
        pytest.skip("mypy is not installed for this interpreter")


def test_examples_and_a_typed_script_pass(tmp_path, has_mypy):
    script = tmp_path / "typed_use.py"
    script.write_text(TYPED)
    run = mypy(script, *EXAMPLES)
    assert run.returncode == 0, run.stdout + run.stderr


def test_misuse_is_flagged(tmp_path, has_mypy):
    script = tmp_path / "misuse.py"
    script.write_text(MISUSE)
    run = mypy(script)
    assert run.returncode == 1
    assert run.stdout.count("error:") == 3, run.stdout


def test_the_stubs_name_every_export():
    tree = ast.parse((PACKAGE / "__init__.pyi").read_text())
    named = {node.name for node in tree.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    named |= {t.id for node in tree.body if isinstance(node, ast.Assign) for t in node.targets
              if isinstance(t, ast.Name)}
    named |= {node.target.id for node in tree.body if isinstance(node, ast.AnnAssign)}
    assert set(zorvanetic.__all__) - named == set()
    assert (PACKAGE / "py.typed").exists()
