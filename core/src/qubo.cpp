/*
 * Checks QUBO term indices, evaluates the energy straight from the term list, and converts the
 * terms into compressed-row adjacency. Diagonal terms fold into linear, and each off-diagonal term
 * is stored in the rows of both its ends. Repeated terms stay separate entries whose weights add.
 */
#include "qubo.hpp"

#include <limits>

#include "fault.hpp"

namespace vn {

void check_term_indices(const Qubo& q) {
    for (const QuboTerm& t : q.terms)
        check(t.i < q.n && t.j < q.n, "QUBO term index out of range: every i and j must be below n");
}

double qubo_energy(const Qubo& q, std::span<const std::uint8_t> bits) {
    check_term_indices(q);
    check(bits.size() == q.n, "bits length mismatch: the bit vector must have n elements");
    double e = q.offset;
    for (const QuboTerm& t : q.terms)
        e = e + (static_cast<double>(bits[t.i]) * t.coeff) * static_cast<double>(bits[t.j]);
    return e;
}

SparseAdj SparseAdj::from_qubo(const Qubo& q) {
    check_term_indices(q);
    // Neighbour indices are stored as 32-bit values, so n must fit below the 32-bit maximum.
    check(q.n < std::numeric_limits<std::uint32_t>::max(), "QUBO too large: n must fit in 32 bits");
    SparseAdj a;
    a.n = q.n;
    a.offset = q.offset;
    a.linear.assign(q.n, 0.0);
    a.off.assign(q.n + 1, 0);

    // Count degrees, then fill each row in term order.
    for (const QuboTerm& t : q.terms)
        if (t.i != t.j) {
            // Degrees are counted one slot to the right, so the prefix sum turns off into row
            // starts. Terms (0,1) and (1,2) with n = 3 give counts 0,1,2,1 and starts 0,1,3,4, so
            // row 1 holds 0 then 2.
            ++a.off[t.i + 1];
            ++a.off[t.j + 1];
        }
    for (std::size_t k = 0; k < q.n; ++k) a.off[k + 1] += a.off[k];
    a.nbr.resize(a.off[q.n]);
    a.w.resize(a.off[q.n]);
    // fill holds the next free position of each row and advances as each entry is written.
    std::vector<std::size_t> fill(a.off.begin(), a.off.end() - 1);
    for (const QuboTerm& t : q.terms) {
        if (t.i == t.j) {
            a.linear[t.i] += t.coeff;
            continue;
        }
        a.nbr[fill[t.i]] = static_cast<std::uint32_t>(t.j);
        a.w[fill[t.i]++] = t.coeff;
        a.nbr[fill[t.j]] = static_cast<std::uint32_t>(t.i);
        a.w[fill[t.j]++] = t.coeff;
    }
    return a;
}

double SparseAdj::energy(std::span<const std::uint8_t> x) const {
    double e = offset;
    for (std::size_t k = 0; k < n; ++k) {
        if (x[k] != 1) continue;
        e += linear[k];
        for (std::size_t p = off[k]; p < off[k + 1]; ++p)
            if (x[nbr[p]] == 1 && k < nbr[p]) e += w[p];
    }
    return e;
}

}  // namespace vn
