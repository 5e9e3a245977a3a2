// The compressing direction of the built-in methods: each encoder turns a
// member's data into the stored form that the matching decoder expands back
// exactly. The encoders sit beside their decoders in the engine's sources but
// are compiled into vsk::writer: link that library to call them. A program
// that links only vsk::engine (the launcher) cannot carry them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vsk {

// Reports how many input bytes are done, from time to time (not per byte).
using EncodeProgress = std::function<void(std::int64_t done, std::int64_t total)>;

std::vector<std::uint8_t> EncodeRLE(std::span<const std::uint8_t> data,
                                    const EncodeProgress& progress = {});
std::vector<std::uint8_t> EncodeLZH1(std::span<const std::uint8_t> data,
                                     const EncodeProgress& progress = {});
// How hard the LH5 encoder looks for a short encoding: 1 is fastest, 9
// gives the smallest output. The other methods have a single level.
inline constexpr int kMinLevel = 1;
inline constexpr int kMaxLevel = 9;
inline constexpr int kDefaultLevel = 6;

std::vector<std::uint8_t> EncodeLH5(std::span<const std::uint8_t> data,
                                    const EncodeProgress& progress = {}, int level = kDefaultLevel);

// LH5 data is compressed in segments of kLh5SegmentSize input bytes (the
// last one shorter). Each segment is parsed on its own, seeing the up to
// kLh5HistorySize bytes before it as its window, and ends with a whole
// block; the segments' bits then join into one continuous stream. Where the
// cuts fall depends only on the data's length, so segments compressed on
// any number of threads give the same stream as EncodeLH5.
inline constexpr std::size_t kLh5SegmentSize = std::size_t{1} << 20;
inline constexpr std::size_t kLh5HistorySize = 8192;

// The bits of one segment, most significant bit first; the unused low bits
// of the last byte are 0.
struct Lh5SegmentBits {
  std::vector<std::uint8_t> Bytes;
  std::uint64_t BitCount = 0;
};

// `history` holds the bytes just before `data` (at most kLh5HistorySize;
// empty for a member's first segment). `data` must not be empty.
Lh5SegmentBits EncodeLH5Segment(std::span<const std::uint8_t> history,
                                std::span<const std::uint8_t> data, int level = kDefaultLevel);

// Joins segments' bits into one byte stream, handing out whole bytes as
// soon as they are complete so that a long member needs no buffer of its
// own size.
class Lh5BitJoiner {
 public:
  void Append(const Lh5SegmentBits& segment);
  // The complete bytes so far, removed from the joiner.
  std::vector<std::uint8_t> TakeCompleteBytes();
  // The rest, the last byte padded with zero bits; the joiner is then empty.
  std::vector<std::uint8_t> Finish();

 private:
  std::vector<std::uint8_t> bytes_;  // complete bytes not yet taken
  std::uint8_t partial_ = 0;         // the next byte's first `partial_bits_` bits, at its top
  unsigned partial_bits_ = 0;        // 0 to 7
};

}  // namespace vsk
