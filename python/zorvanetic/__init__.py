"""Call a named function in another program over TCP and serve such calls: the client
control RpcClientSU, the server control RpcServerMU, the call record RPCDataClass and
the keyed collection ObjCollection, all driven by an EventLoop."""

import sys
import traceback
from types import TracebackType
from typing import Any, Callable, NamedTuple, Optional, Type

from . import _zorvanetic
from ._zorvanetic import *  # noqa: F401,F403 (the classes and functions of the library)

__version__: str = _zorvanetic.__version__


class HandlerExceptionArgs(NamedTuple):
    """What handler_exception_hook receives: the exception a handler raised and the
    handler (an event's handler, or work given to EventLoop.post)."""

    exc_type: Type[BaseException]
    exc_value: BaseException
    exc_traceback: Optional[TracebackType]
    handler: Any


def default_handler_exception_hook(args: HandlerExceptionArgs) -> None:
    """Prints the handler's exception with its traceback to standard error, as
    threading.excepthook does for a thread."""
    print(f"Exception in handler {args.handler!r}:", file=sys.stderr)
    traceback.print_exception(args.exc_type, args.exc_value, args.exc_traceback,
                              file=sys.stderr)


# Called with HandlerExceptionArgs for every exception a handler raises (except
# KeyboardInterrupt and SystemExit, which end the call that runs the loop), before
# the library reports it through the message box. Replace it to log elsewhere;
# None reports through the message box only.
handler_exception_hook: Optional[Callable[[HandlerExceptionArgs], Any]] = (
    default_handler_exception_hook)

__all__ = [name for name in dir(_zorvanetic) if not name.startswith("_")]
__all__ += ["HandlerExceptionArgs", "default_handler_exception_hook", "handler_exception_hook"]

# The library's classes are shown as the package's own (help(), repr of the types).
for _name in dir(_zorvanetic):
    _value = getattr(_zorvanetic, _name)
    if isinstance(_value, type) and _value.__module__.startswith("zorvanetic."):
        try:
            _value.__module__ = "zorvanetic"
        except (AttributeError, TypeError):
            pass
del _name, _value
