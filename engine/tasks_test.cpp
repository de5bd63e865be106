/*
 * Counts the calls per index with atomics and reads them right after the loop returns, so missed
 * or repeated calls show up.
 */
#include "engine/tasks.hpp"

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(Tasks, EveryIndexOnceAndJoinedOnReturn) {
  for (std::size_t n : {0u, 1u, 7u, 10000u}) {
    std::vector<std::atomic<int>> hits(n);
    engine::parallel_for(n, [&](std::size_t i) { hits[i].fetch_add(1); });
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << n << " " << i;
  }
  EXPECT_GE(engine::pool_threads(), 1u);
}

}  // namespace
