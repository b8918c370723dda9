// Document records of the QUBO model.
#pragma once

#include "doc/codec.hpp"
#include "qubo.hpp"

namespace vn::doc {

// Maps a QuboTerm to a document object whose keys i, j and coeff are each paired with the member
// of the same name, all declared with req.
template <>
struct Record<vn::QuboTerm> {
    static constexpr std::string_view name = "QuboTerm";
    static constexpr auto fields = std::make_tuple(req("i", &vn::QuboTerm::i), req("j", &vn::QuboTerm::j),
                                                   req("coeff", &vn::QuboTerm::coeff));
};

template <>
struct Record<vn::Qubo> {
    static constexpr std::string_view name = "Qubo";
    // n is declared with req, while terms and offset are declared with opt.
    static constexpr auto fields = std::make_tuple(req("n", &vn::Qubo::n), opt("terms", &vn::Qubo::terms),
                                                   opt("offset", &vn::Qubo::offset));
};

}  // namespace vn::doc
