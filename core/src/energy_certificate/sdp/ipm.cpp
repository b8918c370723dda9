/*
 * Solves a semidefinite program over a symmetric X plus free variables with a primal–dual
 * interior-point loop. solve_sdp builds an Engine, which turns the constraints into sparse form,
 * precomputes per-constraint column updates and the singular value basis of the free-variable
 * matrix B, and then iterates: residuals, stopping test, a Schur matrix for the default or the
 * Nesterov–Todd direction, factorisation, a predictor, a centring parameter, a corrector and
 * separate primal and dual steps. SchurSystem::factorise must run before solve_joint_newton, which
 * reads its LU factors, N̂, Ŝ and the stored basis pointer. X_, Z_, y_ and xf_ carry the iterate
 * from one iteration to the next.
 */
#include "energy_certificate/sdp/ipm.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "energy_certificate/sdp/cone.hpp"
#include "energy_certificate/sdp/nt.hpp"

namespace vn {

std::string_view status_text(SdpStatus s) {
    switch (s) {
        case SdpStatus::Optimal: return "Optimal";
        case SdpStatus::IterationLimit: return "IterationLimit";
        case SdpStatus::NumericalFailure: return "NumericalFailure";
    }
    // Reached only for a value outside the three enumerators, e.g. one cast from an integer.
    return "NumericalFailure";
}

BoundaryStep step_to_boundary(const Mat& p, const Mat& dp, double floor) {
    // P + s·ΔP = P^½·(I + s·P^−½·ΔP·P^−½)·P^½ stays semidefinite while 1 + s·λ ≥ 0 for the
    // smallest λ; the floor keeps P^−½ finite when P is singular.
    const Mat p_inv_sqrt = SymEig::of(p).inv_sqrt(floor);
    const double lambda = SymEig::of(p_inv_sqrt * dp * p_inv_sqrt).min();
    // Example: λ = −4 gives s = 0.25, the point where 1 + s·λ reaches 0; λ ≥ 0 never reaches the
    // boundary, so s = 1.
    return {lambda >= 0.0 ? 1.0 : -1.0 / lambda, lambda};
}

void sub_ai_scaled(const SdpProblem& p, std::size_t i, Mat& m, double s) {
    if (p.a_sparse) (*p.a_sparse)[i].sub_scaled_from(m, s);
    else m -= s * p.a[i];
}

FreeBasis FreeBasis::of(const Mat& b) {
    FreeBasis out;
    // An empty B gives an m×0 U and a k×0 V, so r = 0 and solve_joint_newton returns a zero Δx.
    if (b.cols() == 0 || b.rows() == 0) {
        out.u.resize(b.rows(), 0);
        out.sigma.resize(0);
        out.v.resize(b.cols(), 0);
        return out;
    }
    Eigen::JacobiSVD<Mat> svd(b, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Vec& s = svd.singularValues();
    // B is problem data, not a computed quantity: a relative cut far below
    // any meaningful coefficient separates its true rank from rounding.
    const double cut = s(0) * 1e-12;
    Eigen::Index r = 0;
    while (r < s.size() && s(r) > cut) ++r;
    out.u = svd.matrixU().leftCols(r);
    out.sigma = s.head(r);
    out.v = svd.matrixV().leftCols(r);
    return out;
}

namespace {

bool has_zero_pivot(const Eigen::PartialPivLU<Mat>& lu) {
    // Only an exactly zero pivot counts; a tiny pivot passes and shows up later as non-finite
    // values.
    return (lu.matrixLU().diagonal().array() == 0.0).any();
}

}  // namespace

// Only a pointer to `basis` is kept, so the basis must outlive every solve that uses this system.
// An empty M skips the LU, and r = 0 returns before N̂ and Ŝ are built.
bool SchurSystem::factorise(Mat schur, const FreeBasis& basis) {
    m = std::move(schur);
    free = &basis;
    if (m.rows() > 0) {
        lu.compute(m);
        if (has_zero_pivot(lu)) return false;
    }
    const Eigen::Index r = basis.u.cols();
    if (r == 0) return true;
    // N̂ = M⁻¹·U column by column, and Ŝ = Uᵀ·M⁻¹·U is the free block's Schur complement in the
    // reduced basis.
    n_hat = lu.solve(basis.u);
    s_hat_lu.compute(basis.u.transpose() * n_hat);
    return !has_zero_pivot(s_hat_lu);
}

Vec refined_lu_solve(const SchurSystem& s, const Vec& r, std::uint64_t steps) {
    // An empty right side is returned unchanged, which also covers an M with no rows, where no LU
    // was computed.
    if (r.size() == 0) return r;
    Vec x = s.lu.solve(r);
    for (std::uint64_t t = 0; t < steps; ++t) {
        // The residual is taken against the unfactored M, and each pass solves for a correction to
        // x; the 1e-12 cut is absolute.
        const Vec e = r - s.m * x;
        if (e.norm() < 1e-12) break;
        x += s.lu.solve(e);
    }
    return x;
}

std::pair<Vec, Vec> solve_joint_newton(const SchurSystem& s, const Vec& r, const Vec& r_f, std::uint64_t steps) {
    Vec y0 = refined_lu_solve(s, r, steps);
    const FreeBasis& fb = *s.free;
    // With no free directions, Δx is a zero vector of length k.
    if (fb.u.cols() == 0) return {std::move(y0), Vec::Zero(r_f.size())};
    // In the basis of B's column space: Ŝ·u = Uᵀ·y₀ − Σ⁻¹·Vᵀ·r_f,
    // Δy = y₀ − N̂·u, Δx = V·Σ⁻¹·u.
    const Vec sig_inv = fb.sigma.cwiseInverse();
    const Vec rhs = fb.u.transpose() * y0 - sig_inv.cwiseProduct(fb.v.transpose() * r_f);
    const Vec u = s.s_hat_lu.solve(rhs);
    Vec dy = y0 - s.n_hat * u;
    Vec dx = fb.v * sig_inv.cwiseProduct(u);
    return {std::move(dy), std::move(dx)};
}

namespace {

// One search direction; finite() lets run stop before a non-finite direction reaches the
// step-length computations.
struct Direction {
    Mat dx;
    Vec dy;
    Mat dz;
    Vec dfree;
    bool finite() const { return dx.allFinite() && dy.allFinite() && dz.allFinite() && dfree.allFinite(); }
};

// What X·A_j needs of one constraint: for each triple, which column of X
// feeds which compact column, with its value.
struct ColumnUpdate {
    // Column of X that is read.
    Eigen::Index from;
    // Position of the target column within the constraint's support.
    Eigen::Index to;
    double w;
};

// Holds references to the problem and the options, so both must outlive the engine; run resets the
// whole iterate at its start.
class Engine {
public:
    Engine(const SdpProblem& p, const SdpOptions& o)
        : p_(p), o_(o), n_(static_cast<Eigen::Index>(p.n())), m_(p.m()), k_(p.k()) {
        // Dense constraints are converted once, so every later product with A_i goes through
        // SparseSym.
        ops_ = p.a_sparse ? *p.a_sparse : dense_ops();
        build_column_updates();
        b_ = Eigen::Map<const Vec>(p.b.data(), static_cast<Eigen::Index>(m_));
        c_free_ = Eigen::Map<const Vec>(p.c_free.data(), static_cast<Eigen::Index>(k_));
        bfree_.resize(static_cast<Eigen::Index>(m_), static_cast<Eigen::Index>(k_));
        for (std::size_t i = 0; i < m_; ++i)
            for (std::size_t j = 0; j < k_; ++j)
                bfree_(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = p.a_free[i][j];
        basis_ = FreeBasis::of(bfree_);
        // A support has at most n entries, so the leftCols/topRows views taken in schur_default
        // always fit this workspace.
        pc_.resize(n_, n_);
        zr_.resize(n_, n_);
        g_.resize(n_, n_);
    }

    SdpSolution run();

private:
    const SdpProblem& p_;
    const SdpOptions& o_;
    Eigen::Index n_;
    std::size_t m_, k_;
    std::vector<SparseSym> ops_;
    std::vector<std::vector<Eigen::Index>> support_;
    std::vector<std::vector<ColumnUpdate>> updates_;
    Vec b_, c_free_;
    Mat bfree_;
    FreeBasis basis_;
    Mat pc_, zr_, g_;  // Schur workspace

    // Current iterate.
    Mat X_, Z_;
    Vec y_, xf_;

    std::vector<SparseSym> dense_ops() const {
        std::vector<SparseSym> ops;
        ops.reserve(m_);
        for (const Mat& a : p_.a) ops.push_back(sparse_from_dense(a));
        return ops;
    }

    // The distinct indices of each A_j, and its triples as column updates
    // of the compact product X·A_j restricted to those columns.
    void build_column_updates() {
        // pos maps a matrix index to its place in the current support; entries left over from
        // earlier constraints are harmless, because every index looked up below is in this support
        // and was just overwritten.
        support_.resize(m_);
        updates_.resize(m_);
        std::vector<Eigen::Index> pos(static_cast<std::size_t>(n_), -1);
        for (std::size_t j = 0; j < m_; ++j) {
            auto& sup = support_[j];
            for (const auto& e : ops_[j].entries) {
                sup.push_back(static_cast<Eigen::Index>(e.row));
                sup.push_back(static_cast<Eigen::Index>(e.col));
            }
            std::sort(sup.begin(), sup.end());
            sup.erase(std::unique(sup.begin(), sup.end()), sup.end());
            for (std::size_t q = 0; q < sup.size(); ++q) pos[static_cast<std::size_t>(sup[q])] = static_cast<Eigen::Index>(q);
            for (const auto& e : ops_[j].entries) {
                const auto r = static_cast<Eigen::Index>(e.row), c = static_cast<Eigen::Index>(e.col);
                updates_[j].push_back({r, pos[e.col], e.value});
                // An off-diagonal triple (r, c, w) stands for both symmetric entries, so column c
                // of X·A gains w·X(:, r) and column r gains w·X(:, c). Example: support {0, 2} and
                // triple (0, 2, w) give the updates 0→1 and 2→0.
                if (r != c) updates_[j].push_back({c, pos[e.row], e.value});
            }
        }
    }

    Vec a_of(const Mat& g) const {
        Vec out(static_cast<Eigen::Index>(m_));
        // Entry i is ⟨A_i, g⟩.
        for (std::size_t i = 0; i < m_; ++i) out(static_cast<Eigen::Index>(i)) = ops_[i].inner_general(g);
        return out;
    }

    // m − Σ y_i·A_i
    Mat minus_aty(Mat m, const Vec& y) const {
        for (std::size_t i = 0; i < m_; ++i) ops_[i].sub_scaled_from(m, y(static_cast<Eigen::Index>(i)));
        return m;
    }

    // M_ij = ⟨A_i, X·A_j·Z⁻¹⟩, touching only the nonzeros of A_j in the first
    // product and only the nonzeros of A_i in the inner product.
    Mat schur_default(const Mat& zinv) {
        const auto m = static_cast<Eigen::Index>(m_);
        Mat M(m, m);
        for (std::size_t j = 0; j < m_; ++j) {
            const auto& sup = support_[j];
            const auto s = static_cast<Eigen::Index>(sup.size());
            // pc becomes X·A_j restricted to the support columns, and zr the matching rows of Z⁻¹;
            // since A_j is zero outside its support, pc·zr equals X·A_j·Z⁻¹ exactly.
            auto pc = pc_.leftCols(s);
            auto zr = zr_.topRows(s);
            pc.setZero();
            for (const auto& u : updates_[j]) pc.col(u.to) += u.w * X_.col(u.from);
            for (Eigen::Index q = 0; q < s; ++q) zr.row(q) = zinv.row(sup[static_cast<std::size_t>(q)]);
            g_.noalias() = pc * zr;
            for (std::size_t i = 0; i < m_; ++i)
                M(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = ops_[i].inner_general(g_);
        }
        return M;
    }

    double nt_reg(std::uint64_t t) const {
        // Without a schedule the constant nt_reg is used. Example schedule (1, 1e-6, 0.5): t = 3
        // gives 0.125, t = 30 gives about 9.3e-10, which is lifted to the floor 1e-6.
        if (!o_.nt_reg_schedule) return o_.nt_reg;
        const auto [scale, floor, decay] = *o_.nt_reg_schedule;
        const double v = scale * std::pow(decay, static_cast<double>(t));
        return std::isnan(v) ? floor : std::max(floor, v);
    }

    // σ = (μ_a/μ)³ clamped to [0, 1], μ_a measured after the predictor's steps.
    double centring(const Direction& pred, double mu) const {
        // Each predictor step is shortened by step_fraction and capped at 1, exactly as the real
        // steps are in run.
        const double ap = std::min(1.0, o_.step_fraction * step_to_boundary(X_, pred.dx, o_.eig_floor).s);
        const double ad = std::min(1.0, o_.step_fraction * step_to_boundary(Z_, pred.dz, o_.eig_floor).s);
        const double mu_a =
            ((X_ + ap * pred.dx).array() * (Z_ + ad * pred.dz).array()).sum() / static_cast<double>(n_);
        if (!(mu > 0.0)) return 0.0;
        const double ratio = mu_a / mu;
        // Example: μ_a/μ = 0.5 gives σ = 0.125; a non-positive or NaN μ, or a NaN ratio, gives σ =
        // 0.
        return std::isnan(ratio) ? 0.0 : std::pow(std::min(1.0, std::max(0.0, ratio)), 3);
    }

    SdpSolution finish(SdpStatus status, std::uint64_t iterations, double mu, double rp, double rd, double rf) const;
    bool iterate_finite() const { return X_.allFinite() && Z_.allFinite() && y_.allFinite() && xf_.allFinite(); }
};

SdpSolution Engine::finish(SdpStatus status, std::uint64_t iterations, double mu, double rp, double rd,
                           double rf) const {
    SdpSolution s;
    s.x = X_;
    s.z = Z_;
    s.y.assign(y_.data(), y_.data() + y_.size());
    s.x_free.assign(xf_.data(), xf_.data() + xf_.size());
    // Primal objective ⟨C, X⟩ + c_freeᵀ·x_free; dual objective bᵀ·y.
    s.primal_objective = (p_.c.array() * X_.array()).sum() + c_free_.dot(xf_);
    s.dual_objective = b_.dot(y_);
    s.iterations = iterations;
    s.mu = mu;
    s.primal_residual = rp;
    s.dual_residual = rd;
    s.free_residual = rf;
    s.status = status;
    return s;
}

SdpSolution Engine::run() {
    const auto m = static_cast<Eigen::Index>(m_);
    const auto k = static_cast<Eigen::Index>(k_);
    y_ = Vec::Zero(m);
    xf_ = Vec::Zero(k);
    if (n_ == 0) {
        X_.resize(0, 0);
        Z_.resize(0, 0);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // An empty block gets no iteration: μ is NaN and the residuals come from the data alone.
        return finish(SdpStatus::NumericalFailure, 0, nan, b_.norm(), 0.0, c_free_.norm());
    }

    // Setup: norms, starting point, absolute tolerances.
    const double nb = b_.norm(), nc = p_.c.norm(), ncf = c_free_.norm();
    double nu = 0.0;
    for (const Mat& a : p_.a) nu = std::max(nu, a.norm());
    const double dn = static_cast<double>(n_);
    const double xi = std::sqrt(1.0 + dn) * std::max({nu, nb, 10.0});
    const double eta = std::max({nu, nc, 10.0});
    X_ = xi * Mat::Identity(n_, n_);
    Z_ = eta * Mat::Identity(n_, n_);
    // Tolerances scale with the data, e.g. tol 1e-8 and ‖b‖ = 99 give eps_p = 1e-6; the free
    // residual uses tol_dual.
    const double eps_p = o_.tol_primal * (1.0 + nb);
    const double eps_d = o_.tol_dual * (1.0 + nc);
    const double eps_f = o_.tol_dual * (1.0 + ncf);
    const double f = o_.eig_floor;
    const double inf = std::numeric_limits<double>::infinity();

    // With no iterations allowed, the starting point is returned with one iteration reported and
    // infinite residuals.
    if (o_.max_iter == 0) return finish(SdpStatus::IterationLimit, 1, (X_.array() * Z_.array()).sum() / dn, inf, inf, 0.0);

    SchurSystem schur;
    double mu = 0, nrp = 0, nrd = 0, nrf = 0;
    for (std::uint64_t t = 0; t < o_.max_iter; ++t) {
        // Captures by reference, so a report carries the residuals and μ of the current iteration,
        // counted from 1.
        auto report = [&](SdpStatus s) { return finish(s, t + 1, mu, nrp, nrd, nrf); };

        // 1. Residuals and duality measure.
        const Vec rp = b_ - a_of(X_) - bfree_ * xf_;
        const Mat rd = minus_aty(p_.c - Z_, y_);
        const Vec rf = c_free_ - bfree_.transpose() * y_;
        mu = (X_.array() * Z_.array()).sum() / dn;
        nrp = rp.norm();
        nrd = rd.norm();
        nrf = rf.norm();
        // Checked before the stopping test, because a NaN residual would never satisfy it and the
        // loop would run on with non-finite data.
        if (!std::isfinite(mu) || !std::isfinite(nrp) || !std::isfinite(nrd) || !std::isfinite(nrf) ||
            !iterate_finite())
            return report(SdpStatus::NumericalFailure);

        // 2. Stopping test.
        if (nrp <= eps_p && nrd <= eps_d && nrf <= eps_f && mu <= o_.tol_mu) return report(SdpStatus::Optimal);

        Direction pred, corr;
        const Mat xz = X_ * Z_;
        if (!o_.use_nt) {
            // 3–4. Z⁻¹ and the Schur system.
            const Mat zinv = SymEig::of(Z_).inverse(f);
            // schur_default reads the current X_ and this floored Z⁻¹.
            if (!schur.factorise(schur_default(zinv), basis_)) return report(SdpStatus::NumericalFailure);

            const Mat xrz = X_ * rd * zinv;
            // Right side of the affine (σ = 0) Newton system for the default direction.
            const Vec r = b_ - bfree_ * xf_ + a_of(xrz);
            auto recover = [&](const Vec& rhs, Direction& d) {
                std::tie(d.dy, d.dfree) = solve_joint_newton(schur, rhs, rf, o_.refine_steps);
                // ΔZ follows from the linearised dual constraint, Rd − Σ Δy_i·A_i.
                d.dz = minus_aty(rd, d.dy);
            };

            // 5. Predictor.
            recover(r, pred);
            // Linearising X·Z = 0 gives ΔX = −X − X·ΔZ·Z⁻¹; the product is not symmetric, so it is
            // symmetrised.
            pred.dx = symmetrize(-X_ - X_ * pred.dz * zinv);
            if (!pred.finite()) return report(SdpStatus::NumericalFailure);

            // 6–7. Predictor steps and centring.
            const double sigma = centring(pred, mu);
            const double smu = sigma * mu;

            // 8. Corrector, with the second-order term ΔX_a·ΔZ_a·Z⁻¹ of the
            // linearised X·Z = σμ·I.
            const Mat K = pred.dx * pred.dz * zinv;
            // The corrector adds ⟨A_i, K⟩ for the second-order term and removes σμ·⟨A_i, Z⁻¹⟩ for
            // the centring target.
            const Vec rc = r + a_of(K) - smu * a_of(zinv);
            recover(rc, corr);
            corr.dx = symmetrize(smu * zinv - X_ - K - X_ * corr.dz * zinv);
        } else {
            // Nesterov–Todd direction: the Newton system is set up in the
            // space scaled by W^½, where both X and Z become the same matrix
            // V = W^−½·X·W^−½ = W^½·Z·W^½, and the linearised complementarity
            // V·(ΔX̃ + ΔZ̃) + (ΔX̃ + ΔZ̃)·V = 2·(σμ·I − V²) is well posed. Scaled
            // by W itself the pair would become (Z, X), which do not commute
            // off the central path, and the iteration stalls short of the tolerances.
            const NtScaling nt = nt_scaling(X_, Z_, f);
            const SymEig w_eig = SymEig::of(nt.w);
            const Mat w_half = w_eig.sqrt(), w_inv_half = w_eig.inv_sqrt(f);
            const Mat V = symmetrize(w_half * Z_ * w_half);
            const LyapSolver lyap(SymEig::of(V), f);
            auto H = [&](const Mat& a) { return H_NT(w_half, w_inv_half, a); };
            std::vector<Mat> G(m_), S(m_);
            for (std::size_t j = 0; j < m_; ++j) {
                G[j] = w_half * p_.a[j] * w_half;
                // S_j solves V·S + S·V + ρ·S = V·G_j + G_j·V with ρ = nt_reg(t)·μ, so the shift
                // shrinks with μ.
                S[j] = lyap.solve_regularised(V * G[j] + G[j] * V, nt_reg(t) * mu);
            }
            Mat M(m, m);
            for (Eigen::Index i = 0; i < m; ++i)
                for (Eigen::Index j = 0; j < m; ++j)
                    M(i, j) = (G[static_cast<std::size_t>(i)].array() * S[static_cast<std::size_t>(j)].array()).sum();
            if (!schur.factorise(std::move(M), basis_)) return report(SdpStatus::NumericalFailure);

            // X·Rd enters every right side, so its H image is computed once for both predictor and
            // corrector.
            const Mat hxr = H(X_ * rd);
            auto solve = [&](const Mat& comp, Direction& d) {
                const Mat T = lyap.solve_regularised(2.0 * (H(comp) - hxr), nt_reg(t) * mu);
                Vec r(m);
                for (Eigen::Index i = 0; i < m; ++i)
                    r(i) = rp(i) - (G[static_cast<std::size_t>(i)].array() * T.array()).sum();
                std::tie(d.dy, d.dfree) = solve_joint_newton(schur, r, rf, o_.refine_steps);
                d.dz = minus_aty(rd, d.dy);
                Mat inner = T;
                for (Eigen::Index j = 0; j < m; ++j) inner += d.dy(j) * S[static_cast<std::size_t>(j)];
                // ΔX is mapped back from the scaled space as W^½·(T + Σ Δy_j·S_j)·W^½.
                d.dx = symmetrize(w_half * inner * w_half);
            };
            // The predictor targets X·Z → 0; the corrector targets σμ·I, minus the predictor's
            // second-order term ΔX·ΔZ.
            solve(-xz, pred);
            if (!pred.finite()) return report(SdpStatus::NumericalFailure);
            const double sigma = centring(pred, mu);
            const Mat comp = sigma * mu * Mat::Identity(n_, n_) - xz - pred.dx * pred.dz;
            solve(comp, corr);
        }
        if (!corr.finite()) return report(SdpStatus::NumericalFailure);

        // 9–10. Steps and update; a non-finite candidate is never accepted.
        const double ap = std::min(1.0, o_.step_fraction * step_to_boundary(X_, corr.dx, f).s);
        const double ad = std::min(1.0, o_.step_fraction * step_to_boundary(Z_, corr.dz, f).s);
        Mat X = symmetrize(X_ + ap * corr.dx);
        Mat Z = symmetrize(Z_ + ad * corr.dz);
        Vec y = y_ + ad * corr.dy;
        Vec xf = xf_ + ap * corr.dfree;
        // On failure the reported iterate is the last accepted one.
        if (!X.allFinite() || !Z.allFinite() || !y.allFinite() || !xf.allFinite())
            return report(SdpStatus::NumericalFailure);
        X_ = std::move(X);
        Z_ = std::move(Z);
        y_ = std::move(y);
        xf_ = std::move(xf);
        // The reported residuals and μ were measured before this final step.
        if (t + 1 == o_.max_iter) return report(SdpStatus::IterationLimit);
    }
    return finish(SdpStatus::IterationLimit, o_.max_iter, mu, nrp, nrd, nrf);
}

}  // namespace

SdpSolution solve_sdp(const SdpProblem& p, const SdpOptions& opt) {
    // A fresh engine per call, so no state is carried between solves.
    Engine e(p, opt);
    return e.run();
}

}  // namespace vn
