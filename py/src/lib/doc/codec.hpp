// Typed reading and writing of documents.
//
// A record is declared once, by specialising `Record<T>` with its name and its
// fields in document order:
//
//   template <> struct Record<vn::QuboTerm> {
//       static constexpr std::string_view name = "QuboTerm";
//       static constexpr auto fields = std::make_tuple(
//           req("i", &vn::QuboTerm::i), req("j", &vn::QuboTerm::j),
//           req("coeff", &vn::QuboTerm::coeff));
//   };
//
// `req` fields must be present; `opt` fields keep the default member
// initialiser of T when absent (in the object form, and at the tail of the
// array form).  Both forms, every reader message and the writer come from this
// one declaration.  Field types: bool, unsigned and signed integers (u8, u32,
// u64 / machine word, i32, i64), double, float, std::string, std::vector,
// std::optional (null or the value), std::tuple (a fixed-size array), `Value`
// (any JSON), and other records.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "reader.hpp"
#include "value.hpp"
#include "writer.hpp"

namespace vn::doc {

template <class T>
struct Record;  // specialised per record type

// Describes one record field: the key used in the object form, a pointer to the member that
// receives it, and whether an absent key is an error. Its position in Record<T>::fields is its
// index in the array form.
template <class C, class M>
struct Field {
    std::string_view name;
    M C::*member;
    bool required;
};

// Builds a field that must appear. A missing key fails with "missing field", and a short array
// fails with "invalid length".
template <class C, class M>
constexpr Field<C, M> req(std::string_view name, M C::*member) {
    return {name, member, true};
}
// Builds a field that may be left out. The member then keeps the value T's default initialiser
// gave it, because the reader never touches it.
template <class C, class M>
constexpr Field<C, M> opt(std::string_view name, M C::*member) {
    return {name, member, false};
}

// Any T whose Record<T> specialisation supplies both fields and name takes the record codec below.
template <class T>
concept IsRecord = requires { Record<T>::fields; Record<T>::name; };

// Primary template, declared only: a type with no matching specialisation fails to compile at its
// read or write call. Enable is the slot the integral specialisation uses to select itself.
template <class T, class Enable = void>
struct Codec;

// Forwards to the codec for T. Record fields and container elements reach the same codecs by
// calling Codec<M> directly.
template <class T>
void read(Reader& r, T& v) {
    Codec<T>::read(r, v);
}
template <class T>
void write(std::string& out, const T& v) {
    Codec<T>::write(out, v);
}

// ---- scalars ---------------------------------------------------------------

template <>
struct Codec<bool> {
    // Only a token starting with t or f is taken. The first letter is consumed here and
    // expect_ident checks the rest, so "trux" fails as a malformed literal rather than as a wrong
    // type.
    static void read(Reader& r, bool& v) {
        int c = r.peek();
        if (c == 't' || c == 'f') {
            r.bump();
            r.expect_ident(c == 't' ? "rue" : "alse");
            v = c == 't';
            return;
        }
        r.invalid_type("a boolean");
    }
    static void write(std::string& out, bool v) { out += v ? "true" : "false"; }
};

// Gives the type name used in integer messages; integral types not listed fall back to "integer".
template <class T>
constexpr std::string_view int_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
    else return "integer";
}

