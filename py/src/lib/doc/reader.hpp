// The strict document reader.
//
// Documents are read straight into typed records: a record is declared once
// (see record.hpp) and may then be written as an object with its keys in any
// order or as an array of its fields in declaration order.  Messages and
// positions follow one fixed convention, because callers match on them:
// "<what> at line L column C", where C counts the characters consumed on the
// current line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vn::doc {

// A reader failure; `what` is the message without its position.
struct ParseError {
    std::string what;
    std::size_t pos;  // bytes consumed when the fault was seen
};

// A JSON number as lexed, before any field decides what it may be.
struct Number {
    enum Kind { Unsigned, Negative, Float } kind;
    std::uint64_t u = 0;  // Unsigned
    std::int64_t i = 0;   // Negative
    double f = 0.0;       // Float, and the value of every kind as a double

    std::string describe() const;  // "integer `5`", "floating point `1.5`"
};

class Reader {
public:
    static constexpr int max_depth = 128;

    explicit Reader(std::string_view text) : s_(text) {}

    // Lexical layer.
    void skip_ws();
    int peek();  // next non-blank byte, or -1 at the end (blanks are consumed)
    void bump() { ++p_; }
    std::size_t pos() const { return p_; }
    bool at_end() const { return p_ >= s_.size(); }

    [[noreturn]] void fail(std::string what) const;        // at the current position
    [[noreturn]] void fail_next(std::string what) const;   // counting the peeked byte
    [[noreturn]] void fail_eof_value() const;

    // Reads one string token (the opening quote is the next byte).
    std::string read_string();
    // Reads one number token.
    Number read_number();
    // Reads `true`/`false`/`null` literals.
    void expect_ident(std::string_view rest);

    // Describes the value that starts at the next byte and consumes it,
    // for "invalid type: X, expected Y".
    [[noreturn]] void invalid_type(std::string_view expected);

    // Skips a whole value of any kind (unknown keys).
    void skip_value();

    // Depth accounting for arrays and objects.
    void enter();
    void leave() { --depth_; }

    // Array and object walking: after '[' or '{', `more_items` tells whether
    // another element follows, consuming the separating comma.
    bool more_items(char close, bool first);
    // After the last record field of an array form: the array must close here.
    void end_array();
    std::string read_key();  // key then ':'

    // Whole-document check once the top value is read.
    void finish();

    // "line L column C" for a byte position.
    std::string where(std::size_t pos) const;

private:
    std::string_view s_;
    std::size_t p_ = 0;
    int depth_ = 0;
};

std::string format_error(const ParseError& e, std::string_view text);

}  // namespace vn::doc
