#include "peak_memory.hpp"

#ifdef _WIN32
// windows.h first: psapi.h needs its types.
#include <windows.h>

#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace vsk::tools {

std::optional<std::uint64_t> PeakMemoryBytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
    return std::nullopt;
  return counters.PeakWorkingSetSize;
#else
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts KiB
#endif
}

}  // namespace vsk::tools
