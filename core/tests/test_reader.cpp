// The strict document reader and the writer: every message kind, both record
// forms, number ranges and positions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "doc/codec.hpp"
#include "qubo.hpp"
#include "records/qubo_records.hpp"

namespace {

// One field for each integer width plus a float, a bool, an optional and a string, so each type's
// range and type messages can be tested; only count is required.
struct Options {
    std::uint64_t count = 0;
    std::uint32_t small = 0;
    std::uint8_t byte = 0;
    std::int32_t lit = 0;
    double x = 0.0;
    float f = 0.0f;
    bool flag = true;
    std::optional<double> maybe;
    std::string label = "none";
};

struct One {
    double v = 0.0;
};

}  // namespace

namespace vn::doc {
// name appears in messages such as "struct One with 1 elements", and the fields tuple gives the
// positions used by the array form and the order used by the writer.
template <>
struct Record<Options> {
    static constexpr std::string_view name = "Options";
    static constexpr auto fields = std::make_tuple(
        req("count", &Options::count), opt("small", &Options::small), opt("byte", &Options::byte),
        opt("lit", &Options::lit), opt("x", &Options::x), opt("f", &Options::f), opt("flag", &Options::flag),
        opt("maybe", &Options::maybe), opt("label", &Options::label));
};
template <>
struct Record<One> {
    static constexpr std::string_view name = "One";
    static constexpr auto fields = std::make_tuple(req("v", &One::v));
};
}  // namespace vn::doc

using vn::doc::parse;
using vn::doc::to_json;

// Returns "<ok>" on success and otherwise the reader's message, so a case list can hold both.
template <class T>
std::string error_of(std::string_view text) {
    auto r = parse<T>(text);
    return r ? std::string("<ok>") : r.error();
}

struct ErrorCase {
    const char* text;
    const char* message;
};

TEST(Reader, QuboMessagesAndPositions) {
    // Positions count the characters read before the error. The empty text is column 0, and in
    // {"n": 2, "n" the duplicate is reported at column 12, just after the repeated key. A missing
    // field is reported at the closing brace.
    const ErrorCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   \n ", "EOF while parsing a value at line 2 column 1"},
        {"{\"terms\": []}", "missing field `n` at line 1 column 13"},
        {"{\"n\": 2, \"n\": 3}", "duplicate field `n` at line 1 column 12"},
        {"[2, [[0, 1]]]", "invalid length 2, expected struct QuboTerm with 3 elements at line 1 column 11"},
        {"[]", "invalid length 0, expected struct Qubo with 3 elements at line 1 column 2"},
        {"[2, [], 0.5, 7]", "trailing characters at line 1 column 13"},
        {"{\"n\": 2} x", "trailing characters at line 1 column 10"},
        {"{\"n\": -1}", "invalid value: integer `-1`, expected u64 at line 1 column 8"},
        {"{\"n\": 1.5}", "invalid type: floating point `1.5`, expected u64 at line 1 column 9"},
        {"{\"n\": \"3\"}", "invalid type: string \"3\", expected u64 at line 1 column 9"},
        {"{\"n\": 2, \"terms\": {}}", "invalid type: map, expected a sequence at line 1 column 19"},
        {"{\"n\": 2, \"offset\": null}", "invalid type: null, expected f64 at line 1 column 23"},
        {"true", "invalid type: boolean `true`, expected struct Qubo at line 1 column 4"},
        {"{\"n\": 2,}", "trailing comma at line 1 column 9"},
        {"{\"n\" 2}", "expected `:` at line 1 column 6"},
        {"{n: 2}", "key must be a string at line 1 column 2"},
        {"{\"n\": 2", "EOF while parsing an object at line 1 column 7"},
        {"[2, [", "EOF while parsing a list at line 1 column 5"},
        {"{\"n\": 01}", "invalid number at line 1 column 8"},
        {"{\"n\": 2, \"x\": tru}", "expected ident at line 1 column 18"},
        {"{\"n\": 2, \"x\": \"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 17"},
        {"{\"n\": 2, \"x\": \"\\q\"}", "invalid escape at line 1 column 17"},
        {"{\"n\": 2, \"offset\": 1e999}", "number out of range at line 1 column 24"},
        {"{\n  \"n\": 2,\n  \"n\": 2\n}", "duplicate field `n` at line 3 column 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<vn::Qubo>(c.text), c.message) << c.text;
}

TEST(Reader, BothFormsReadTheSameRecord) {
    auto a = parse<vn::Qubo>("[3, [[0, 1, -1.0]], 0.5]");
    // The object form may list fields in any order and may carry unknown fields, even nested ones,
    // which are skipped; the writer always emits the object form in record order.
    auto b = parse<vn::Qubo>(R"({"offset": 0.5, "terms": [{"coeff": -1.0, "j": 1, "i": 0, "extra": [1, {"z": null}]}], "n": 3})");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(to_json(*a), to_json(*b));
    EXPECT_EQ(to_json(*a), R"({"n":3,"terms":[{"i":0,"j":1,"coeff":-1.0}],"offset":0.5})");
    // Defaults apply in both forms; an object holding only n is a valid QUBO.
    auto c = parse<vn::Qubo>(" {\"n\": 3}\r\n\t ");
    // The array form may stop early; the missing trailing fields take their defaults.
    auto d = parse<vn::Qubo>("[3]");
    ASSERT_TRUE(c && d);
    EXPECT_EQ(to_json(*c), R"({"n":3,"terms":[],"offset":0.0})");
    EXPECT_EQ(to_json(*d), to_json(*c));
}

TEST(Reader, IntegerRangesPerFieldType) {
    // Each width accepts its exact limit and rejects one past it. A value beyond u64 is read as a
    // floating point number and reported as one, and floats are refused for integers and integers
    // for bool.
    const ErrorCase cases[] = {
        {R"({"count": 18446744073709551615})", "<ok>"},
        {R"({"count": 18446744073709551616})",
         "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 30"},
        {R"({"count": 0, "small": 4294967295})", "<ok>"},
        {R"({"count": 0, "small": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 32"},
        {R"({"count": 0, "byte": 255})", "<ok>"},
        {R"({"count": 0, "byte": 256})", "invalid value: integer `256`, expected u8 at line 1 column 24"},
        {R"({"count": 0, "lit": -2147483648})", "<ok>"},
        {R"({"count": 0, "lit": -2147483649})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 31"},
        {R"({"count": 0, "lit": 2.0})", "invalid type: floating point `2.0`, expected i32 at line 1 column 23"},
        {R"({"count": 0, "flag": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 22"},
        {R"({"count": 0, "label": 5})", "invalid type: integer `5`, expected a string at line 1 column 23"},
        {R"({"count": 0, "maybe": null})", "<ok>"},
        {R"({"count": 0, "maybe": true})", "invalid type: boolean `true`, expected f64 at line 1 column 26"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<Options>(c.text), c.message) << c.text;
}

TEST(Reader, NumbersAreCorrectlyRounded) {
    // Decimal text is rounded to the field's own type, so x equals 0.1 and f equals 0.1f. An
    // integer fills a double field, and escapes, including a surrogate pair, decode to UTF-8.
    auto o = parse<Options>(R"({"count": 7, "x": 0.1, "f": 0.1, "maybe": -2, "label": "a\"\u00e9\ud83d\ude00"})");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->x, 0.1);
    EXPECT_EQ(o->f, 0.1f);
    EXPECT_EQ(*o->maybe, -2.0);
    EXPECT_EQ(o->label, "a\"\xc3\xa9\xf0\x9f\x98\x80");
    // Underflow gives 0.0 rather than an error, unlike 1e999, which is out of range.
    auto tiny = parse<One>(R"({"v": 1e-400})");
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->v, 0.0);
    // An integer too large for u64 is still read into a double field, rounded to the nearest
    // double.
    auto big = parse<One>(R"({"v": 123456789012345678901234567890})");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->v, 1.2345678901234568e29);
    EXPECT_EQ(error_of<One>("[]"), "invalid length 0, expected struct One with 1 elements at line 1 column 2");
}

