// The QUBO model: the document record, its energy, and the compressed-row
// adjacency every sampler sweeps over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vn {

struct QuboTerm {
    std::size_t i = 0;
    std::size_t j = 0;
    double coeff = 0.0;
};

struct Qubo {
    std::size_t n = 0;
    std::vector<QuboTerm> terms;
    double offset = 0.0;
};

using Bits = std::vector<std::uint8_t>;

// Energy from the raw term list, each byte taken at its numeric value.
// Throws InternalFault on a term index not below n or a bits length other than n.
double qubo_energy(const Qubo& q, std::span<const std::uint8_t> bits);

// Throws InternalFault when a term index is not below n.  Called before
// anything of size n is allocated, so an absurd n with bad terms fails cleanly.
void check_term_indices(const Qubo& q);

// Adjacency lists in compressed rows: the neighbours of k are
// nbr[off[k] .. off[k+1]) with weights w[...], in term order.
struct SparseAdj {
    std::size_t n = 0;
    double offset = 0.0;
    std::vector<double> linear;
    std::vector<std::size_t> off;  // n + 1 entries
    std::vector<std::uint32_t> nbr;
    std::vector<double> w;

    static SparseAdj from_qubo(const Qubo& q);

    std::size_t begin(std::size_t k) const { return off[k]; }
    std::size_t end(std::size_t k) const { return off[k + 1]; }

    // Bytes other than 1 count as 0; each off-diagonal term is counted once,
    // from the list of its smaller endpoint.
    double energy(std::span<const std::uint8_t> x) const;

    // h_k(x) = linear[k] + sum over list k of w * x[m].
    double local_field(std::span<const std::uint8_t> x, std::size_t k) const {
        double h = linear[k];
        for (std::size_t e = off[k]; e < off[k + 1]; ++e)
            if (x[nbr[e]] == 1) h += w[e];
        return h;
    }
};

}  // namespace vn
