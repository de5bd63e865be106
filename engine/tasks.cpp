/*
 * Runs index loops on oneTBB, which splits the range into chunks; f is shared by all of them, so
 * it must tolerate concurrent calls.
 */
#include "engine/tasks.hpp"

#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>

namespace engine {

void parallel_for(std::size_t n, const std::function<void(std::size_t)>& f) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
    for (auto i = r.begin(); i != r.end(); ++i) f(i);
  });
}

std::size_t pool_threads() { return static_cast<std::size_t>(tbb::info::default_concurrency()); }

}  // namespace engine
