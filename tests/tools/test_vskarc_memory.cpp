// How much memory vskarc needs for large members: expansion runs in fixed
// buffers, so the resident set must not follow a member's size.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "archive_builder.hpp"
#include "lh5_test_stream.hpp"
#include "test_streams.hpp"
#include "vskarc_path.hpp"

namespace vsk::test {
namespace {

constexpr std::int64_t kMemberSize = std::int64_t{400} << 20;
constexpr long kResidentLimitKib = 16 * 1024;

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

#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
constexpr bool kResidentSetIsMeaningful = false;  // shadow memory; no rusage under Wine
#else
constexpr bool kResidentSetIsMeaningful = true;
#endif

TEST(VskarcMemory, TestsA400MiBMemberInUnder16MiB) {
  if (!kResidentSetIsMeaningful) GTEST_SKIP() << "no meaningful resident-set figure here";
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
  EXPECT_LE(result.peak_rss_kib, kResidentLimitKib);
}

}  // namespace
}  // namespace vsk::test
