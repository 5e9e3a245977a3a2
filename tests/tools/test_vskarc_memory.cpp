// vskarc create streams: its peak memory depends on the number of jobs,
// never on the size of the input. Each case packs a sparse file several
// times larger than the bound and reads the child's peak resident set from
// wait4. A test program of its own (label "memory"), so that slow machines
// can leave it out; sanitizer builds skip it (their shadow memory would
// dominate the figure).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sparse_file.hpp"
#include "test_streams.hpp"
#include "vskarc_path.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VSK_UNDER_SANITIZER 1
#endif

namespace vsk::test {
namespace {

struct ChildRun {
  int exit_code = -1;
  std::int64_t peak_rss_bytes = 0;
};

// Runs vskarc with its output thrown away; the peak resident set is that
// child's alone.
ChildRun RunMeasured(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {VskarcPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv)
    pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  ChildRun run;
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_rss_bytes = std::int64_t{usage.ru_maxrss} * 1024;  // kilobytes on Linux
  return run;
}

TEST(VskarcCreateMemory, PeakMemoryDoesNotGrowWithTheInput) {
#ifdef VSK_UNDER_SANITIZER
  GTEST_SKIP() << "sanitizer build";
#endif
  constexpr std::int64_t kMiB = 1 << 20;
  constexpr std::int64_t kBound = 32 * kMiB;  // with 2 jobs; about 14 MiB are used
  // LH5 compresses slower than the others: a smaller input keeps the test
  // short while still well beyond the bound.
  const struct {
    const char* method;
    std::int64_t input;
    std::vector<std::string> options;
  } cases[] = {
      {"lh5", 48 * kMiB, {"--level", "1"}},
      {"rle", 300 * kMiB, {}},
      {"lzh", 300 * kMiB, {}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    ASSERT_GT(c.input, kBound);
    const std::string input = WriteSparseFile(dir.path() / "input.bin", c.input, {});
    std::vector<std::string> args = {
        "create", (dir.path() / "a.zulk").string(), input, "-m", c.method, "-j", "2"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ChildRun run = RunMeasured(args);
    ASSERT_EQ(run.exit_code, 0) << c.method;
    EXPECT_LT(run.peak_rss_bytes, kBound)
        << c.method << ": " << run.peak_rss_bytes / kMiB << " MiB for " << c.input / kMiB << " MiB";
  }
}

}  // namespace
}  // namespace vsk::test
