/*
 * Produces compact JSON text by appending to a caller's string: numbers in shortest round-trip
 * form and strings with JSON escapes.
 */
#include "writer.hpp"

#include <charconv>
#include <cmath>

namespace vn::doc {

template <class F>
static void append_shortest(std::string& out, F v) {
    // JSON has no NaN or infinity, so non-finite values are written as null.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[64];
    // to_chars with no format gives the shortest text that reads back to the same value, in fixed
    // or scientific form, whichever is shorter.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    out += s;
    // Keeps the value visibly floating-point: 2.0 prints as 2 and is written as 2.0, while 1e+20
    // already has an exponent and is left as is.
    if (s.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

void append_double(std::string& out, double v) { append_shortest(out, v); }
void append_float(std::string& out, float v) { append_shortest(out, v); }

void append_string(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

}  // namespace vn::doc
