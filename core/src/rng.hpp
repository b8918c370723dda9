// The generators shared by every CPU Monte Carlo code.
//
// Pcg64Fast: 128-bit multiplicative congruential generator with XSL-RR output.
// Pcg64:     the same with an odd stream increment.
// Both are seeded from one 64-bit value through a PCG32 expansion, and both
// offer the same draws (fair bit, uniform index, uniform double, low-word bit),
// each consuming whole steps.
#pragma once

#include <bit>
#include <cstdint>

namespace vn {

using u128 = unsigned __int128;

inline constexpr u128 pcg_multiplier = (u128(0x2360ED051FC65DA4ull) << 64) | 0x4385DF649FCCF645ull;

// XSL-RR: fold the halves, rotate by the top six bits.
inline std::uint64_t xsl_rr(u128 state) {
    const auto hi = static_cast<std::uint64_t>(state >> 64);
    const auto lo = static_cast<std::uint64_t>(state);
    return std::rotr(hi ^ lo, static_cast<int>(state >> 122));
}

// PCG32 (XSH-RR) expansion of a 64-bit seed; each word is taken after its step.
class SeedExpander {
public:
    explicit SeedExpander(std::uint64_t seed) : z_(seed) {}
    std::uint32_t next() {
        z_ = z_ * 6364136223846793005ull + 11634580027462260723ull;
        const auto x = static_cast<std::uint32_t>(((z_ >> 18) ^ z_) >> 27);
        return std::rotr(x, static_cast<int>(z_ >> 59));
    }
    u128 next128() {
        u128 v = 0;
        for (int k = 0; k < 4; ++k) v |= u128(next()) << (32 * k);
        return v;
    }

private:
    std::uint64_t z_;
};

// The elementary draws, shared by both generators.
template <class G>
struct Draws {
    // 1 when the output's top bit is 0.
    bool bit() { return self().next() < (1ull << 63); }

    // Uniform in [0, m), m >= 1, by widening multiplication with rejection.
    std::uint64_t index(std::uint64_t m) {
        const std::uint64_t zone = (m << std::countl_zero(m)) - 1;
        for (;;) {
            const u128 prod = u128(self().next()) * m;
            if (static_cast<std::uint64_t>(prod) <= zone) return static_cast<std::uint64_t>(prod >> 64);
        }
    }

    // Uniform in [0, 1) with 53 random bits.
    double unit() { return static_cast<double>(self().next() >> 11) * 0x1.0p-53; }

    // Bit 31 of the output.
    bool low_bit() { return (self().next() >> 31) & 1u; }

private:
    G& self() { return static_cast<G&>(*this); }
};

class Pcg64Fast : public Draws<Pcg64Fast> {
public:
    u128 state = 1;

    Pcg64Fast() = default;
    explicit Pcg64Fast(std::uint64_t seed) : state(SeedExpander(seed).next128() | 1) {}

    std::uint64_t next() {
        state *= pcg_multiplier;
        return xsl_rr(state);
    }
};

class Pcg64 : public Draws<Pcg64> {
public:
    u128 state = 0;
    u128 inc = 1;

    Pcg64() = default;
    explicit Pcg64(std::uint64_t seed) {
        SeedExpander z(seed);
        state = z.next128();
        inc = z.next128() | 1;
        state += inc;
        next();  // the first output is discarded
    }

    std::uint64_t next() {
        state = state * pcg_multiplier + inc;
        return xsl_rr(state);
    }
};

}  // namespace vn
