/*
 * Checks vn::parallel_map and vn::for_each_index. Unit k must write slot k in both modes, and a
 * count of zero must call nothing. Serial mode must run units in index order on the calling
 * thread, and an exception thrown by one unit must reach the caller. Several threads may call at
 * once, and each must get its own correct results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "pool.hpp"

namespace {

TEST(Pool, UnitKWritesSlotK) {
    // Both modes must give the same slot layout; only the threads doing the work differ.
    for (bool parallel : {false, true}) {
        const auto out = vn::parallel_map<std::size_t>(1000, parallel, [](std::size_t k) { return k * k; });
        ASSERT_EQ(out.size(), 1000u);
        for (std::size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k], k * k);
    }
}

TEST(Pool, EmptyMapRunsNothing) {
    // Atomic because, with parallel set, the units could run on other threads.
    std::atomic<int> calls = 0;
    vn::for_each_index(0, true, [&](std::size_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(Pool, SerialRunsInOrderOnTheCallingThread) {
    std::vector<std::size_t> order;
    const auto me = std::this_thread::get_id();
    vn::for_each_index(50, false, [&](std::size_t k) {
        EXPECT_EQ(std::this_thread::get_id(), me);
        order.push_back(k);
    });
    for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(order[k], k);
}

TEST(Pool, ExceptionOfAUnitReachesTheCaller) {
    EXPECT_THROW(vn::for_each_index(64, true,
                                    [](std::size_t k) {
                                        if (k == 37) throw std::runtime_error("unit 37");
                                    }),
                 std::runtime_error);
}

TEST(Pool, CallsFromSeveralThreadsAtOnce) {
    std::vector<std::thread> callers;
    std::vector<bool> ok(6, false);
    for (std::size_t t = 0; t < ok.size(); ++t)
        callers.emplace_back([&, t] {
            bool good = true;
            for (int rep = 0; rep < 20; ++rep) {
                // Each caller adds its own t, so a result that landed in another caller's output
                // would fail the check.
                const auto out = vn::parallel_map<std::size_t>(200, true, [&](std::size_t k) { return k + t; });
                for (std::size_t k = 0; k < out.size(); ++k) good = good && out[k] == k + t;
            }
            ok[t] = good;
        });
    for (auto& c : callers) c.join();
    for (bool b : ok) EXPECT_TRUE(b);
}

}  // namespace
