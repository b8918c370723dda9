/*
 * Implements the reader as a cursor p_ that only moves forward over the text: peek skips blanks
 * and shows the next byte, bump consumes it, and the token readers for strings, numbers and
 * literals each advance past exactly one token. Every failure throws ParseError with a byte
 * position. fail uses the current position, fail_next also counts the peeked byte, and
 * format_error turns the position into a line and column through where. Arrays and objects are
 * walked by calling more_items before each element, with enter and leave bracketing each level so
 * that nesting past max_depth fails. skip_value consumes a whole value of any kind, while
 * invalid_type consumes only enough to describe what it found.
 */
#include "reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "writer.hpp"

namespace vn::doc {

std::string Number::describe() const {
    switch (kind) {
        case Unsigned: return "integer `" + std::to_string(u) + "`";
        case Negative: return "integer `" + std::to_string(i) + "`";
        case Float: break;
    }
    std::string s = "floating point `";
    append_double(s, f);
    return s + "`";
}

// Skips only space, tab, newline and carriage return; any other byte stops the scan.
void Reader::skip_ws() {
    while (p_ < s_.size()) {
        char c = s_[p_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++p_;
    }
}

// Blanks are consumed but the returned byte is not, so pos() after a peek points at the token. The
// byte is returned as unsigned, so -1 can only mean the end of the text.
int Reader::peek() {
    skip_ws();
    return p_ < s_.size() ? static_cast<unsigned char>(s_[p_]) : -1;
}

// The position is the number of bytes consumed so far, so the byte under the cursor is not counted
// in the column.
void Reader::fail(std::string what) const { throw ParseError{std::move(what), p_}; }

void Reader::fail_next(std::string what) const {
    throw ParseError{std::move(what), p_ < s_.size() ? p_ + 1 : p_};
}

void Reader::fail_eof_value() const { throw ParseError{"EOF while parsing a value", p_}; }

// Depth rises by one per open array or object, so the 129th nested level fails.
void Reader::enter() {
    if (++depth_ > max_depth) fail("recursion limit exceeded");
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Encodes a code point as UTF-8 by range: below 0x80 as one byte, below 0x800 as two, below
// 0x10000 as three, and above that as four.
static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes escapes as it goes, so the result holds the string's bytes rather than its source text.
// Raw bytes from 0x20 up are copied unchanged, with no UTF-8 check.
std::string Reader::read_string() {
    ++p_;  // opening quote
    std::string out;
    // Reads exactly four hex digits at the cursor and leaves the cursor after them.
    auto hex4 = [&]() -> std::uint32_t {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            if (p_ >= s_.size()) fail("EOF while parsing a string");
            int d = hex_digit(s_[p_]);
            if (d < 0) fail_next("invalid escape");
            ++p_;
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        return v;
    };
    for (;;) {
        if (p_ >= s_.size()) fail("EOF while parsing a string");
        unsigned char c = static_cast<unsigned char>(s_[p_]);
        if (c == '"') {
            ++p_;
            return out;
        }
        // Unescaped control bytes are rejected, and the position counts the offending byte.
        if (c < 0x20) fail_next("control character (\\u0000-\\u001F) found while parsing a string");
        if (c != '\\') {
            out += static_cast<char>(c);
            ++p_;
            continue;
        }
        ++p_;
        if (p_ >= s_.size()) fail("EOF while parsing a string");
        char e = s_[p_];
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                ++p_;
                std::uint32_t cp = hex4();
                if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone trailing surrogate in hex escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (p_ + 1 >= s_.size() || s_[p_] != '\\' || s_[p_ + 1] != 'u')
                        fail("unexpected end of hex escape");
                    p_ += 2;
                    std::uint32_t lo = hex4();
                    if (lo < 0xDC00 || lo > 0xDFFF) fail("lone leading surrogate in hex escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                append_utf8(out, cp);
                // The cursor is already past the hex digits, so the shared ++p_ below must be
                // skipped.
                continue;  // hex4 already consumed the digits
            }
            default: fail_next("invalid escape");
        }
        // Steps past the single escape letter.
        ++p_;
    }
}

// Scans the JSON number grammar first (an optional minus, no leading zeros, and a fraction or
// exponent that each need a digit), then converts the scanned text. Integers that fit in 64 bits
// keep an exact kind; everything else becomes Float.
Number Reader::read_number() {
    const std::size_t start = p_;
    auto digit = [&] { return p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9'; };
    bool negative = false;
    if (s_[p_] == '-') {
        negative = true;
        ++p_;
    }
    if (!digit()) {
        if (p_ >= s_.size()) fail("EOF while parsing a value");
        fail_next("invalid number");
    }
    if (s_[p_] == '0') {
        ++p_;
        // A zero may not be followed by another digit, so 01 fails while 0.5 and 0e1 pass.
        if (digit()) fail_next("invalid number");
    } else {
        while (digit()) ++p_;
    }
    bool is_float = false;
    if (p_ < s_.size() && s_[p_] == '.') {
        is_float = true;
        ++p_;
        if (!digit()) {
            if (p_ >= s_.size()) fail("EOF while parsing a value");
            fail_next("invalid number");
        }
        while (digit()) ++p_;
    }
    if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
        is_float = true;
        ++p_;
        if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
        if (!digit()) {
            if (p_ >= s_.size()) fail("EOF while parsing a value");
            fail_next("invalid number");
        }
        while (digit()) ++p_;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + p_;
    // The kind stays Float unless an integer conversion below succeeds. f is filled for every
    // kind, so double fields can read any number.
    Number n{Number::Float};
    if (!is_float) {
        if (!negative) {
            std::uint64_t u = 0;
            // from_chars fails on overflow, as with 18446744073709551616, and that token then
            // falls through to be read as a Float.
            if (std::from_chars(first, last, u).ec == std::errc{}) {
                n.kind = Number::Unsigned;
                n.u = u;
                n.f = static_cast<double>(u);
                return n;
            }
        } else {
            std::int64_t i = 0;
            if (std::from_chars(first, last, i).ec == std::errc{}) {
                n.kind = Number::Negative;
                n.i = i;
                n.f = static_cast<double>(i);
                return n;
            }
        }
    }
    // Floats, and integers too wide for 64 bits, are correctly rounded doubles.
    double f = 0.0;
    auto res = std::from_chars(first, last, f);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars reports both overflow and underflow; underflow reads as zero.
        std::string_view tok(first, static_cast<std::size_t>(last - first));
        auto epos = tok.find_first_of("eE");
        // Only a negative exponent counts as underflow: 1e-400 reads as 0.0 (or -0.0 with a minus
        // sign), while 1e400 fails as out of range.
        bool tiny = epos != std::string_view::npos && epos + 1 < tok.size() && tok[epos + 1] == '-';
        if (!tiny) fail("number out of range");
        f = negative ? -0.0 : 0.0;
    }
    n.f = f;
    return n;
}

// Compares the remaining letters of a literal byte by byte; the caller has already consumed the
// first letter.
void Reader::expect_ident(std::string_view rest) {
    for (char c : rest) {
        if (p_ >= s_.size()) fail("EOF while parsing a value");
        if (s_[p_] != c) fail_next("expected ident");
        ++p_;
    }
}

// Consumes only enough to describe the value found: scalars whole, but only the opening bracket or
// brace of an array or object. The failure is raised at the position after that, so a string "a"
// where a u8 stood gives "invalid type: string "a", expected u8".
void Reader::invalid_type(std::string_view expected) {
    std::string found;
    int c = peek();
    switch (c) {
        // fail_eof_value throws, as does the default case, so no case falls through.
        case -1: fail_eof_value();
        case 'n': bump(); expect_ident("ull"); found = "null"; break;
        case 't': bump(); expect_ident("rue"); found = "boolean `true`"; break;
        case 'f': bump(); expect_ident("alse"); found = "boolean `false`"; break;
        case '"': {
            std::string str = read_string();
            found = "string \"" + str + "\"";
            break;
        }
        case '[': bump(); found = "sequence"; break;
        case '{': bump(); found = "map"; break;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                found = read_number().describe();
                break;
            }
            fail_next("expected value");
    }
    fail("invalid type: " + found + ", expected " + std::string(expected));
}

// Consumes one complete value of any kind, recursing into arrays and objects under the same depth
// limit. Records use it for keys they do not know.
void Reader::skip_value() {
    int c = peek();
    switch (c) {
        case -1: fail_eof_value();
        case 'n': bump(); expect_ident("ull"); return;
        case 't': bump(); expect_ident("rue"); return;
        case 'f': bump(); expect_ident("alse"); return;
        case '"': read_string(); return;
        case '[': {
            bump();
            enter();
            for (bool first = true; more_items(']', first); first = false) skip_value();
            leave();
            return;
        }
        case '{': {
            bump();
            enter();
            for (bool first = true; more_items('}', first); first = false) {
                read_key();
                skip_value();
            }
            leave();
            return;
        }
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                read_number();
                return;
            }
            fail_next("expected value");
    }
}

