// Parallel tempering throughput on the sparse annealing instance.
#include "instances.hpp"
#include "pt.hpp"

int main() {
    const vn::Qubo q = vn::bench::sparse_qubo(2000, 6, 1);
    for (bool parallel : {false, true}) {
        const vn::PtOptions o{16, 1000, 10, 0.1, 5.0, 1, 12345, parallel};
        const auto t = vn::bench::timed([&] { (void)vn::solve_pt(q, o); });
        // Attempts are counted as 16 replicas × 1000 sweeps × 2000 variables = 32,000,000. The
        // option value 10 does not enter the count.
        vn::bench::report(std::string("PT sparse n=2000 K=16 1000 sw") + (parallel ? " pool" : " serial"), t,
                          16.0 * 1000.0 * 2000.0, "attempts");
    }
}
