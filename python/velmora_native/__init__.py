"""QUBO samplers, CDCL SAT, quantum Monte Carlo, SDP certificates and dense
symmetric linear algebra, computed by the C++ extension module ``_native``."""

from . import _native
from ._native import InternalFault

__all__ = ["InternalFault", "version"]


def version() -> str:
    """The core's name and version, e.g. ``"velmora-core 0.2.0"``."""
    return _native.version()