// Called before each element, with first true only for the first one. It returns false after
// consuming the closing byte. For later elements it consumes the comma, and it rejects a comma
// followed directly by the close as a trailing comma. For [1,2]: the first call sees 1, the second
// consumes the comma, and the third consumes the bracket.
bool Reader::more_items(char close, bool first) {
    const char* eof = close == ']' ? "EOF while parsing a list" : "EOF while parsing an object";
    int c = peek();
    if (c == close) {
        bump();
        return false;
    }
    if (!first) {
        if (c == -1) fail(eof);
        if (c != ',') fail_next(close == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
        bump();
        c = peek();
        if (c == close) fail_next("trailing comma");
    }
    if (c == -1) fail(eof);
    return true;
}

// Used after a fixed number of elements has been read, so the next token must be the closing
// bracket. A surplus element fails as trailing characters at its start, and a comma followed by
// the bracket fails as a trailing comma.
void Reader::end_array() {
    int c = peek();
    if (c == ']') {
        bump();
        return;
    }
    if (c == -1) fail("EOF while parsing a list");
    if (c == ',') {
        bump();
        if (peek() == ']') fail_next("trailing comma");
    }
    fail("trailing characters");
}

// Object keys must be strings. The colon is consumed too, so the cursor stands before the value.
std::string Reader::read_key() {
    int c = peek();
    if (c == -1) fail("EOF while parsing an object");
    if (c != '"') fail_next("key must be a string");
    std::string key = read_string();
    c = peek();
    if (c == -1) fail("EOF while parsing an object");
    if (c != ':') fail_next("expected `:`");
    bump();
    return key;
}

// peek skips blanks, so trailing whitespace is allowed.
void Reader::finish() {
    if (peek() != -1) fail_next("trailing characters");
}

// Counts characters before pos, restarting at zero after each newline. A UTF-8 lead byte counts
// once and continuation bytes (10xxxxxx) not at all, and a position past the end is clamped to the
// text length.
std::string Reader::where(std::size_t pos) const {
    std::size_t line = 1, column = 0;
    for (std::size_t k = 0; k < pos && k < s_.size(); ++k) {
        if (s_[k] == '\n') {
            ++line;
            column = 0;
        } else if ((static_cast<unsigned char>(s_[k]) & 0xC0) != 0x80) {
            ++column;  // characters, not bytes: continuation bytes don't count
        }
    }
    return "line " + std::to_string(line) + " column " + std::to_string(column);
}

// A fresh Reader is built only to reach where() over the same text.
std::string format_error(const ParseError& e, std::string_view text) {
    return e.what + " at " + Reader(text).where(e.pos);
}

}  // namespace vn::doc
