// Time per sweep per operator of the two series-expansion engines on chains
// of N = 64, 256, 1024 sites at β = N/4: the cost per operator should stay
// flat as N grows.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

#include "heisenberg_sse.hpp"
#include "tfim_sse.hpp"

namespace {

// CPU time of this thread: the figures should not depend on what else the
// machine is running.
double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

struct Timing {
    double ns_per_op, ns_per_slot, mean_n;
    std::uint64_t cutoff, sweeps;
};

// Thermalises with cutoff growth, then times sweeps at a fixed cutoff.
template <class Sweep, class Count>
Timing time_sweeps(Sweep&& sweep, Count&& ops, std::uint64_t& cutoff) {
    for (int k = 0; k < 200; ++k) sweep(true);
    const std::uint64_t sweeps = std::max<std::uint64_t>(20, 20'000'000 / std::max<std::uint64_t>(cutoff, 1));
    double sum_n = 0.0;
    const double t0 = thread_seconds();
    for (std::uint64_t k = 0; k < sweeps; ++k) {
        sweep(false);
        sum_n += static_cast<double>(ops());
    }
    const double ns = 1e9 * (thread_seconds() - t0) / static_cast<double>(sweeps);
    const double mean_n = sum_n / static_cast<double>(sweeps);
    return {ns / mean_n, ns / static_cast<double>(cutoff), mean_n, cutoff, sweeps};
}

void print(const char* what, std::uint32_t n, double beta, const Timing& t) {
    std::printf("%-28s N=%5u beta=%6.1f  <n>=%9.0f L=%8llu sweeps=%6llu  %6.2f ns/op/sweep  %6.2f ns/slot/sweep\n",
                what, n, beta, t.mean_n, static_cast<unsigned long long>(t.cutoff),
                static_cast<unsigned long long>(t.sweeps), t.ns_per_op, t.ns_per_slot);
}

}  // namespace

int main() {
    for (std::uint32_t n : {64u, 256u, 1024u}) {
        const double beta = n / 4.0;
        std::vector<vn::HeisenbergBond> hb;
        std::vector<vn::TfimBond> tb;
        for (std::uint32_t k = 0; k < n; ++k) {
            hb.emplace_back(k, (k + 1) % n);
            tb.push_back({k, (k + 1) % n, -0.5});  // ferromagnetic chain at its critical field h = 2|J|
        }

        vn::SseState hs = vn::make_heisenberg_state(n, hb, 16, 1);
        print("heisenberg ring", n, beta,
              time_sweeps([&](bool grow) { vn::sweep(hs, grow, beta); }, [&] { return hs.n_ops; }, hs.cutoff));

        for (bool quantum : {false, true}) {
            vn::State ts = vn::make_tfim_state(n, tb, 1.0, 16, 1);
            print(quantum ? "tfim ring, quantum cluster" : "tfim ring, classical cluster", n, beta,
                  time_sweeps([&](bool grow) { vn::sweep(ts, grow, quantum, beta); }, [&] { return ts.n_ops; },
                              ts.cutoff));
        }
    }
}