// Reads a number token where one must stand, or fails as the value found.
inline Number read_number_or(Reader& r, std::string_view expected) {
    int c = r.peek();
    // A leading minus or digit starts a number. Anything else goes to invalid_type, which throws,
    // so this function never returns without a Number.
    if (c == '-' || (c >= '0' && c <= '9')) return r.read_number();
    r.invalid_type(expected);
}

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    // Range checks use the lexed kind rather than the double, so large integers compare exactly.
    // For u8: 300 is Unsigned and above 255, giving "invalid value: integer `300`, expected u8".
    // -1 is Negative and always invalid for an unsigned T. 1.0 is Float and fails as an invalid
    // type.
    static void read(Reader& r, T& v) {
        constexpr std::string_view name = int_name<T>();
        Number n = read_number_or(r, name);
        auto bad_value = [&] {
            r.fail("invalid value: " + n.describe() + ", expected " + std::string(name));
        };
        switch (n.kind) {
            // fail throws, so this case never falls through into Unsigned.
            case Number::Float:
                r.fail("invalid type: " + n.describe() + ", expected " + std::string(name));
            case Number::Unsigned:
                if (n.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) bad_value();
                v = static_cast<T>(n.u);
                return;
            case Number::Negative:
                if constexpr (std::is_unsigned_v<T>) {
                    bad_value();
                } else {
                    // Negative values were lexed as int64, so for i64 this comparison never
                    // rejects; only narrower signed types can fail here.
                    if (n.i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) bad_value();
                    v = static_cast<T>(n.i);
                }
                return;
        }
    }
    static void write(std::string& out, T v) { out += std::to_string(v); }
};

template <>
struct Codec<double> {
    // Every number kind carries its value in f, so an integer token such as 3 is accepted for a
    // double field as 3.0.
    static void read(Reader& r, double& v) { v = read_number_or(r, "f64").f; }
    static void write(std::string& out, double v) { append_double(out, v); }
};

template <>
struct Codec<float> {
    // The token is lexed as a double and then narrowed; no range check is made for float.
    static void read(Reader& r, float& v) { v = static_cast<float>(read_number_or(r, "f32").f); }
    static void write(std::string& out, float v) { append_float(out, v); }
};

template <>
struct Codec<std::string> {
    // Only a string token is accepted. Any other value is consumed by invalid_type so the message
    // can name what was found.
    static void read(Reader& r, std::string& v) {
        if (r.peek() == '"') {
            v = r.read_string();
            return;
        }
        r.invalid_type("a string");
    }
    static void write(std::string& out, const std::string& v) { append_string(out, v); }
};

template <>
struct Codec<Value> {
    static void read(Reader& r, Value& v) { v = read_value(r); }
    static void write(std::string& out, const Value& v) { write_value(out, v); }
};

// ---- containers ------------------------------------------------------------

template <class T>
struct Codec<std::vector<T>> {
    // Reads an array of any length into v, replacing its earlier contents. Each element is
    // value-initialised and then read, so element types need a default constructor.
    static void read(Reader& r, std::vector<T>& v) {
        if (r.peek() != '[') r.invalid_type("a sequence");
        r.bump();
        // Each array level counts toward Reader::max_depth, and leave pairs with this enter once
        // the array has closed.
        r.enter();
        v.clear();
        for (bool first = true; r.more_items(']', first); first = false) {
            T item{};
            Codec<T>::read(r, item);
            v.push_back(std::move(item));
        }
        r.leave();
    }
    static void write(std::string& out, const std::vector<T>& v) {
        out += '[';
        for (std::size_t k = 0; k < v.size(); ++k) {
            if (k) out += ',';
            Codec<T>::write(out, v[k]);
        }
        out += ']';
    }
};

template <class T>
struct Codec<std::optional<T>> {
    // Only a token starting with n is taken as null; anything else must parse as T. A req field of
    // optional type therefore still needs its key, holding null or a value.
    static void read(Reader& r, std::optional<T>& v) {
        if (r.peek() == 'n') {
            r.bump();
            r.expect_ident("ull");
            v.reset();
            return;
        }
        // The value is read into a temporary and moved into v only after the read succeeds.
        T inner{};
        Codec<T>::read(r, inner);
        v = std::move(inner);
    }
    static void write(std::string& out, const std::optional<T>& v) {
        if (v) Codec<T>::write(out, *v);
        else out += "null";
    }
};

template <class... Ts>
struct Codec<std::tuple<Ts...>> {
    static constexpr std::size_t K = sizeof...(Ts);
    static std::string expected() { return "a tuple of size " + std::to_string(K); }

