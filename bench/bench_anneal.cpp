// Simulated annealing throughput: spin-flip attempts per second, with the
// chains serial on the calling thread and on the pool.
#include "anneal.hpp"
#include "instances.hpp"

namespace {

volatile double sink;

void measure(const std::string& name, const vn::Qubo& q, std::size_t reads, std::size_t sweeps) {
    for (bool parallel : {false, true}) {
        const vn::SaOptions o{reads, sweeps, 0.1, 5.0, 12345, parallel};
        vn::SampleSet s;
        const auto t = vn::bench::timed([&] { s = vn::solve_sa(q, o); });
        sink = s.best.energy;
        vn::bench::report("SA " + name + (parallel ? " pool" : " serial"), t,
                          double(reads) * double(sweeps) * double(q.n), "attempts");
    }
}

}  // namespace

int main() {
    measure("sparse n=2000 deg 6, 16x1000 sw", vn::bench::sparse_qubo(2000, 6, 1), 16, 1000);
    measure("dense n=200, 16x1000 sw", vn::bench::dense_qubo(200, 2), 16, 1000);
}
