"""Verify that library errors are raised as the zorvanetic.Error subclass of their number,
which a Python user also catches as the matching built-in exception, and that a setter's
error names its property."""

import pickle

import pytest

import zorvanetic

CASES = {
    # name: (act on a fresh client, collection or record, class, built-in, number)
    "time-out of the wrong type": (lambda c, k, r: setattr(c, "AnswerTimeOut", "10"),
                                   zorvanetic.TypeMismatchError, TypeError, 13),
    "negative message size": (lambda c, k, r: setattr(c, "MaxMessageBytes", -1),
                              zorvanetic.NumberOverflowError, OverflowError, 6),
    "message size of the wrong type": (lambda c, k, r: setattr(c, "MaxMessageBytes", "1"),
                                       zorvanetic.TypeMismatchError, TypeError, 13),
    "port past 32 bits": (lambda c, k, r: setattr(c, "ServerListeningPort", 2**40),
                          zorvanetic.NumberOverflowError, OverflowError, 6),
    "name of the wrong type": (lambda c, k, r: setattr(c, "ServerAddress", 5),
                               zorvanetic.TypeMismatchError, TypeError, 13),
    "encoding of the wrong type": (lambda c, k, r: setattr(c, "WireEncoding", "utf-8"),
                                   zorvanetic.TypeMismatchError, TypeError, 13),
    "line break in a name": (lambda c, k, r: setattr(c, "ServerFunctionName", "a\nb"),
                             zorvanetic.InvalidArgumentError, ValueError, 5),
    "missing key": (lambda c, k, r: k.Item("absent"), zorvanetic.InvalidArgumentError,
                    ValueError, 5),
    "parameter list of one row": (lambda c, k, r: r.SetParametersList([["A"]]),
                                  zorvanetic.SubscriptOutOfRangeError, IndexError, 9),
    "key filed twice": (lambda c, k, r: k.Add("b", 2, "one"), zorvanetic.DuplicateKeyError,
                        KeyError, 457),
}
SETTERS = {"time-out of the wrong type": "AnswerTimeOut",
           "negative message size": "MaxMessageBytes",
           "message size of the wrong type": "MaxMessageBytes",
           "port past 32 bits": "ServerListeningPort", "name of the wrong type": "ServerAddress",
           "encoding of the wrong type": "WireEncoding",
           "line break in a name": "ServerFunctionName"}


@pytest.mark.parametrize("name", CASES.keys())
def test_errors_are_caught_as_built_ins(loop, name):
    act, cls, builtin, number = CASES[name]
    client = zorvanetic.RpcClientSU(loop)
    collection = zorvanetic.ObjCollection()
    collection.Add("a", 1, "one")
    record = zorvanetic.RPCDataClass()
    with pytest.raises(builtin) as raised:
        act(client, collection, record)
    error = raised.value
    assert type(error) is cls and isinstance(error, zorvanetic.Error)
    assert error.number == number
    assert error.member == SETTERS.get(name)
    if name in SETTERS:
        assert str(error).endswith(f" (setting {SETTERS[name]})")


def test_a_failed_setter_leaves_the_property(loop):
    client = zorvanetic.RpcClientSU(loop)
    size = client.MaxMessageBytes
    with pytest.raises(OverflowError):
        client.MaxMessageBytes = -1
    assert client.MaxMessageBytes == size


@pytest.mark.parametrize("number, cls", [(5, zorvanetic.InvalidArgumentError),
                                         (40006, zorvanetic.SocketError),
                                         (40050, zorvanetic.MessageTooLargeError),
                                         (1234, zorvanetic.Error)])
def test_error_classes_keep_their_fields_and_pickle(number, cls):
    error = cls(number, "text", "Zorvanetic.RpcClientSU")
    again = pickle.loads(pickle.dumps(error))
    assert type(again) is cls
    assert (again.number, again.description, again.source, again.member) == (
        number, "text", "Zorvanetic.RpcClientSU", None)
    assert str(again) == f"Zorvanetic.RpcClientSU: error {number}: text"


def test_the_classes_are_the_package_s():
    assert zorvanetic.RpcClientSU.__module__ == "zorvanetic"
    assert repr(zorvanetic.TypeMismatchError) == "<class 'zorvanetic.TypeMismatchError'>"
