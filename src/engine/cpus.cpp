// The affinity mask, the machine's memory and the cgroup quotas, read from the system.
#include "cpus.hpp"

#include <algorithm>
#include <thread>

#ifdef __linux__
#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <string>
#endif

namespace subset_sums {
namespace {

#ifdef __linux__
// CPUs' worth of time a quota of `quota` microseconds per `period` allows, rounded up; 0 when
// there is no quota.
int quota_cpus(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<int>((quota + period - 1) / period);
}

// The tightest cpu.max (cgroup v2) from the process's group up to the root, or 0.
int cgroup2_cpus(const std::string& group) {
  int cpus = 0;
  for (std::string path = group;; path = path.substr(0, path.rfind('/'))) {
    std::ifstream file("/sys/fs/cgroup" + path + "/cpu.max");
    std::string quota;
    long long period = 0;
    if (file >> quota >> period && quota != "max") {
      const int here = quota_cpus(std::stoll(quota), period);
      if (here > 0) cpus = cpus == 0 ? here : std::min(cpus, here);
    }
    if (path.empty()) return cpus;
  }
}

// The quota of the cpu controller (cgroup v1), or 0.
int cgroup1_cpus(const std::string& group) {
  for (const char* root : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
    long long quota = 0, period = 0;
    const std::string dir = root + (group == "/" ? std::string() : group);
    if (std::ifstream(dir + "/cpu.cfs_quota_us") >> quota &&
        std::ifstream(dir + "/cpu.cfs_period_us") >> period)
      return quota_cpus(quota, period);
  }
  return 0;
}

// Calls each(controllers, path) for every group the process is in: controllers empty for the
// second version's, the path empty for the root.
template <class Each>
void each_cgroup(const Each& each) {
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    // Lines read "hierarchy:controllers:path"; v2 has the one line "0::path".
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    std::string path = line.substr(second + 1);
    if (path == "/") path.clear();
    each(line.substr(first + 1, second - first - 1), path);
  }
}

// Whether a first version's group line names the controller `name`.
bool has_controller(const std::string& controllers, const std::string& name) {
  for (std::size_t from = 0; from <= controllers.size();) {
    const std::size_t comma = std::min(controllers.find(',', from), controllers.size());
    if (controllers.compare(from, comma - from, name) == 0) return true;
    from = comma + 1;
  }
  return false;
}

// What the control groups allow, or 0 for no limit.
int cgroup_cpus() {
  int cpus = 0;
  each_cgroup([&cpus](const std::string& controllers, const std::string& path) {
    int here = 0;
    if (controllers.empty())
      here = cgroup2_cpus(path);
    else if (has_controller(controllers, "cpu"))
      here = cgroup1_cpus(path.empty() ? "/" : path);
    if (here > 0) cpus = cpus == 0 ? here : std::min(cpus, here);
  });
  return cpus;
}
#endif

}  // namespace

int usable_cpus() {
  int cpus = static_cast<int>(std::thread::hardware_concurrency());
#ifdef __linux__
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) cpus = CPU_COUNT(&mask);
  try {
    const int allowed = cgroup_cpus();
    if (allowed > 0) cpus = std::min(cpus, allowed);
  } catch (const std::exception&) {
    // An unreadable quota is no quota.
  }
#endif
  return std::max(cpus, 1);
}

std::uint64_t usable_memory() {
  std::uint64_t bytes = 0;
#ifdef __linux__
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page > 0)
    bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
  // The limit of the process's own group, either version; "max" (unread) or a huge number is
  // none.
  each_cgroup([&bytes](const std::string& controllers, const std::string& path) {
    std::string file;
    if (controllers.empty())
      file = "/sys/fs/cgroup" + path + "/memory.max";
    else if (has_controller(controllers, "memory"))
      file = "/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes";
    else
      return;
    std::uint64_t limit = 0;
    if (std::ifstream(file) >> limit && limit > 0 && (bytes == 0 || limit < bytes)) bytes = limit;
  });
#endif
  return bytes;
}

}  // namespace subset_sums
