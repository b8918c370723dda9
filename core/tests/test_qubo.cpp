// QUBO energy from the term list and from the sparse form.
#include <gtest/gtest.h>

#include "fault.hpp"
#include "qubo.hpp"

using vn::Qubo;
using vn::SparseAdj;

// The energy is the offset plus coeff·x_i·x_j over every term, and both forms must agree. With
// terms (0,1,2.0) and (1,0,3.0) and x = {1,1}, the energy is 2 + 3 + 0.25 = 5.25. The bits {1,0}
// leave only the offset, and a repeated term counts twice.
TEST(Qubo, EnergyOfTermListAndSparseForm) {
    struct Case {
        Qubo q;
        vn::Bits x;
        double energy;
    };
    const Case cases[] = {
        {{0, {}, 1.5}, {}, 1.5},
        {{2, {{0, 1, 2.0}, {1, 0, 3.0}}, 0.25}, {1, 1}, 5.25},
        {{2, {{0, 1, 2.0}, {1, 0, 3.0}}, 0.25}, {1, 0}, 0.25},
        {{3, {{2, 2, -1.5}}, 0.0}, {0, 0, 1}, -1.5},
        {{2, {{0, 1, 1.0}, {0, 1, 1.0}}, 0.0}, {1, 1}, 2.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vn::qubo_energy(c.q, c.x), c.energy);
        EXPECT_EQ(SparseAdj::from_qubo(c.q).energy(c.x), c.energy);
    }
}

TEST(Qubo, RawByteValuesCountInTheTermSumOnly) {
    Qubo q{1, {{0, 0, 1.0}}, 0.5};
    const vn::Bits two{2};
    // A byte of 2 is multiplied as it is in the term sum, 2·2·1.0 + 0.5 = 4.5, while the sparse
    // form gives only the offset.
    EXPECT_EQ(vn::qubo_energy(q, two), 4.5);
    EXPECT_EQ(SparseAdj::from_qubo(q).energy(two), 0.5);
}

TEST(Qubo, SparseFormKeepsTermOrderAndRepeats) {
    // Diagonal terms go to linear, and each off-diagonal term is stored under both endpoints in
    // term order, with off as row starts, so row 1 holds neighbours 0, 0 and 2. local_field(x, 1)
    // = 1·x0 + 2·x0 + 3·x2 = 6, and local_field(x, 2) = −1 + 3·x1 = −1.
    Qubo q{3, {{0, 1, 1.0}, {2, 2, -1.0}, {1, 0, 2.0}, {1, 2, 3.0}}, 0.0};
    SparseAdj a = SparseAdj::from_qubo(q);
    EXPECT_EQ(a.linear, (std::vector<double>{0.0, 0.0, -1.0}));
    EXPECT_EQ(a.off, (std::vector<std::size_t>{0, 2, 5, 6}));
    EXPECT_EQ(a.nbr, (std::vector<std::uint32_t>{1, 1, 0, 0, 2, 1}));
    EXPECT_EQ(a.w, (std::vector<double>{1.0, 2.0, 1.0, 2.0, 3.0, 3.0}));
    const vn::Bits x{1, 0, 1};
    EXPECT_EQ(a.local_field(x, 1), 1.0 + 2.0 + 3.0);
    EXPECT_EQ(a.local_field(x, 2), -1.0);
}

TEST(Qubo, MalformedInputIsAnInternalFault) {
    // A term index not below n, bits of the wrong length and an n too large all throw
    // InternalFault.
    EXPECT_THROW(vn::qubo_energy(Qubo{0, {{0, 0, 1.0}}, 0.0}, {}), vn::InternalFault);
    EXPECT_THROW(vn::qubo_energy(Qubo{2, {}, 0.0}, vn::Bits{1}), vn::InternalFault);
    EXPECT_THROW(SparseAdj::from_qubo(Qubo{2, {{0, 2, 1.0}}, 0.0}), vn::InternalFault);
    // An absurd n with a bad term fails before anything of size n is allocated.
    EXPECT_THROW(SparseAdj::from_qubo(Qubo{std::size_t{1} << 62, {{std::size_t{1} << 62, 0, 1.0}}, 0.0}),
                 vn::InternalFault);
    EXPECT_THROW(SparseAdj::from_qubo(Qubo{std::size_t{1} << 62, {}, 0.0}), vn::InternalFault);
}
