// Sum-of-squares test by the Gram-matrix method: p is a sum of squares when
// p = zᵀ·X·z for some X ⪰ 0, z the monomials up to half the degree of p.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "energy_certificate/polynomial.hpp"
#include "energy_certificate/sdp/ipm.hpp"
#include "energy_certificate/sdp/problem.hpp"

namespace vn {

// Equality constraints ⟨A_m, X⟩ = b_m over one dim×dim block, each A_m given
// by the upper-triangle triples of its few nonzeros (an off-diagonal triple
// holds both mirrored entries).
struct GramConstraints {
    std::size_t dim = 0;
    std::vector<Exponents> monomials;          // one per constraint, lexicographic
    std::vector<std::vector<SparseEntry>> a;   // per constraint
    std::vector<double> b;
};

// The feasibility program min ⟨0, X⟩ s.t. the constraints, X ⪰ 0, with the
// dense A_m and, on request, their sparse forms for the solver's inner
// products.  The certificates hand over the dense list alone: at the sizes
// that solve in reasonable time the eigendecompositions dominate and the
// sparse forms save nothing measurable (bench_sos shows both).  A refusal of
// the problem is the message.
std::expected<SdpProblem, std::string> gram_feasibility_problem(const GramConstraints& g,
                                                                bool sparse_forms = false);

// The Gram constraints of p over `basis`: one per monomial of p or of a
// product basis[i] + basis[j], the coefficient of x^m matched.
GramConstraints sos_constraints(const Polynomial& p, const std::vector<Exponents>& basis);

struct SosCertificate {
    Mat gram;                       // X, B×B
    std::vector<Exponents> basis;   // monomial_basis(n_vars, d/2)
    SdpSolution solution;
    double min_eig_gram = 0.0;
    bool is_sos = false;
};

// Odd degree is answered at once (not a sum of squares, no program solved).
std::expected<SosCertificate, std::string> is_sos(const Polynomial& p);

// Number of monomials of degree ≤ d in n variables, C(n + d, d), as a double
// (saturating at infinity rather than wrapping).
double count_monomials(std::uint64_t n, std::uint64_t d);

// Refuses, as an allocation failure (std::bad_alloc), a program whose dense
// constraint matrices (m of them, dim×dim) would not fit in the machine's
// physical memory: better than exhausting it one small allocation at a time.
void require_program_fits(double m, double dim);

// Sorted, duplicate-free copy of a list of exponent vectors.
std::vector<Exponents> sorted_unique(std::vector<Exponents> v);

// Position of e in a sorted, duplicate-free list that holds it.
std::size_t index_of(const std::vector<Exponents>& sorted, const Exponents& e);

}  // namespace vn
