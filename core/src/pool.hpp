// The data-parallel worker pool shared by the CPU samplers.
//
// Unit k of a parallel map writes only slot k of a result list sized before
// the map starts, so results never depend on the number of workers or on
// scheduling.  The pool is oneTBB's, created on first use and shared by every
// call of the process, including calls from several Python threads at once.
#pragma once

#include <cstddef>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <vector>

namespace vn {

// Runs body(k) for k in [0, count), on the pool when `parallel` is true and
// there is more than one unit, else in order on the calling thread.  An
// exception thrown by a unit is rethrown in the caller.
template <class Body>
void for_each_index(std::size_t count, bool parallel, Body&& body) {
    if (!parallel || count <= 1) {
        for (std::size_t k = 0; k < count; ++k) body(k);
        return;
    }
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, count, 1),
        [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t k = r.begin(); k != r.end(); ++k) body(k);
        },
        tbb::simple_partitioner{});
}

// Maps unit k to slot k of a list of `count` results.
template <class T, class Body>
std::vector<T> parallel_map(std::size_t count, bool parallel, Body&& body) {
    std::vector<T> out(count);
    for_each_index(count, parallel, [&](std::size_t k) { out[k] = body(k); });
    return out;
}

}  // namespace vn
