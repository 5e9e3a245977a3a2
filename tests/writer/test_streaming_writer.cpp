// The writer compressing on several threads while it streams: archives that
// are byte for byte the same for any number of jobs, the stored fallback
// decided on the stream as it grows, sources that change size under it,
// failures on a worker reaching the caller, and the piecewise encoders it
// streams RLE and LZH1 members through.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "codec_helpers.hpp"
#include "codecs/lzh1/lzh1_encoder.hpp"
#include "codecs/rle/rle_encoder.hpp"
#include "test_streams.hpp"
#include "vsk/archive_walk.hpp"
#include "vsk/archive_writer.hpp"
#include "vsk/encoders.hpp"
#include "vsk/inst_compress.hpp"
#include "vsk/memory_stream.hpp"

namespace vsk::test {
namespace {

Bytes Text(std::size_t size) {
  Bytes out;
  for (std::size_t i = 0; out.size() < size; ++i) {
    const Bytes line = ToBytes("entry " + std::to_string(i * 7919 % 1000) + " = on\r\n");
    out.insert(out.end(), line.begin(), line.end());
  }
  out.resize(size);
  return out;
}

// Runs of bytes with the RLE marker among them, for RLE to shrink.
Bytes Runs(std::size_t size) {
  Bytes out;
  for (std::size_t i = 0; out.size() < size; ++i)
    out.insert(out.end(), 3 + i % 300, i % 5 == 0 ? 0x90 : static_cast<std::uint8_t>(i * 31));
  out.resize(size);
  return out;
}

// A stream over bytes that may hold more or fewer than the member it is
// for, or fail after some of them.
class ScriptedStream final : public TStream {
 public:
  ScriptedStream(Bytes bytes, std::int64_t fail_after = -1)
      : bytes_(std::move(bytes)), fail_after_(fail_after) {}
  std::int32_t Read(void* buffer, std::int32_t count) override {
    if (fail_after_ >= 0 && position_ >= static_cast<std::size_t>(fail_after_))
      throw std::runtime_error("disk went away");
    const std::size_t n = std::min(bytes_.size() - position_, static_cast<std::size_t>(count));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n,
                static_cast<std::uint8_t*>(buffer));
    position_ += n;
    return static_cast<std::int32_t>(n);
  }
  std::int32_t Write(const void*, std::int32_t) override { return 0; }
  std::int32_t Seek(std::int32_t, TSeekOrigin) override { return 0; }

