// The generators against NumPy's PCG64 bit generator: with `inc` 0 it is the
// multiplicative generator, with an odd `inc` the stream variant.  The
// expected words below are NumPy's random_raw() outputs after setting the
// state assembled by an independent Python expansion of the seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rng.hpp"

namespace {

using vn::u128;

u128 make128(std::uint64_t hi, std::uint64_t lo) { return (u128(hi) << 64) | lo; }

struct RawCase {
    std::uint64_t seed;
    std::vector<std::uint64_t> raw;
};

TEST(Pcg64Fast, SeedingMatchesPcg32Expansion) {
    EXPECT_TRUE(vn::Pcg64Fast(0).state == make128(0xad6cad067346f087ull, 0x45cdb581f973f2edull));
    EXPECT_TRUE(vn::Pcg64Fast(42).state == make128(0xb8140169cca1b8eaull, 0x0a3d32587ba18fa5ull));
    EXPECT_TRUE(vn::Pcg64Fast(~0ull).state == make128(0x435ef92c952d5435ull, 0x102810d6e392472full));
}

TEST(Pcg64Fast, OutputsMatchNumPy) {
    const RawCase cases[] = {
        {0, {0x5603f242407deca2ull, 0xd6845f75e9e21acdull, 0x5a22d8b76f39f418ull, 0xade49a5f17af5dd3ull}},
        {42, {0x92d6e5d942f4ad9bull, 0x2220622af23e6e6full, 0x5b1e9c797ef9e726ull, 0x39b43fe8c5ed65b7ull}},
        {~0ull, {0x56207b6e62ad3e8bull, 0xc538d799c40d09bcull, 0xea2c074c561b1bbcull, 0xb35727271f4423bfull}},
    };
    for (const auto& c : cases) {
        vn::Pcg64Fast g(c.seed);
        for (std::uint64_t want : c.raw) EXPECT_EQ(g.next(), want) << "seed " << c.seed;
    }
}

TEST(Pcg64Stream, OutputsMatchNumPy) {
    const RawCase cases[] = {
        {0, {0x20ae25dad4e2bc53ull, 0x58f938e12bbf69fbull, 0xb5b235d60cf8e231ull, 0x09f71ee2b019a7daull}},
        {7, {0x00213964d113e80full, 0x3b386b745518224dull, 0xe6ceaafb3f2a01d4ull, 0xd5c36c5a10a7d3f1ull}},
        {~0ull, {0xd78e73f247b68a71ull, 0xbd948ee639a5d81aull, 0xf59a0d7da765df21ull, 0x0f16ac95582a682eull}},
    };
    for (const auto& c : cases) {
        vn::Pcg64 g(c.seed);
        EXPECT_EQ(g.inc & 1, 1u);
        for (std::uint64_t want : c.raw) EXPECT_EQ(g.next(), want) << "seed " << c.seed;
    }
}

// Draws from seed 42, derived from NumPy's raw words (the uniform double is
// also NumPy's own Generator.random()).
TEST(Draws, MatchNumPyDerivedValues) {
    {
        vn::Pcg64Fast g(42);
        const double want[] = {0x1.25adcbb285e95p-1, 0x1.1103115791f34p-3, 0x1.6c7a71e5fbe78p-2};
        for (double w : want) EXPECT_EQ(g.unit(), w);
    }
    {
        vn::Pcg64Fast g(42);
        const int want[] = {0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0, 0, 0, 1};
        for (int w : want) EXPECT_EQ(g.bit(), w == 1);
    }
    {
        vn::Pcg64Fast g(42);
        const int want[] = {0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0};
        for (int w : want) EXPECT_EQ(g.low_bit(), w == 1);
    }
    {
        vn::Pcg64Fast g(42);
        const std::uint64_t want[] = {1, 3, 2, 1, 3, 8, 3, 5};
        for (std::uint64_t w : want) EXPECT_EQ(g.index(10), w);
    }
    {
        // m just above 2^63 rejects about half the words.
        vn::Pcg64Fast g(42);
        const std::uint64_t want[] = {0x496b72eca17a56ceull, 0x2d8f4e3cbf7cf393ull, 0x49f81c0d4e7365c1ull,
                                      0x080d1762ffe55f18ull, 0x31a3c03cef7c7fccull, 0x4688512dc3dd3ee6ull,
                                      0x360f3f4c9f51bc65ull, 0x34e07f18eaa278c5ull};
        for (std::uint64_t w : want) EXPECT_EQ(g.index((1ull << 63) + 1), w);
    }
}

TEST(Draws, IndexStaysInRange) {
    vn::Pcg64Fast g(9);
    for (std::uint64_t m : {1ull, 2ull, 3ull, 1000ull, (1ull << 63) + 1, ~0ull})
        for (int rep = 0; rep < 200; ++rep) EXPECT_LT(g.index(m), m);
}

}  // namespace
