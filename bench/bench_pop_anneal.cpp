// Population annealing throughput on the sparse annealing instance.
#include "instances.hpp"
#include "pop_anneal.hpp"

int main() {
    const vn::Qubo q = vn::bench::sparse_qubo(2000, 6, 1);
    for (bool parallel : {false, true}) {
        const vn::PaOptions o{16, 100, 10, 0.1, 5.0, 12345, parallel};
        // The result is discarded, because only the time matters. The rate counts 16 × 100 × 10 ×
        // 2000 = 32,000,000 attempts, one per variable per sweep per step per member.
        const auto t = vn::bench::timed([&] { (void)vn::solve_pa(q, o); });
        vn::bench::report(std::string("PA sparse n=2000 R=16 100 steps x 10 sw") + (parallel ? " pool" : " serial"),
                          t, 16.0 * 100.0 * 10.0 * 2000.0, "attempts");
    }
}
