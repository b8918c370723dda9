// Internal checks of the core.  A failed check abandons the call: the
// binding turns `InternalFault` into the Python exception of the same name.
#pragma once

#include <stdexcept>
#include <string>

namespace vn {

struct InternalFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Checks an invariant that a well-formed call always satisfies.
inline void check(bool ok, const char* what) {
    if (!ok) throw InternalFault(what);
}

}  // namespace vn
