#include "exact.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "pool.hpp"

namespace vn {

namespace {

struct Best {
    std::uint64_t state = 0;
    double energy = std::numeric_limits<double>::infinity();
};

// Energy of state t from the raw term list, in document order, with the
// bits as the doubles 0 and 1 (so a zero times an infinite coefficient is NaN,
// exactly as the direct sum gives it).
struct TermList {
    std::vector<std::uint32_t> i, j;
    std::vector<double> c;
    double offset = 0.0;

    explicit TermList(const Qubo& q) : offset(q.offset) {
        for (const QuboTerm& t : q.terms) {
            i.push_back(static_cast<std::uint32_t>(t.i));
            j.push_back(static_cast<std::uint32_t>(t.j));
            c.push_back(t.coeff);
        }
    }

    double energy(std::uint64_t t) const {
        double e = offset;
        for (std::size_t p = 0; p < c.size(); ++p) {
            const double xi = static_cast<double>((t >> i[p]) & 1u);
            const double xj = static_cast<double>((t >> j[p]) & 1u);
            e = e + (xi * c[p]) * xj;
        }
        return e;
    }

    // The first strictly lowest state of [lo, hi).
    Best scan(std::uint64_t lo, std::uint64_t hi) const {
        Best b;
        for (std::uint64_t t = lo; t < hi; ++t) {
            const double e = energy(t);
            if (e < b.energy) b = {t, e};
        }
        return b;
    }
};

constexpr std::uint64_t chunk_states = 1ull << 16;
constexpr std::uint64_t chunks_per_batch = 64;  // bounds the slot list for any n

}  // namespace

std::expected<ExactResult, std::string> solve_exact(const Qubo& q, std::size_t max_vars) {
    if (max_vars < q.n)
        return std::unexpected("n=" + std::to_string(q.n) + " exceeds max_vars=" + std::to_string(max_vars));
    if (q.n >= 64)
        return std::unexpected("n=" + std::to_string(q.n) +
                               " is too large to enumerate: the 2^n states must be countable in 64 bits, so n "
                               "must be at most 63");
    check_term_indices(q);

    const TermList terms(q);
    const std::uint64_t count = 1ull << q.n;
    const std::uint64_t chunks = (count + chunk_states - 1) / chunk_states;

    // Chunks run on the pool; each keeps its first strictly-best state and
    // they are combined in index order, which is the serial scan's answer.
    Best best;
    for (std::uint64_t first = 0; first < chunks; first += chunks_per_batch) {
        const std::uint64_t batch = std::min(chunks_per_batch, chunks - first);
        const auto found = parallel_map<Best>(batch, true, [&](std::size_t b) {
            const std::uint64_t lo = (first + b) * chunk_states;
            return terms.scan(lo, std::min(count, lo + chunk_states));
        });
        for (const Best& f : found)
            if (f.energy < best.energy) best = f;
    }

    ExactResult r;
    r.best_bits.resize(q.n);
    for (std::size_t k = 0; k < q.n; ++k) r.best_bits[k] = (best.state >> k) & 1u;
    r.best_energy = best.energy;
    r.n_states_enumerated = count;
    return r;
}

}  // namespace vn
