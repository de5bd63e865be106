#pragma once
// The compute task pool: parallel work inside one system call, joined before it returns.

#include <cstddef>
#include <functional>

namespace engine {

// Calls f(i) for every i in [0, n) on the pool's worker threads and the calling thread;
// returns when all calls have finished. The calls must not touch the world.
void parallel_for(std::size_t n, const std::function<void(std::size_t)>& f);

// Threads the pool uses.
std::size_t pool_threads();

}  // namespace engine