TEST(Reader, RecursionLimit) {
    // Builds a record whose unknown field deep holds depth nested empty arrays.
    auto nested = [](int depth) {
        return "{\"v\": 1, \"deep\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    // The record itself is one level; 127 more arrays fit, 128 do not.
    EXPECT_EQ(error_of<One>(nested(127)), "<ok>");
    EXPECT_EQ(error_of<One>(nested(128)).substr(0, 25), "recursion limit exceeded ");
    std::string deep_value(200, '[');
    // Two hundred unclosed brackets fail on the depth limit before the end of input is reached.
    EXPECT_EQ(error_of<vn::doc::Value>(deep_value).substr(0, 25), "recursion limit exceeded ");
}

TEST(Reader, TuplesAndValues) {
    using Bond = std::tuple<std::size_t, std::size_t, double>;
    // A tuple needs exactly three elements: two is a length error and four leaves trailing
    // characters. The integer −1 read into a double is written back as −1.0.
    EXPECT_EQ(error_of<std::vector<Bond>>("[[0, 1]]"), "invalid length 2, expected a tuple of size 3 at line 1 column 7");
    EXPECT_EQ(error_of<std::vector<Bond>>("[[0, 1, 1.0, 2]]"), "trailing characters at line 1 column 13");
    auto bonds = parse<std::vector<Bond>>("[[0, 1, -1], [1, 2, 0.5]]");
    ASSERT_TRUE(bonds);
    EXPECT_EQ(to_json(*bonds), "[[0,1,-1.0],[1,2,0.5]]");

    // Value keeps the last of repeated keys, whereas a record rejects a duplicate field.
    auto v = parse<vn::doc::Value>(R"({"a": [1, -2, 3.5, true, null, "s"], "a": {"b": 1}})");
    ASSERT_TRUE(v);
    EXPECT_EQ(to_json(*v), R"({"a":{"b":1}})");  // the last of repeated keys wins
}

TEST(Writer, ShortestRoundTripNumbers) {
    struct Case {
        double v;
        const char* text;
    };
    // Each finite double is written in the shortest text that reads back to it, with .0 added to
    // integral values. 1e21 switches to exponent form, and non-finite values become null; the
    // strtod check below confirms the round trip.
    const Case cases[] = {
        {1.0, "1.0"},          {-0.0, "-0.0"},        {0.1, "0.1"},     {1e21, "1e+21"},
        {123456.0, "123456.0"}, {5e-324, "5e-324"},   {NAN, "null"},    {-INFINITY, "null"},
        {100000000.5, "100000000.5"},
    };
    for (const auto& c : cases) {
        std::string out;
        vn::doc::append_double(out, c.v);
        EXPECT_EQ(out, c.text);
        if (std::isfinite(c.v)) EXPECT_EQ(std::strtod(out.c_str(), nullptr), c.v);
    }
    std::string f;
    vn::doc::append_float(f, 0.1f);
    EXPECT_EQ(f, "0.1");
    std::string s;
    vn::doc::append_string(s, "a\"\\\n\x01");
    EXPECT_EQ(s, R"("a\"\\\n\u0001")");
}
