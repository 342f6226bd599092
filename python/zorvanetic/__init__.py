"""Call a named function in another program over TCP and serve such calls: the client
control RpcClientSU, the server control RpcServerMU, the call record RPCDataClass and
the keyed collection ObjCollection, all driven by an EventLoop."""

from . import _zorvanetic
from ._zorvanetic import *  # noqa: F401,F403 (the classes and functions of the library)

__version__: str = _zorvanetic.__version__

__all__ = [name for name in dir(_zorvanetic) if not name.startswith("_")]

# The library's classes are shown as the package's own (help(), repr of the types).
for _name in __all__:
    _value = getattr(_zorvanetic, _name)
    if isinstance(_value, type) and _value.__module__.startswith("zorvanetic."):
        try:
            _value.__module__ = "zorvanetic"
        except (AttributeError, TypeError):
            pass
del _name, _value
