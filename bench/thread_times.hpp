#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

// Processor time so far of each kind of thread of this process, in seconds: the renderer's
// driver thread (it makes every GL call, and the software rasteriser does its vertex work
// and binning there), the rasteriser's own threads, and the rest. A frame's wall time follows
// the busiest serial chain, which the process's total hides.
struct ThreadTimes {
  double driver = 0, raster = 0, other = 0;
};

inline ThreadTimes thread_cpu_seconds() {
  ThreadTimes t;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm_file(task.path() / "comm"), sched(task.path() / "schedstat");
    std::string comm;
    std::getline(comm_file, comm);
    double ns = 0;
    if (!(sched >> ns)) continue;  // a thread that ended meanwhile
    const double s = ns * 1e-9;
    if (comm.starts_with("FEngine"))
      t.driver += s;
    else if (comm.starts_with("llvmpipe"))
      t.raster += s;
    else
      t.other += s;
  }
  return t;
}

}  // namespace bench