 private:
  Bytes bytes_;
  std::int64_t fail_after_;
  std::size_t position_ = 0;
};

// A member whose source delivers `delivered` (a lie when its size differs
// from `planned_size`).
MemberInput Scripted(std::string name, std::int64_t planned_size, Bytes delivered,
                     std::int64_t fail_after = -1) {
  MemberInput member;
  member.Name = name;
  member.Size = planned_size;
  member.Open = [delivered, fail_after]() -> std::unique_ptr<TStream> {
    return std::make_unique<ScriptedStream>(delivered, fail_after);
  };
  member.Source = std::move(name);
  return member;
}

MemberInput Honest(std::string name, const Bytes& data) {
  return Scripted(std::move(name), static_cast<std::int64_t>(data.size()), data);
}

struct Written {
  Bytes archive;
  std::vector<EntryHeader> entries;
};

Written Write(std::uint8_t method, std::int32_t key, unsigned jobs,
              const std::vector<MemberInput>& members) {
  TMemoryStream archive;
  ArchiveWriter writer(archive, {.Method = method, .Key = key, .Jobs = jobs});
  Written written;
  written.entries = writer.AddMembers(members);
  writer.Finish();
  written.archive = archive.Memory();
  return written;
}

Bytes Expand(const Bytes& archive, const std::string& name, std::int32_t key) {
  TempDir dir;
  TVSInstCompress component;
  component.Key = key;
  TMemoryStream dest;
  component.ExpandFile(dir.Write("a.zulk", archive), dest, name);
  return dest.Memory();
}

constexpr std::uint8_t kWritableMethods[] = {kMethodStored, kMethodRLE, kMethodLZH1, kMethodLH5};

// Two LH5 segments and a bit; noise that no method shrinks, long enough to
// be streamed in several pieces before the stored form wins.
const Bytes kLong = Text(kLh5SegmentSize + 5000);
const Bytes kRuns = Runs(300000);
const Bytes kNoise = RandomBytes(kLh5SegmentSize + 300, 31);
const Bytes kSmall = Text(700);

TEST(StreamingWriter, SameArchiveForAnyNumberOfJobsAndEveryMemberExpands) {
  const Bytes none;
  const Bytes noise = RandomBytes(70000, 32);
  const std::vector<std::pair<std::string, const Bytes*>> contents = {{"long.txt", &kLong},
                                                                      {"empty", &none},
                                                                      {"runs.bin", &kRuns},
                                                                      {"noise.bin", &noise},
                                                                      {"small.txt", &kSmall}};
  std::vector<MemberInput> members;
  for (const auto& [name, data] : contents)
    members.push_back(Honest(name, *data));

  // The key changes only the scrambling: fewer job counts suffice with it.
  const struct {
    std::int32_t key;
    std::vector<unsigned> more_jobs;
  } runs[] = {{0, {2, 3, 8}}, {0x5A3C0F11, {3}}};
  for (const std::uint8_t method : kWritableMethods) {
    for (const auto& run : runs) {
      const Written one = Write(method, run.key, 1, members);
      for (const unsigned jobs : run.more_jobs) {
        EXPECT_EQ(Write(method, run.key, jobs, members).archive, one.archive)
            << "method " << int{method} << " key " << run.key << " jobs " << jobs;
      }
      std::size_t length = kArchiveHeaderSize;
      for (std::size_t i = 0; i < contents.size(); ++i) {
        const auto& [name, data] = contents[i];
        const EntryHeader& e = one.entries[i];
        EXPECT_EQ(Expand(one.archive, name, run.key), *data) << name;
        EXPECT_EQ(e.Checksum, ByteSum(*data));
        EXPECT_EQ(e.ExpandedSize, static_cast<std::int32_t>(data->size()));
        length += kEntryHeaderSize + name.size() + static_cast<std::size_t>(e.CompressedSize);
      }
      // Nothing of an abandoned compressed stream stays behind.
      EXPECT_EQ(one.archive.size(), length);
    }
  }
}

TEST(StreamingWriter, StoredFallbackMatchesTheWholeMemberRule) {
  // Kept compressed exactly when the whole stream is smaller than the data.
  const struct {
    std::uint8_t method;
    const Bytes* data;
    std::size_t whole_stream;
  } cases[] = {
      {kMethodLH5, &kNoise, EncodeLH5(kNoise).size()},
      {kMethodLH5, &kLong, EncodeLH5(kLong).size()},
      {kMethodRLE, &kNoise, EncodeRLE(kNoise).size()},
      {kMethodRLE, &kSmall, EncodeRLE(kSmall).size()},
      {kMethodLZH1, &kNoise, EncodeLZH1(kNoise).size()},
      {kMethodLZH1, &kRuns, EncodeLZH1(kRuns).size()},
  };
  for (const auto& c : cases) {
    for (const std::int32_t key : {0, -99}) {
      const Written w = Write(c.method, key, 2, {Honest("m", *c.data)});
      const EntryHeader& e = w.entries[0];
      if (c.whole_stream < c.data->size()) {
        EXPECT_EQ(e.Method, c.method);
        EXPECT_EQ(static_cast<std::size_t>(e.CompressedSize), c.whole_stream);
        EXPECT_EQ(e.KeyFlag, key != 0 ? kKeyFlagScrambled : 0);
      } else {
        EXPECT_EQ(e.Method, kMethodStored);
        EXPECT_EQ(e.CompressedSize, e.ExpandedSize);
        EXPECT_EQ(e.KeyFlag, 0);  // stored bytes are never scrambled
        const Bytes stored(w.archive.end() - static_cast<std::ptrdiff_t>(c.data->size()),
                           w.archive.end());
        EXPECT_EQ(stored, *c.data);
      }
      EXPECT_EQ(Expand(w.archive, "m", key), *c.data);
    }
  }
}

TEST(StreamingWriter, ASourceThatChangesSizeIsRefused) {
  const Bytes data = Text(3000);
  const Bytes longer = Text(3001);
  const Bytes shorter(data.begin(), data.end() - 1);
  const Bytes big_longer = Text(kLh5SegmentSize + 10);
  const struct {
    const char* what;
    std::int64_t planned;
    const Bytes* delivered;
  } cases[] = {
      {"grew", 3000, &longer},
      {"shrank", 3000, &shorter},
      {"grew", 0, &data},  // planned empty
      {"shrank", 3000, nullptr},
      // Past the first LH5 segment.
      {"grew", static_cast<std::int64_t>(kLh5SegmentSize) + 9, &big_longer},
  };
  for (const std::uint8_t method : kWritableMethods) {
    for (const auto& c : cases) {
      TMemoryStream archive;
      ArchiveWriter writer(archive, {.Method = method, .Jobs = 2});
      const std::vector<MemberInput> members = {
          Honest("before", kSmall),
          Scripted("changing", c.planned, c.delivered ? *c.delivered : Bytes{}),
          Honest("after", kSmall)};
      try {
        writer.AddMembers(members);
        ADD_FAILURE() << "no exception, method " << int{method} << " " << c.what;
      } catch (const EMemberChanged& e) {
        EXPECT_EQ(e.Message(), std::string("changing ") + c.what +
                                   " while being packed (planned with " +
                                   std::to_string(c.planned) + " bytes)");
      }
    }
  }
}

TEST(StreamingWriter, AFailureOnAWorkerReachesTheCaller) {
  // RLE and LZH1 members are read on the workers; many members keep every
  // worker busy when one of them fails.
  for (const std::uint8_t method : {kMethodRLE, kMethodLZH1, kMethodLH5}) {
    std::vector<MemberInput> members;
    for (int i = 0; i < 12; ++i)
      members.push_back(Honest("m" + std::to_string(i), kRuns));
    members[5] = Scripted("failing", static_cast<std::int64_t>(kRuns.size()), kRuns, 70000);
    for (const unsigned jobs : {1u, 3u}) {
      TMemoryStream archive;
      ArchiveWriter writer(archive, {.Method = method, .Jobs = jobs});
      EXPECT_THROW(writer.AddMembers(members), std::runtime_error) << int{method};
    }
  }
}

TEST(StreamingWriter, LimitsAreCheckedBeforeAnythingIsWritten) {
  TMemoryStream archive;
  ArchiveWriter writer(archive, {.Method = kMethodLH5, .SizeLimit = 5000, .Jobs = 2});
  const std::int32_t before = archive.Size();
  const std::vector<MemberInput> members = {Honest("a", Text(3000)), Honest("b", Text(2001))};
  EXPECT_THROW(writer.AddMembers(members), EArchiveLimit);
  EXPECT_EQ(archive.Size(), before);
  // The archive's length: a member that would not fit stored is still
  // taken when its compressed form fits, and refused when it must be stored.
  for (const unsigned jobs : {1u, 2u}) {
    const std::int64_t limit = kArchiveHeaderSize + kEntryHeaderSize + 1 + 18990;
    TMemoryStream tight;
    ArchiveWriter limited(tight, {.Method = kMethodLZH1, .SizeLimit = limit, .Jobs = jobs});
    EXPECT_EQ(limited.AddMember("t", Text(19000)).Method, kMethodLZH1);
    TMemoryStream tighter;
    ArchiveWriter refusing(tighter, {.Method = kMethodLZH1, .SizeLimit = limit, .Jobs = jobs});
    EXPECT_THROW(refusing.AddMember("n", RandomBytes(19000, 4)), EArchiveLimit);
  }
}

// The piecewise encoders give the whole-member encoders' bytes however the
// input is cut: into single bytes, across a run's longest reach (254) and
// the LZH1 look-ahead, or in large pieces.
TEST(PiecewiseEncoders, CutsNeverShowInTheOutput) {
  Bytes mixed;
  for (const Bytes& part : {Runs(5000), Text(6000), RandomBytes(3000, 9), Bytes(700, 0x90)})
    mixed.insert(mixed.end(), part.begin(), part.end());
  const Bytes inputs[] = {{}, Bytes(1, 0), Runs(20000), Text(20000), mixed};
  for (const Bytes& data : inputs) {
    for (const std::size_t piece : {1u, 63u, 64u, 253u, 254u, 4097u, 100000u}) {
      RleEncoder rle;
      Lzh1Encoder lzh1;
      Bytes rle_out;
      Bytes lzh1_out;
      for (std::size_t begin = 0; begin < data.size(); begin += piece) {
        const auto part = std::span(data).subspan(begin, std::min(piece, data.size() - begin));
        rle.Feed(part);
        lzh1.Feed(part);
        const Bytes a = rle.TakeBytes();
        const Bytes b = lzh1.TakeBytes();
        rle_out.insert(rle_out.end(), a.begin(), a.end());
        lzh1_out.insert(lzh1_out.end(), b.begin(), b.end());
      }
      const Bytes a = rle.Finish();
      const Bytes b = lzh1.Finish();
      rle_out.insert(rle_out.end(), a.begin(), a.end());
      lzh1_out.insert(lzh1_out.end(), b.begin(), b.end());
      EXPECT_EQ(rle_out, EncodeRLE(data)) << data.size() << " in pieces of " << piece;
      EXPECT_EQ(lzh1_out, EncodeLZH1(data)) << data.size() << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace vsk::test
