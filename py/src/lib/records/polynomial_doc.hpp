// The polynomial document: {"n_vars": n, "terms": [[deg_vec, coef], ...]},
// read from a generic JSON value and checked by hand, because its messages
// are its own rather than the reader's.
#pragma once

#include <expected>
#include <string>

#include "doc/value.hpp"
#include "energy_certificate/polynomial.hpp"

namespace vn::doc {

inline bool is_u64(const Value& v) { return v.is_number() && v.number.kind == Number::Unsigned; }

// The terms are added in order through add_term, so repeats are summed and
// cancelling terms disappear.  The first failing check gives the message.
inline std::expected<vn::Polynomial, std::string> parse_polynomial_json(const Value& doc) {
    const Value* n_vars = doc.find("n_vars");
    if (!n_vars || !is_u64(*n_vars)) return std::unexpected("polynomial.n_vars missing");
    const Value* terms = doc.find("terms");
    if (!terms || !terms->is_array()) return std::unexpected("polynomial.terms missing or not array");

    vn::Polynomial p(n_vars->number.u);
    vn::Exponents e;
    for (const Value& term : terms->items) {
        if (!term.is_array()) return std::unexpected("term must be [deg_vec, coef]");
        if (term.items.size() != 2) return std::unexpected("term must have two elements");
        const Value& deg = term.items[0];
        const Value& coef = term.items[1];
        if (!deg.is_array()) return std::unexpected("deg_vec missing");
        e.clear();
        for (const Value& k : deg.items) {
            if (!is_u64(k)) return std::unexpected("deg entry must be a u64");
            e.push_back(static_cast<std::uint32_t>(k.number.u));  // low 32 bits
        }
        if (e.size() != p.n_vars)
            return std::unexpected("deg vector has " + std::to_string(e.size()) + " entries, expected " +
                                   std::to_string(p.n_vars));
        if (!coef.is_number()) return std::unexpected("coef must be a number");
        p.add_term(e, coef.number.f);
    }
    return p;
}

}  // namespace vn::doc
