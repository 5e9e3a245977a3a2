// How much memory vskarc needs for large inputs: expansion runs in fixed
// buffers, and creation streams with memory that depends on the number of
// jobs, never on the size of the input. Each case reads the child's peak
// resident set. A test program of its own (label "memory"), so that slow
// machines can leave it out; sanitizer builds skip it (their shadow memory
// would dominate the figure).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "lh5_test_stream.hpp"
#include "run_process.hpp"
#include "sparse_file.hpp"
#include "test_streams.hpp"
#include "vskarc_path.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VSK_UNDER_SANITIZER 1
#endif

namespace vsk::test {
namespace {

constexpr std::int64_t kMiB = 1 << 20;

// 400 MiB of spaces in a few hundred bytes: blocks of 65536 matches of
// length 256 at distance 1, each sent with single-symbol codes (no bits per
// match). The window starts as spaces, so the first match already copies
// spaces.
Bytes SpacesAsLh5(std::int64_t size) {
  constexpr unsigned kLongestMatchSymbol = 509;  // length 256
  constexpr std::int64_t kBlockBytes = std::int64_t{65536} * 256;
  Lh5BitWriter out;
  for (std::int64_t done = 0; done < size; done += kBlockBytes) {
    out.Bits(0, 16);  // 65536 symbols
    PutSingleSymbol(out, 5, 0);
    PutSingleSymbol(out, 9, kLongestMatchSymbol);
    PutSingleSymbol(out, 4, 0);  // offset slot 0: distance 1
  }
  return out.Finish();
}

TEST(VskarcMemory, TestsA400MiBMemberInUnder16MiB) {
#ifdef VSK_UNDER_SANITIZER
  GTEST_SKIP() << "sanitizer build";
#endif
  constexpr std::int64_t kMemberSize = 400 * kMiB;
  constexpr std::int64_t kBound = 16 * kMiB;
  static_assert(kMemberSize % (std::int64_t{65536} * 256) == 0);
  const Bytes stream = SpacesAsLh5(kMemberSize);
  EntryHeader entry;
  entry.NameLength = 5;
  entry.ExpandedSize = static_cast<std::int32_t>(kMemberSize);
  entry.CompressedSize = static_cast<std::int32_t>(stream.size());
  entry.Method = kMethodLH5;
  entry.Checksum = static_cast<std::int32_t>(static_cast<std::uint32_t>(kMemberSize * ' '));
  const Bytes archive = ArchiveBuilder().MethodId("LH5").Raw(entry, "space", stream).Build();

  TempDir dir;
  const auto result =
      RunProcess(VskarcPath(), {"test", dir.Write("big.vsk", archive)}, dir.path().string());
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("space"), std::string::npos) << result.out;
  EXPECT_GT(result.peak_rss_kib, 0);
  EXPECT_LE(result.peak_rss_kib * 1024, kBound);
}

TEST(VskarcCreateMemory, PeakMemoryDoesNotGrowWithTheInput) {
#ifdef VSK_UNDER_SANITIZER
  GTEST_SKIP() << "sanitizer build";
#endif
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
    const ProcessResult run = RunProcess(VskarcPath(), args, dir.path().string());
    ASSERT_EQ(run.exit_code, 0) << c.method << ": " << run.err;
    EXPECT_LT(run.peak_rss_kib * 1024, kBound)
        << c.method << ": " << run.peak_rss_kib / 1024 << " MiB for " << c.input / kMiB << " MiB";
  }
}

}  // namespace
}  // namespace vsk::test
