// Polynomial Lyapunov functions of ẋ = f(x) by sum-of-squares programming:
// V = zᵀ·P·z with P − ε·I ⪰ 0 and −V̇ − ε·Σ x_l² = wᵀ·Q·w with Q ⪰ 0, both
// in one semidefinite program over the block X = diag(P − ε·I, Q).
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "energy_certificate/polynomial.hpp"
#include "energy_certificate/sos.hpp"

namespace vn {

// The program before it is handed to the solver, for inspection.
struct SosLyapunovProgram {
    std::vector<Exponents> z;  // monomials of degree 1 … D
    std::vector<Exponents> w;  // monomials of degree 1 … h
    GramConstraints constraints;
};

struct SosLyapunovCertificate {
    Polynomial v;
    Mat p;  // Nz×Nz Gram matrix of V
    Mat q;  // Nw×Nw Gram matrix of −V̇ − ε·Σ x_l²
    SdpSolution solution;
    double min_eig_p = 0.0;
    double min_eig_dvdt_gram = 0.0;
    bool is_lyapunov = false;
};

// The argument checks of sos_lyapunov, in order; the message of the first
// that fails.
std::expected<void, std::string> check_sos_lyapunov_input(const std::vector<Polynomial>& f,
                                                          std::uint32_t degree, double epsilon);

// The constraints; f must have passed the checks.
SosLyapunovProgram sos_lyapunov_program(const std::vector<Polynomial>& f, std::uint32_t degree, double epsilon);

std::expected<SosLyapunovCertificate, std::string> sos_lyapunov(const std::vector<Polynomial>& f,
                                                                std::uint32_t degree, double epsilon);

}  // namespace vn
