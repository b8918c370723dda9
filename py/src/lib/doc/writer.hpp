// Compact JSON output: numbers in the shortest form that reads back to the
// same value, always with a fraction or an exponent for floating-point
// values so that Python reads them back as floats; non-finite values as null.
#pragma once

#include <string>
#include <string_view>

namespace vn::doc {

void append_double(std::string& out, double v);
void append_float(std::string& out, float v);
void append_string(std::string& out, std::string_view s);

}  // namespace vn::doc
