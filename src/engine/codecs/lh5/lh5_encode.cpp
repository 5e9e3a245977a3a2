// LH5 compression: the data is parsed chunk by chunk with an optimal parse
// over the 8 KiB window, whose prices come from the statistics of a first
// parse of the same chunk; each chunk's items are then cut into blocks that
// send codes built for their own statistics.
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "codecs/lh5/lh5_encode_block.hpp"
#include "codecs/lh5/lh5_encode_block_split.hpp"
#include "codecs/lh5/lh5_encode_parser.hpp"
#include "codecs/msb_bit_writer.hpp"
#include "vsk/encoders.hpp"

namespace vsk {

namespace {

// Chunk of input parsed at once. Larger chunks cost memory for the kept
// matches; smaller ones cost a little ratio at each boundary, which no
// match crosses.
constexpr std::size_t kChunkSize = 64 * 1024;
// Parses that re-price from the previous parse of the same chunk.
constexpr int kRefinements = 1;
// The decoder counts expanded bytes in a signed 32-bit integer.
constexpr std::size_t kMaxInput = 0x7FFFFFFF;

class Lh5Encoder {
 public:
  // The history is not used yet: no match reaches before `data`.
  Lh5Encoder(std::span<const std::uint8_t> history, std::span<const std::uint8_t> data)
      : data_(data), parser_(data, lh5::ParserSettings{}), first_block_(history.empty()) {}

  Lh5SegmentBits Encode() {
    out_.Reserve(data_.size() / 2 + 64);
    for (std::size_t begin = 0; begin < data_.size(); begin += kChunkSize) {
      const std::size_t end = std::min(data_.size(), begin + kChunkSize);
      parser_.NextChunk(end);
      WriteBlocks(ParseChunk());
    }
    Lh5SegmentBits segment;
    segment.BitCount = out_.BitCount();
    segment.Bytes = out_.Finish();
    return segment;
  }

 private:
  // Each parse is priced by the statistics of the one before; the chunk's
  // first parse by the previous chunk's, or by a greedy parse at the start.
  std::vector<lh5::LzItem> ParseChunk() {
    std::vector<lh5::LzItem> items =
        have_previous_ ? parser_.OptimalParse(lh5::PriceTable::FromHistogram(previous_))
                       : parser_.GreedyParse();
    for (int pass = 0; pass < kRefinements; ++pass)
      items = parser_.OptimalParse(lh5::PriceTable::FromHistogram(Histogram(items)));
    previous_ = Histogram(items);
    have_previous_ = true;
    return items;
  }

  static lh5::ItemHistogram Histogram(std::span<const lh5::LzItem> items) {
    lh5::ItemHistogram histogram;
    for (const lh5::LzItem item : items)
      histogram.Add(item);
    return histogram;
  }

  void WriteBlocks(std::span<const lh5::LzItem> items) {
    std::size_t begin = 0;
    for (const std::size_t end : lh5::ChooseBlockEnds(items)) {
      lh5::WriteBlock(
          out_, items.subspan(begin, end - begin),
          first_block_ ? lh5::SingleSymbolCode::kAvoided : lh5::SingleSymbolCode::kAllowed);
      first_block_ = false;
      begin = end;
    }
  }

  std::span<const std::uint8_t> data_;
  lh5::ChunkParser parser_;
  BitWriter out_;
  lh5::ItemHistogram previous_;
  bool have_previous_ = false;
  // The stream's first block never sends a single-symbol code.
  bool first_block_;
};

}  // namespace

Lh5SegmentBits EncodeLH5Segment(std::span<const std::uint8_t> history,
                                std::span<const std::uint8_t> data, int level) {
  if (data.empty()) throw std::invalid_argument("an LH5 segment cannot be empty");
  if (level < kMinLevel || level > kMaxLevel) throw std::invalid_argument("no such LH5 level");
  return Lh5Encoder(history.last(std::min(history.size(), kLh5HistorySize)), data).Encode();
}

std::vector<std::uint8_t> EncodeLH5(std::span<const std::uint8_t> data,
                                    const EncodeProgress& progress, int level) {
  if (data.size() > kMaxInput) throw std::length_error("LH5 input is larger than 2147483647 bytes");
  Lh5BitJoiner joiner;
  std::vector<std::uint8_t> out;
  for (std::size_t begin = 0; begin < data.size(); begin += kLh5SegmentSize) {
    const std::size_t size = std::min(kLh5SegmentSize, data.size() - begin);
    const std::size_t history = std::min(begin, kLh5HistorySize);
    joiner.Append(
        EncodeLH5Segment(data.subspan(begin - history, history), data.subspan(begin, size), level));
    const std::vector<std::uint8_t> done = joiner.TakeCompleteBytes();
    out.insert(out.end(), done.begin(), done.end());
    if (progress) {
      progress(static_cast<std::int64_t>(begin + size), static_cast<std::int64_t>(data.size()));
    }
  }
  const std::vector<std::uint8_t> rest = joiner.Finish();
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

void Lh5BitJoiner::Append(const Lh5SegmentBits& segment) {
  const std::uint64_t whole_bytes = segment.BitCount / 8;
  const auto tail_bits = static_cast<unsigned>(segment.BitCount % 8);
  if (partial_bits_ == 0) {
    bytes_.insert(bytes_.end(), segment.Bytes.begin(),
                  segment.Bytes.begin() + static_cast<std::ptrdiff_t>(whole_bytes));
  } else {
    // Every byte of the segment straddles two output bytes.
    const unsigned shift = partial_bits_;
    for (std::uint64_t i = 0; i < whole_bytes; ++i) {
      const std::uint8_t byte = segment.Bytes[i];
      bytes_.push_back(static_cast<std::uint8_t>(partial_ | (byte >> shift)));
      partial_ = static_cast<std::uint8_t>(byte << (8 - shift));
    }
  }
  if (tail_bits == 0) return;
  // The segment's last, partly used byte; its unused low bits are 0.
  const std::uint8_t tail = segment.Bytes[whole_bytes];
  const unsigned total = partial_bits_ + tail_bits;
  const auto joined = static_cast<std::uint8_t>(partial_ | (tail >> partial_bits_));
  if (total >= 8) {
    bytes_.push_back(joined);
    partial_ = static_cast<std::uint8_t>(tail << (8 - partial_bits_));
    partial_bits_ = total - 8;
  } else {
    partial_ = joined;
    partial_bits_ = total;
  }
}

std::vector<std::uint8_t> Lh5BitJoiner::TakeCompleteBytes() {
  return std::exchange(bytes_, {});
}

std::vector<std::uint8_t> Lh5BitJoiner::Finish() {
  std::vector<std::uint8_t> rest = TakeCompleteBytes();
  if (partial_bits_ != 0) rest.push_back(partial_);
  partial_ = 0;
  partial_bits_ = 0;
  return rest;
}

}  // namespace vsk
