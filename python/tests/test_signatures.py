"""Verify that inspect.signature works on every method and function of the package, with
the declared argument names and defaults."""

import inspect

import pytest

import zorvanetic

SPECIAL = {"__init__", "__getitem__", "__len__", "__contains__", "__iter__", "__next__",
           "__enter__", "__exit__", "__iadd__", "__isub__", "__repr__"}


def callables():
    for name in zorvanetic.__all__:
        value = getattr(zorvanetic, name)
        if not isinstance(value, type):
            if callable(value):
                yield name, value
            continue
        if issubclass(value, BaseException) or value.__module__ != "zorvanetic":
            continue
        for member, raw in vars(value).items():
            if (member.startswith("__") and member not in SPECIAL) or isinstance(raw, property):
                continue
            attribute = getattr(value, member)
            if callable(attribute) and not isinstance(attribute, type):
                yield f"{name}.{member}", attribute


@pytest.mark.parametrize("name, function", list(callables()), ids=lambda x: x if isinstance(x, str) else "")
def test_signature_is_readable(name, function):
    inspect.signature(function)


@pytest.mark.parametrize("function, expected", [
    (zorvanetic.RpcClientSU.CallFunction,
     "(ServerFunctionName=None, ServerApplicationName=None, noWait=None)"),
    (zorvanetic.RpcServerMU.__init__, "(loop, slot_ceiling=32767)"),
    (zorvanetic.RpcServerMU.SetParameterValue, "(Index, ParamName, ParamValue)"),
    (zorvanetic.ObjCollection.Add, "(Key, Value, sKey=None)"),
    (zorvanetic.EventLoop.wait_until, "(condition, timeout=None)"),
    (zorvanetic.set_message_box_handler, "(handler)"),
    (zorvanetic.CreateObject, "(prog_id)"),
])
def test_signature_names_the_arguments(function, expected):
    assert str(inspect.signature(function)) == expected


@pytest.mark.parametrize("cls", [zorvanetic.RpcClientSU, zorvanetic.RpcServerMU,
                                 zorvanetic.RPCDataClass, zorvanetic.ObjCollection],
                         ids=lambda c: c.__name__)
def test_every_property_says_what_it_is(cls):
    for name, member in vars(cls).items():
        if isinstance(member, property):
            doc = member.__doc__ or ""
            assert doc.strip() and not doc.startswith("("), f"{cls.__name__}.{name}"
