"""The one error of the desktop harness: a part of the desktop that did not come up or
answer as it must."""


class SessionError(RuntimeError):
    pass
