"""Exceptions raised by the package."""

from ._native import InternalFault

__all__ = ["BackendUnavailableError", "InternalFault", "translate_gpu_error"]

_NO_ADAPTER = "no compatible GPU adapter found"


class BackendUnavailableError(RuntimeError):
    """No GPU adapter is available for a GPU sampler; the message is the core's."""


def translate_gpu_error(error: ValueError) -> Exception:
    """The no-adapter failure of a GPU sampler becomes BackendUnavailableError."""
    message = str(error)
    if _NO_ADAPTER in message or "GPU library" in message:
        return BackendUnavailableError(message)
    return error
