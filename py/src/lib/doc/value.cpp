/*
 * Reads any JSON value into a Value tree and writes one back. Arrays and objects are walked with
 * the same Reader calls the typed codecs use, so messages, positions and the depth limit all
 * match. Objects keep their keys and items as parallel vectors, in first-seen order.
 */
#include "value.hpp"

#include "writer.hpp"

namespace vn::doc {

// Searches the keys linearly in insertion order; a value that is not an object has no members.
const Value* Value::find(std::string_view key) const {
    if (kind != Kind::Object) return nullptr;
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (keys[k] == key) return &items[k];
    return nullptr;
}

Value read_value(Reader& r) {
    // Starts as Null, so the null case returns it unchanged.
    Value v;
    int c = r.peek();
    switch (c) {
        case -1: r.fail_eof_value();
        case 'n': r.bump(); r.expect_ident("ull"); return v;
        case 't':
        case 'f':
            r.bump();
            r.expect_ident(c == 't' ? "rue" : "alse");
            v.kind = Value::Kind::Bool;
            v.boolean = c == 't';
            return v;
        case '"':
            v.kind = Value::Kind::String;
            v.string = r.read_string();
            return v;
        case '[':
            r.bump();
            r.enter();
            v.kind = Value::Kind::Array;
            for (bool first = true; r.more_items(']', first); first = false) v.items.push_back(read_value(r));
            r.leave();
            return v;
        case '{':
            r.bump();
            r.enter();
            v.kind = Value::Kind::Object;
            // A repeated key replaces the earlier value in place, so the key keeps its first
            // position and the last value wins.
            for (bool first = true; r.more_items('}', first); first = false) {
                std::string key = r.read_key();
                Value item = read_value(r);
                bool replaced = false;
                for (std::size_t k = 0; k < v.keys.size() && !replaced; ++k)
                    if (v.keys[k] == key) {
                        v.items[k] = std::move(item);
                        replaced = true;
                    }
                if (!replaced) {
                    v.keys.push_back(std::move(key));
                    v.items.push_back(std::move(item));
                }
            }
            r.leave();
            return v;
        default:
            // Keeps the Number with its lexed kind, so write_value can write integers back digit
            // for digit.
            if (c == '-' || (c >= '0' && c <= '9')) {
                v.kind = Value::Kind::Number;
                v.number = r.read_number();
                return v;
            }
            r.fail_next("expected value");
    }
}

void write_value(std::string& out, const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: out += "null"; return;
        case Value::Kind::Bool: out += v.boolean ? "true" : "false"; return;
        case Value::Kind::Number:
            // Integers that were lexed exactly are written back exactly; only Float numbers go
            // through the shortest double form.
            if (v.number.kind == Number::Unsigned) out += std::to_string(v.number.u);
            else if (v.number.kind == Number::Negative) out += std::to_string(v.number.i);
            else append_double(out, v.number.f);
            return;
        case Value::Kind::String: append_string(out, v.string); return;
        case Value::Kind::Array:
            out += '[';
            for (std::size_t k = 0; k < v.items.size(); ++k) {
                if (k) out += ',';
                write_value(out, v.items[k]);
            }
            out += ']';
            return;
        // Keys and items are parallel vectors and are written in stored order.
        case Value::Kind::Object:
            out += '{';
            for (std::size_t k = 0; k < v.keys.size(); ++k) {
                if (k) out += ',';
                append_string(out, v.keys[k]);
                out += ':';
                write_value(out, v.items[k]);
            }
            out += '}';
            return;
    }
}

}  // namespace vn::doc
