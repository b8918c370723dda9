// Throughput of the sum-of-squares certificates, documents included: read
// the polynomial document, build and solve the Gram program, write the report.
// Each program is also solved with and without sparse constraint forms, to
// show what they would save and that the solver status does not move.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "doc/codec.hpp"
#include "energy_certificate/sos.hpp"
#include "energy_certificate/sos_lyapunov.hpp"
#include "records/polynomial_doc.hpp"
#include "records/sos_records.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Σ_k q_k², three random q_k of degree `half`, as a polynomial document.
std::string random_sos_document(std::uint64_t n, std::uint32_t half, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const auto z = vn::monomial_basis(n, half);
    vn::Polynomial p(n);
    for (int k = 0; k < 3; ++k) {
        std::vector<double> q(z.size());
        for (auto& c : q) c = u(rng);
        for (std::size_t i = 0; i < z.size(); ++i)
            for (std::size_t j = 0; j < z.size(); ++j) p.add_term(vn::add_exponents(z[i], z[j]), q[i] * q[j]);
    }
    std::string doc = "{\"n_vars\":" + std::to_string(n) + ",\"terms\":[";
    bool first = true;
    for (const auto& [e, c] : p.terms) {
        doc += first ? "[" : ",[";
        first = false;
        doc += vn::doc::to_json(e) + "," + vn::doc::to_json(c) + "]";
    }
    return doc + "]}";
}

std::string sos_call(const std::string& text) {
    auto value = vn::doc::parse<vn::doc::Value>(text);
    auto p = vn::doc::parse_polynomial_json(*value);
    return vn::doc::to_json(vn::sos_doc::report(*vn::is_sos(*p)));
}

// The fastest of `reps` calls: the machine is shared, the minimum is the
// least disturbed figure.
template <class F>
double millis_per_call(F&& f, int reps) {
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

// Solve time of one program with and without its sparse constraint forms.
struct SolveTimes {
    double sparse_ms, dense_ms;
    bool same_status;
};
SolveTimes solve_times(const vn::GramConstraints& g) {
    auto sparse = *vn::gram_feasibility_problem(g, true);
    auto dense = *vn::gram_feasibility_problem(g, false);
    vn::SdpSolution a, b;
    const double sparse_ms = millis_per_call([&] { a = vn::solve_sdp(sparse); }, 10);
    const double dense_ms = millis_per_call([&] { b = vn::solve_sdp(dense); }, 10);
    return {sparse_ms, dense_ms, a.status == b.status};
}

void bench_sos(std::uint64_t n, std::uint32_t degree, std::mt19937_64& rng) {
    const std::string text = random_sos_document(n, degree / 2, rng);
    auto p = *vn::doc::parse_polynomial_json(*vn::doc::parse<vn::doc::Value>(text));
    const auto basis = vn::monomial_basis(n, degree / 2);
    const auto g = vn::sos_constraints(p, basis);
    const auto cert = *vn::is_sos(p);
    const double ms = millis_per_call([&] { return sos_call(text); }, 10);
    const auto t = solve_times(g);
    std::printf("is_polynomial_sos  n=%llu deg=%u  B=%2zu m=%3zu  %8.3f ms/call  %6.1f calls/s  %2llu iters  %-8s"
                "  solve: sparse %8.3f ms, dense %8.3f ms%s\n",
                static_cast<unsigned long long>(n), degree, basis.size(), g.monomials.size(), ms, 1000.0 / ms,
                static_cast<unsigned long long>(cert.solution.iterations), cert.is_sos ? "sos" : "not sos",
                t.sparse_ms, t.dense_ms, t.same_status ? "" : "  (status differs)");
}

vn::Polynomial poly2(std::initializer_list<std::pair<vn::Exponents, double>> terms) {
    vn::Polynomial p(2);
    for (const auto& [e, c] : terms) p.add_term(e, c);
    return p;
}

void bench_lyapunov(std::uint32_t degree) {
    // ẋ = −x − 2y², ẏ = −y + x·y − y³
    const std::vector<vn::Polynomial> f{poly2({{{1, 0}, -1.0}, {{0, 2}, -2.0}}),
                                        poly2({{{0, 1}, -1.0}, {{1, 1}, 1.0}, {{0, 3}, -1.0}})};
    const auto prog = vn::sos_lyapunov_program(f, degree, 0.01);
    const auto cert = *vn::sos_lyapunov(f, degree, 0.01);
    const double ms = millis_per_call(
        [&] { return vn::doc::to_json(vn::sos_doc::report(*vn::sos_lyapunov(f, degree, 0.01))); }, 10);
    const auto t = solve_times(prog.constraints);
    std::printf("sos_lyapunov       n=2 D=%u    N=%2zu m=%3zu  %8.3f ms/call  %6.1f calls/s  %2llu iters  %-8s"
                "  solve: sparse %8.3f ms, dense %8.3f ms%s\n",
                degree, prog.constraints.dim, prog.constraints.monomials.size(), ms, 1000.0 / ms,
                static_cast<unsigned long long>(cert.solution.iterations), cert.is_lyapunov ? "lyapunov" : "refused",
                t.sparse_ms, t.dense_ms, t.same_status ? "" : "  (status differs)");
}

}  // namespace

int main() {
    std::mt19937_64 rng(2024);
    for (std::uint64_t n : {2u, 3u})
        for (std::uint32_t degree : {4u, 6u}) bench_sos(n, degree, rng);
    bench_sos(3, 8, rng);
    bench_sos(4, 6, rng);
    for (std::uint32_t degree : {1u, 2u}) bench_lyapunov(degree);
}