    // Needs exactly K elements, and each index calls more_items once. If the array closes early,
    // the message reports how many elements were read: [1] for a tuple of two gives "invalid
    // length 1, expected a tuple of size 2". end_array then rejects any surplus element.
    static void read(Reader& r, std::tuple<Ts...>& v) {
        if (r.peek() != '[') r.invalid_type(expected());
        r.bump();
        r.enter();
        std::size_t got = 0;
        // The fold over the comma operator runs the element reads in index order, which the
        // forward-only cursor requires.
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((r.more_items(']', I == 0)
                  ? (Codec<Ts>::read(r, std::get<I>(v)), ++got, true)
                  : (r.fail("invalid length " + std::to_string(got) + ", expected " + expected()), false)),
             ...);
        }(std::index_sequence_for<Ts...>{});
        r.end_array();
        r.leave();
    }
    static void write(std::string& out, const std::tuple<Ts...>& v) {
        out += '[';
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((out += (I ? "," : ""), Codec<Ts>::write(out, std::get<I>(v))), ...);
        }(std::index_sequence_for<Ts...>{});
        out += ']';
    }
};

// A fixed-length array of one element type: "an array of length K".
template <class T, std::size_t K>
struct Codec<std::array<T, K>> {
    static std::string expected() { return "an array of length " + std::to_string(K); }

    // Follows the same length rules as the tuple codec, with one element type and a loop in place
    // of the fold.
    static void read(Reader& r, std::array<T, K>& v) {
        if (r.peek() != '[') r.invalid_type(expected());
        r.bump();
        r.enter();
        for (std::size_t k = 0; k < K; ++k) {
            if (!r.more_items(']', k == 0))
                r.fail("invalid length " + std::to_string(k) + ", expected " + expected());
            Codec<T>::read(r, v[k]);
        }
        r.end_array();
        r.leave();
    }
    static void write(std::string& out, const std::array<T, K>& v) {
        out += '[';
        for (std::size_t k = 0; k < K; ++k) {
            if (k) out += ',';
            Codec<T>::write(out, v[k]);
        }
        out += ']';
    }
};

// ---- records ---------------------------------------------------------------

template <class F, std::size_t... I>
constexpr void for_fields(F&& f, std::index_sequence<I...>) {
    (f(std::integral_constant<std::size_t, I>{}), ...);
}

template <IsRecord T>
struct Codec<T> {
    // fields is a tuple of Field values. K is its size and also the length of the array form.
    static constexpr auto& fields = Record<T>::fields;
    static constexpr std::size_t K = std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;
    using Indices = std::make_index_sequence<K>;

    template <std::size_t I>
    static void read_field(Reader& r, T& v) {
        const auto& f = std::get<I>(fields);
        using M = std::remove_cvref_t<decltype(v.*(f.member))>;
        // Reads straight into the member, so the member's own codec decides which forms are
        // accepted.
        Codec<M>::read(r, v.*(f.member));
    }

    static std::string length_expectation() {
        return "struct " + std::string(Record<T>::name) + " with " + std::to_string(K) + " elements";
    }

    // A record accepts either an object keyed by field name or an array of its fields in
    // declaration order. Any other token fails as an invalid type naming the record.
    static void read(Reader& r, T& v) {
        int c = r.peek();
        if (c == '{') read_object(r, v);
        else if (c == '[') read_array(r, v);
        else r.invalid_type("struct " + std::string(Record<T>::name));
    }

