// Exact enumeration throughput: states per second for n = 24 with 30 terms.
#include <random>

#include "exact.hpp"
#include "instances.hpp"

int main() {
    std::mt19937_64 r(3);
    vn::Qubo q;
    q.n = 24;
    for (int t = 0; t < 30; ++t) q.terms.push_back({r() % 24, r() % 24, double(int(r() % 9) - 4)});
    double states = 0;
    const auto t = vn::bench::timed([&] { states = double(vn::solve_exact(q, 24)->n_states_enumerated); });
    vn::bench::report("exact n=24, 30 terms", t, states, "states");
}
