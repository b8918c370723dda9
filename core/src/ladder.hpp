// Geometric ladders of inverse temperatures, shared by tempering and
// population annealing.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vn {

// r^j by repeated squaring, multiplying in the squares picked by the bits of j.
inline double pow_by_squaring(double r, std::size_t j) {
    double out = 1.0;
    for (double sq = r; j != 0; j >>= 1, sq = sq * sq)
        if (j & 1u) out = out * sq;
    return out;
}

// beta_j = r^j * beta_min with r = (beta_max / beta_min)^(1 / (count - 1));
// a single value (count <= 1) is beta_max alone.
inline std::vector<double> geometric_ladder(double beta_min, double beta_max, std::size_t count) {
    if (count <= 1) return {beta_max};
    const double r = std::pow(beta_max / beta_min, 1.0 / static_cast<double>(count - 1));
    std::vector<double> ladder(count);
    for (std::size_t j = 0; j < count; ++j) ladder[j] = pow_by_squaring(r, j) * beta_min;
    return ladder;
}

// Why a ladder of `count` values from these ends would not be a finite
// ladder, or nothing when it is sound.  Checked before any work.
inline std::optional<std::string> ladder_fault(double beta_min, double beta_max, std::size_t count) {
    if (count <= 1) return std::nullopt;
    if (!std::isfinite(beta_min) || !std::isfinite(beta_max))
        return "beta_min and beta_max must be finite when the ladder has two or more values";
    if (!(beta_min > 0.0)) return "beta_min must be positive when the ladder has two or more values";
    for (double b : geometric_ladder(beta_min, beta_max, count))
        if (!std::isfinite(b))
            return "beta_max / beta_min must give a finite ladder (a negative beta_max, or a ratio beyond the "
                   "range of doubles, does not)";
    return std::nullopt;
}

}  // namespace vn