    static void read_object(Reader& r, T& v) {
        r.bump();
        r.enter();
        // seen records which fields were given. It is used both to reject a repeated key and to
        // check required fields after the object closes.
        bool seen[K] = {};
        for (bool first = true; r.more_items('}', first); first = false) {
            // Here the cursor stands on the key's opening quote. The duplicate message adds the
            // key length plus two quotes, which points just past the closing quote when the key
            // has no escapes.
            const std::size_t key_end = r.pos();
            std::string key = r.read_key();
            bool matched = false;
            // Fields are matched by a linear search over the tuple; once a name matches, later
            // fields are not compared.
            for_fields([&](auto I) {
                if (matched || std::get<I>(fields).name != key) return;
                matched = true;
                if (seen[I]) throw ParseError{"duplicate field `" + key + "`", key_end + key.size() + 2};
                seen[I] = true;
                read_field<I>(r, v);
            }, Indices{});
            // Unknown keys are allowed, and their values are skipped whole, including nested
            // arrays and objects.
            if (!matched) r.skip_value();
        }
        r.leave();
        // Runs after the closing brace is consumed, so a missing required field is reported at the
        // position just past the object.
        for_fields([&](auto I) {
            if (std::get<I>(fields).required && !seen[I])
                r.fail("missing field `" + std::string(std::get<I>(fields).name) + "`");
        }, Indices{});
    }

    // Reads fields in declaration order until the array closes. With fields a (req), b (req) and c
    // (opt): [1,2] reads a and b, the bracket is consumed while asking for c, and c keeps its
    // default. [1] closes at b and fails with "invalid length 1, expected struct <name> with 3
    // elements". [1,2,3,4] reaches end_array and fails on the surplus element.
    static void read_array(Reader& r, T& v) {
        r.bump();
        r.enter();
        std::size_t got = 0;
        bool closed = false;
        for_fields([&](auto I) {
            if (!closed && r.more_items(']', I == 0)) {
                read_field<I>(r, v);
                ++got;
                return;
            }
            // Once the bracket is consumed, every later field is absent, and more_items is not
            // called again because the bracket is already gone.
            closed = true;
            if (std::get<I>(fields).required)
                r.fail("invalid length " + std::to_string(got) + ", expected " + length_expectation());
        }, Indices{});
        // If every field was read, the bracket is still open, so end_array must consume it or
        // reject extra elements.
        if (!closed) r.end_array();
        r.leave();
    }

    // Always writes the object form, with every field including the optional ones, and keys in
    // declaration order.
    static void write(std::string& out, const T& v) {
        out += '{';
        for_fields([&](auto I) {
            const auto& f = std::get<I>(fields);
            if (I) out += ',';
            append_string(out, f.name);
            out += ':';
            using M = std::remove_cvref_t<decltype(v.*(f.member))>;
            Codec<M>::write(out, v.*(f.member));
        }, Indices{});
        out += '}';
    }
};

// ---- whole documents -------------------------------------------------------

// A record may also declare `static std::optional<std::string> check(const T&)`
// for rules on values that a reader cannot see (a ladder that must start
// above zero, a decay factor that must be positive); its message is the
// document's fault, without a position.
template <class T>
concept HasCheck = requires(const T& v) {
    { Record<T>::check(v) } -> std::convertible_to<std::optional<std::string>>;
};

// Reads one document into T; on failure the message carries its position.
template <class T>
std::expected<T, std::string> parse(std::string_view text) {
    // out starts value-initialised, so opt fields missing from the document keep their default
    // member initialisers.
    T out{};
    try {
        Reader r(text);
        Codec<T>::read(r, out);
        // After the top value only blanks may remain; anything else fails as trailing characters.
        r.finish();
    } catch (const ParseError& e) {
        // A parse error becomes "<message> at line L column C".
        return std::unexpected(format_error(e, text));
    }
    if constexpr (HasCheck<T>) {
        // check runs only after a complete successful read, and its message is returned as it
        // stands, with no position.
        if (auto fault = Record<T>::check(out)) return std::unexpected(std::move(*fault));
    }
    return out;
}

template <class T>
std::string to_json(const T& v) {
    std::string out;
    Codec<T>::write(out, v);
    return out;
}

}  // namespace vn::doc
