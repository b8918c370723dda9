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

// Energies of the raw term list, in document order, with the bits as the
// doubles 0 and 1 (so a zero times an infinite coefficient is NaN, exactly as
// the direct sum gives it).  States are evaluated in aligned blocks of 64 so
// that the same scalar sequence runs in vector lanes: the low six bits vary
// across a block and come from a table, the others are constant in it.
class TermList {
public:
    static constexpr std::uint64_t block = 64;

    explicit TermList(const Qubo& q) : offset_(q.offset) {
        for (const QuboTerm& t : q.terms) {
            i_.push_back(static_cast<std::uint32_t>(t.i));
            j_.push_back(static_cast<std::uint32_t>(t.j));
            c_.push_back(t.coeff);
        }
        for (std::uint64_t s = 0; s < block; ++s) {
            ones_[s] = 1.0;
            zeros_[s] = 0.0;
            for (int k = 0; k < 6; ++k) low_[k][s] = static_cast<double>((s >> k) & 1u);
        }
    }

    // The first strictly lowest state of [lo, hi), lo a multiple of 64.
    Best scan(std::uint64_t lo, std::uint64_t hi) const {
        Best b;
        alignas(64) double e[block];
        for (std::uint64_t t0 = lo; t0 < hi; t0 += block) {
            const std::uint64_t width = std::min<std::uint64_t>(block, hi - t0);
            energies(t0, width, e);
            for (std::uint64_t s = 0; s < width; ++s)
                if (e[s] < b.energy) b = {t0 + s, e[s]};
        }
        return b;
    }

private:
    const double* bit_lane(std::uint32_t k, std::uint64_t t0) const {
        if (k < 6) return low_[k];
        return ((t0 >> k) & 1u) ? ones_ : zeros_;
    }

    void energies(std::uint64_t t0, std::uint64_t width, double* e) const {
        for (std::uint64_t s = 0; s < width; ++s) e[s] = offset_;
        for (std::size_t p = 0; p < c_.size(); ++p) {
            const double* xi = bit_lane(i_[p], t0);
            const double* xj = bit_lane(j_[p], t0);
            const double c = c_[p];
            for (std::uint64_t s = 0; s < width; ++s) e[s] = e[s] + (xi[s] * c) * xj[s];
        }
    }

    double offset_;
    std::vector<std::uint32_t> i_, j_;
    std::vector<double> c_;
    alignas(64) double low_[6][block];
    alignas(64) double ones_[block], zeros_[block];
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
