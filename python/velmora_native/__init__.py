"""QUBO samplers, CDCL SAT, quantum Monte Carlo, SDP certificates and dense
symmetric linear algebra, computed by the C++ extension module ``_native``.

Every computation is deterministic: the same problem and options give the
same result, bit for bit, whatever the number of threads.  Documented input
errors raise ``ValueError`` with the core's words; a failed internal check
raises ``InternalFault`` (a ``BaseException``, so ``except Exception`` does not
swallow it); a GPU sampler without an adapter raises
``BackendUnavailableError``.
"""

from . import _native
from ._errors import BackendUnavailableError, InternalFault
from .control import (HinfCertificate, LyapunovCertificate, StateFeedbackCertificate, hinf_analysis,
                      lyapunov_continuous, lyapunov_discrete, state_feedback)
from .linalg import cholesky_solve, continuous_lyapunov, eigh
from .qmc import HeisenbergResult, TfimResult, chain_bonds, heisenberg_sse, tfim_sse
from .qubo import (ExactResult, GpuPaResult, GpuSaResult, PaResult, PtResult, Qubo, Sample, SampleSet, SqaResult,
                   energy, sample_pa, sample_pa_gpu, sample_pt, sample_sa, sample_sa_gpu, sample_sqa, solve_exact)
from .sat import Cnf, SatResult, format_dimacs, parse_dimacs, read_dimacs, solve_sat
from .sos import Polynomial, SosLyapunovResult, SosResult, is_sos, sos_lyapunov

__all__ = [
    "BackendUnavailableError", "InternalFault", "version",
    "Qubo", "Sample", "SampleSet", "ExactResult", "PtResult", "PaResult", "SqaResult", "GpuSaResult",
    "GpuPaResult", "energy", "sample_sa", "solve_exact", "sample_pt", "sample_pa", "sample_sqa", "sample_sa_gpu",
    "sample_pa_gpu",
    "Cnf", "SatResult", "solve_sat", "parse_dimacs", "read_dimacs", "format_dimacs",
    "TfimResult", "HeisenbergResult", "tfim_sse", "heisenberg_sse", "chain_bonds",
    "LyapunovCertificate", "StateFeedbackCertificate", "HinfCertificate", "lyapunov_continuous",
    "lyapunov_discrete", "state_feedback", "hinf_analysis",
    "Polynomial", "SosResult", "SosLyapunovResult", "is_sos", "sos_lyapunov",
    "cholesky_solve", "eigh", "continuous_lyapunov",
]


def version() -> str:
    """The core's name and version, e.g. ``"velmora-core 0.2.0"``."""
    return _native.version()
