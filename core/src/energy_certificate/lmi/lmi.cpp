/*
 * Turns each certificate question into one zero-cost SDP. In it, the top-left n×n block of X holds
 * the unknown matrix shifted down by its margin, and the rest of the diagonal holds a slack
 * matrix. Every upper-triangle entry of the matrix equation becomes one equality ⟨A_k, X⟩ = b_k,
 * built by `constraint` from a g whose inner product with the unknown reproduces that entry. After
 * `solve_sdp` the blocks are read back and the margin is added again. Their smallest eigenvalues,
 * together with an Optimal status, give the verdict; both energy-function questions share
 * `extract_continuous_stability_from_x` for that readback.
 */
#include "energy_certificate/lmi/lmi.hpp"

#include "energy_certificate/sdp/cone.hpp"

namespace vn {
namespace {

using Index = Eigen::Index;

std::string str(Index v) { return std::to_string(v); }

// Reported for dimension zero, and only after the other shape checks have passed.
const char* const kEmptyState = "the state dimension n must be at least 1";

// The constraint of pair (i, j) over a block of size dim: the symmetric part
// of g in the top-left corner (so that its product with a symmetric Y is
// ⟨g, Y⟩), plus the symmetric unit of the slack entry (off + i, off + j).
Mat constraint(Index dim, const Mat& g, Index off, Index i, Index j) {
    Mat a = Mat::Zero(dim, dim);
    const Index n = g.rows();
    if (n > 0) a.topLeftCorner(n, n) = symmetrize(g);
    // Off the diagonal the slack entry is split 0.5/0.5, so for symmetric X the pair contributes
    // exactly X₂₂[i][j]; on the diagonal a single 1 gives the same.
    if (i == j) {
        a(off + i, off + i) = 1.0;
    } else {
        a(off + i, off + j) = 0.5;
        a(off + j, off + i) = 0.5;
    }
    return a;
}

// g with ⟨g, Y⟩ = (Aᵀ·Y + Y·A)[i][j].
Mat continuous_lyap_entry(const Mat& a, Index i, Index j) {
    const Index n = a.rows();
    Mat g = Mat::Zero(n, n);
    // Column j of g collects column i of A and row i collects column j, so ⟨g, Y⟩ = Σₖ
    // a(k,i)·Y(k,j) + Σₖ a(k,j)·Y(i,k); for i = j, g(i,i) receives a(i,i) twice.
    for (Index k = 0; k < n; ++k) {
        g(k, j) += a(k, i);
        g(i, k) += a(k, j);
    }
    return g;
}

// The pairs (i, j), 0 ≤ i ≤ j < n, in row order.
template <class F>
void for_upper_pairs(Index n, F&& f) {
    // Yields n(n+1)/2 pairs, one equality each; for n = 2 that is (0,0), (0,1), (1,1). Both sides
    // of every equation are symmetric, so the upper triangle suffices.
    for (Index i = 0; i < n; ++i)
        for (Index j = i; j < n; ++j) f(i, j);
}

std::optional<std::string> require_square(const Mat& a) {
    // The shape check comes first, so a 0×3 matrix gets the shape message and only 0×0 gets
    // kEmptyState.
    if (a.rows() != a.cols()) return "A must be square; got " + str(a.rows()) + "×" + str(a.cols());
    if (a.rows() == 0) return std::string(kEmptyState);
    return std::nullopt;
}

bool optimal(const SdpSolution& s) { return s.status == SdpStatus::Optimal; }

// Builds, solves and reads back a Lyapunov program whose X₁₁ block carries
// the map g_of(i, j) and whose right-hand side is rhs(i, j).
template <class G, class R>
std::expected<LyapunovCertificate, std::string> lyapunov_certificate(const Mat& a, G g_of, R rhs) {
    const Index n = a.rows();
    std::vector<Mat> as;
    std::vector<double> b;
    for_upper_pairs(n, [&](Index i, Index j) {
        as.push_back(constraint(2 * n, g_of(i, j), n, i, j));
        b.push_back(rhs(i, j));
    });
    // A zero cost matrix makes this a pure feasibility problem: any feasible X serves.
    auto p = SdpProblem::create(Mat::Zero(2 * n, 2 * n), std::move(as), std::move(b));
    if (!p) return std::unexpected(p.error());
    SdpSolution s = solve_sdp(*p);
    // x and the status are read before s is moved into the call, because argument evaluation order
    // is unspecified and the by-value parameter may be move-constructed first.
    const Mat x = s.x;
    const bool opt = optimal(s);
    return extract_continuous_stability_from_x(x, static_cast<std::size_t>(n), opt, std::move(s));
}

}  // namespace

std::expected<SdpProblem, std::string> build_continuous_stability_sdp(const Mat& a) {
    if (auto msg = require_square(a)) return std::unexpected(*msg);
    const Index n = a.rows();
    // With P = X₁₁ + I, (AᵀP + PA)[i][j] = (AᵀX₁₁ + X₁₁A)[i][j] + (A + Aᵀ)[i][j]. Moving the known
    // terms right, plus Q's own I, gives this rhs, so each row reads AᵀP + PA + Q = 0 entrywise.
    const Mat rhs = -(a + a.transpose() + Mat::Identity(n, n));
    std::vector<Mat> as;
    std::vector<double> b;
    for_upper_pairs(n, [&](Index i, Index j) {
        as.push_back(constraint(2 * n, continuous_lyap_entry(a, i, j), n, i, j));
        b.push_back(rhs(i, j));
    });
    return SdpProblem::create(Mat::Zero(2 * n, 2 * n), std::move(as), std::move(b));
}

LyapunovCertificate extract_continuous_stability_from_x(const Mat& x, std::size_t n_, bool is_optimal,
                                                        SdpSolution solution) {
    const auto n = static_cast<Index>(n_);
    LyapunovCertificate out;
    // The unit shift is added back, so a positive semidefinite X₁₁ corresponds to P ⪰ I.
    out.p = x.topLeftCorner(n, n) + Mat::Identity(n, n);
    const Mat q = x.bottomRightCorner(n, n) + Mat::Identity(n, n);
    out.min_eig_p = SymEig::of(out.p).min();
    out.min_decay_rate = SymEig::of(q).min();
    // A non-optimal x still fills p and both eigenvalues; only the flag needs the Optimal status
    // and both minima above 1e-7.
    out.is_stable = is_optimal && out.min_eig_p > 1e-7 && out.min_decay_rate > 1e-7;
    out.solution = std::move(solution);
    return out;
}

std::expected<LyapunovCertificate, std::string> continuous_time_energy_function(const Mat& a) {
    auto p = build_continuous_stability_sdp(a);
    if (!p) return std::unexpected(p.error());
    SdpSolution s = solve_sdp(*p);
    const Mat x = s.x;
    const bool opt = optimal(s);
    return extract_continuous_stability_from_x(x, static_cast<std::size_t>(a.rows()), opt, std::move(s));
}

std::expected<LyapunovCertificate, std::string> discrete_time_energy_function(const Mat& a) {
    if (auto msg = require_square(a)) return std::unexpected(*msg);
    const Mat ata = a.transpose() * a;
    // ⟨(a_i·a_jᵀ + a_j·a_iᵀ)/2 − E_ij, Y⟩ = (Aᵀ·Y·A − Y)[i][j]
    auto g_of = [&](Index i, Index j) {
        Mat g = a.col(i) * a.col(j).transpose();
        g(i, j) -= 1.0;
        return g;
    };
    // With P = Y + I, AᵀPA − P = (AᵀYA − Y) + AᵀA − I. Each row sets (AᵀYA − Y)[i][j] + X₂₂[i][j]
    // = −(AᵀA)[i][j], which leaves AᵀPA − P = −(X₂₂ + I) = −Q.
    return lyapunov_certificate(a, g_of, [&](Index i, Index j) { return -ata(i, j); });
}

std::expected<StateFeedbackCertificate, std::string> continuous_time_state_feedback(const Mat& a, const Mat& b) {
    if (auto msg = require_square(a)) return std::unexpected(*msg);
    const Index n = a.rows();
    if (b.rows() != n)
        return std::unexpected("B must have " + str(n) + " rows (matching state dim); got " + str(b.rows()));
    const Index m = b.cols();
    // For m = 1 and n = 2, ℓ = (L[0][0], L[0][1]).
    const Index k = m * n;  // ℓ[r·n + c] = L[r][c]
    const Mat rhs = -(a + a.transpose() + Mat::Identity(n, n));
    std::vector<Mat> as;
    std::vector<double> bs;
    std::vector<std::vector<double>> a_free;
    for_upper_pairs(n, [&](Index i, Index j) {
        // ⟨g, Y⟩ = (A·Y + Y·Aᵀ)[i][j]
        Mat g = Mat::Zero(n, n);
        for (Index q = 0; q < n; ++q) {
            g(q, j) += a(i, q);
            g(i, q) += a(j, q);
        }
        as.push_back(constraint(2 * n, g, n, i, j));
        bs.push_back(rhs(i, j));
        // coefficient of L[r][c] in (B·L + Lᵀ·Bᵀ)[i][j]
        std::vector<double> row(static_cast<std::size_t>(k), 0.0);
        // L[r][j] enters through (B·L)[i][j] with weight B[i][r], and L[r][i] through
        // (Lᵀ·Bᵀ)[i][j] with weight B[j][r]; on the diagonal both land in one slot, doubling it.
        for (Index r = 0; r < m; ++r) {
            row[static_cast<std::size_t>(r * n + j)] += b(i, r);
            row[static_cast<std::size_t>(r * n + i)] += b(j, r);
        }
        a_free.push_back(std::move(row));
    });
    // The k free variables have zero cost; row t of a_free holds the ℓ coefficients of equality t,
    // in the same order as as and bs.
    auto p = SdpProblem::new_with_free_optional_sparse(Mat::Zero(2 * n, 2 * n), std::move(as), std::nullopt,
                                                       std::vector<double>(static_cast<std::size_t>(k), 0.0),
                                                       std::move(a_free), std::move(bs));
    if (!p) return std::unexpected(p.error());

    StateFeedbackCertificate out;
    out.solution = solve_sdp(*p);
    const Mat& x = out.solution.x;
    // Y and Q get their unit shift back, and L is unpacked from x_free in the ℓ[r·n + c] order
    // used above.
    const Mat y = x.topLeftCorner(n, n) + Mat::Identity(n, n);
    const Mat q = x.bottomRightCorner(n, n) + Mat::Identity(n, n);
    Mat l(m, n);
    for (Index r = 0; r < m; ++r)
        for (Index c = 0; c < n; ++c) l(r, c) = out.solution.x_free[static_cast<std::size_t>(r * n + c)];
    const SymEig ye = SymEig::of(y);
    // P = Y⁻¹ and K = L·P. Multiplying the equation by P on both sides gives P(A + BK) + (A +
    // BK)ᵀP = −P·Q·P.
    out.p = ye.inverse(1e-14);
    out.k = l * out.p;
    out.min_eig_p = SymEig::of(out.p).min();
    out.min_decay_rate = SymEig::of(q).min();
    // The flag tests Y's smallest eigenvalue, not P's; min_eig_p is only reported.
    out.is_stabilizable = optimal(out.solution) && ye.min() > 1e-7 && out.min_decay_rate > 1e-7;
    return out;
}

std::expected<HinfCertificate, std::string> hinf_analysis_with_slack(const Mat& a, const Mat& b, const Mat& c,
                                                                     const Mat& d, double gamma, double eps) {
    if (gamma <= 0.0) return std::unexpected("gamma must be strictly positive");
    if (eps <= 0.0) return std::unexpected("epsilon must be strictly positive");
    const Index n = a.rows();
    if (a.cols() != n)
        return std::unexpected("A must be square (" + str(n) + "×" + str(n) + "); got " + str(n) + "×" +
                               str(a.cols()));
    if (b.rows() != n) return std::unexpected("B must have " + str(n) + " rows; got " + str(b.rows()));
    if (c.cols() != n) return std::unexpected("C must have " + str(n) + " columns; got " + str(c.cols()));
    const Index m = b.cols(), p = c.rows();
    if (d.rows() != p || d.cols() != m)
        return std::unexpected("D must be " + str(p) + "×" + str(m) + "; got " + str(d.rows()) + "×" +
                               str(d.cols()));
    // Because this check comes last, a 0×0 A with a mismatched B, C or D reports the shape error
    // instead.
    if (n == 0) return std::unexpected(kEmptyState);

    // Blocks of M(P): state 0…n−1, disturbance n…n+m−1, output n+m…N−1.
    const Index N = n + m + p;
    enum Block { State, Dist, Out };
    auto block = [&](Index i) { return i < n ? State : i < n + m ? Dist : Out; };
    auto local = [&](Index i) { return i < n ? i : i < n + m ? i - n : i - n - m; };

    std::vector<Mat> as;
    std::vector<double> bs;
    for_upper_pairs(N, [&](Index i, Index j) {
        const Block bi = block(i), bj = block(j);
        const Index jl = local(j), il = local(i);
        // ⟨g, P⟩ = Λ(P)[i][j]; only state–state and state–disturbance depend on P.
        Mat g = Mat::Zero(n, n);
        double rhs = 0.0;
        // With P = X₁₁ + εI and S the N×N slack block, each branch sets Λ(X₁₁)[i][j] + S[i][j] to
        // the ε-shifted known part, so M(P) = −S − εI with M = [[AᵀP + PA, PB, Cᵀ], [BᵀP, −γ²I,
        // Dᵀ], [C, D, −I]]. For example, S = γ² − ε on the disturbance diagonal gives −γ² = −S −
        // ε.
        if (bi == State && bj == State) {
            g = continuous_lyap_entry(a, i, j);
            rhs = -eps * (a(i, j) + a(j, i)) - (i == j ? eps : 0.0);
        } else if (bi == State && bj == Dist) {
            for (Index k = 0; k < n; ++k) g(i, k) += b(k, jl);  // (P·B)[i][j′]
            rhs = -eps * b(i, jl);
        } else if (bi == State && bj == Out) {
            // C and D entries do not depend on P, so g stays zero, and only the slack, with
            // flipped sign, meets them.
            rhs = -c(jl, i);
        } else if (bi == Dist && bj == Dist) {
            rhs = i == j ? gamma * gamma - eps : 0.0;
        } else if (bi == Dist && bj == Out) {
            rhs = -d(jl, il);
        } else {
            rhs = i == j ? 1.0 - eps : 0.0;
        }
        as.push_back(constraint(n + N, g, n, i, j));
        bs.push_back(rhs);
    });
    auto prob = SdpProblem::create(Mat::Zero(n + N, n + N), std::move(as), std::move(bs));
    if (!prob) return std::unexpected(prob.error());

    HinfCertificate out;
    out.solution = solve_sdp(*prob);
    out.p = out.solution.x.topLeftCorner(n, n) + eps * Mat::Identity(n, n);
    out.gamma = gamma;
    // Only the status and P's eigenvalues are tested, with a fixed 1e-7 threshold independent of
    // eps; the slack block is not inspected here.
    out.holds = optimal(out.solution) && SymEig::of(out.p).min() > 1e-7;
    return out;
}

}  // namespace vn
