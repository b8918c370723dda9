// libFuzzer target: any byte string must either read into a record or fail
// with a positioned message; a document that reads must write back and read
// again to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "doc/codec.hpp"
#include "records/qubo_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto q = vn::doc::parse<vn::Qubo>(text)) {
        std::string out = vn::doc::to_json(*q);
        auto again = vn::doc::parse<vn::Qubo>(out);
        if (!again || vn::doc::to_json(*again) != out) std::abort();
    } else if (q.error().find(" at line ") == std::string::npos) {
        std::abort();
    }
    if (auto v = vn::doc::parse<vn::doc::Value>(text)) {
        std::string out = vn::doc::to_json(*v);
        if (!vn::doc::parse<vn::doc::Value>(out)) std::abort();
    }
    return 0;
}
