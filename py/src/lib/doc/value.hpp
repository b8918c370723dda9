// A JSON value of any shape, for documents whose checks are made by hand
// (polynomials) and for fields that take any JSON.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reader.hpp"

namespace vn::doc {

struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    doc::Number number{doc::Number::Unsigned};
    std::string string;
    std::vector<Value> items;       // Array elements, or Object values
    std::vector<std::string> keys;  // Object keys, unique (the last of repeated keys is kept)

    bool is_number() const { return kind == Kind::Number; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_object() const { return kind == Kind::Object; }
    // The member under `key`, or null when absent or not an object.
    const Value* find(std::string_view key) const;
};

Value read_value(Reader& r);
void write_value(std::string& out, const Value& v);

}  // namespace vn::doc
