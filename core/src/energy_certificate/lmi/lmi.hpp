// Linear-matrix-inequality certificates for linear plants: quadratic energy
// functions (continuous and discrete time), state-feedback synthesis and
// H∞ analysis by the bounded-real lemma.  Each builds one feasibility SDP
// with unit (or ε) margins, solves it once and reads the certificate back.
#pragma once

#include <expected>
#include <string>

#include "energy_certificate/sdp/ipm.hpp"
#include "energy_certificate/sdp/problem.hpp"

namespace vn {

struct LyapunovCertificate {
    Mat p;
    SdpSolution solution;
    double min_eig_p = 0.0;
    double min_decay_rate = 0.0;
    bool is_stable = false;
};

struct StateFeedbackCertificate {
    Mat k;  // m×n
    Mat p;
    SdpSolution solution;
    double min_eig_p = 0.0;
    double min_decay_rate = 0.0;
    bool is_stabilizable = false;
};

struct HinfCertificate {
    Mat p;
    SdpSolution solution;
    double gamma = 0.0;
    bool holds = false;
};

// Aᵀ·P + P·A = −Q with P = X₁₁ + I, Q = X₂₂ + I over one block of 2n.
std::expected<SdpProblem, std::string> build_continuous_stability_sdp(const Mat& a);
LyapunovCertificate extract_continuous_stability_from_x(const Mat& x, std::size_t n, bool optimal,
                                                        SdpSolution solution);
std::expected<LyapunovCertificate, std::string> continuous_time_energy_function(const Mat& a);
// Q = P − Aᵀ·P·A with the same margins.
std::expected<LyapunovCertificate, std::string> discrete_time_energy_function(const Mat& a);

// A·Y + Y·Aᵀ + B·L + Lᵀ·Bᵀ = −Q, Y = X₁₁ + I, the entries of L free; K = L·Y⁻¹.
std::expected<StateFeedbackCertificate, std::string> continuous_time_state_feedback(const Mat& a, const Mat& b);

// P ⪰ ε·I and M(P) ⪯ −ε·I for the bounded-real matrix M(P) of (A, B, C, D, γ).
std::expected<HinfCertificate, std::string> hinf_analysis_with_slack(const Mat& a, const Mat& b, const Mat& c,
                                                                     const Mat& d, double gamma, double epsilon);

}  // namespace vn
