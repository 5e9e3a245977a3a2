// LH5 compression, one segment at a time: the segment is parsed with the
// bytes before it (its history) as the window, by a fast one-pass parse or
// chunk by chunk by an optimal parse whose prices come from earlier parses
// (the level decides, see lh5_encode_levels.hpp); the items are then cut
// into blocks that send codes built for their own statistics.
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "codecs/lh5/lh5_encode_block.hpp"
#include "codecs/lh5/lh5_encode_block_split.hpp"
#include "codecs/lh5/lh5_encode_levels.hpp"
#include "codecs/lh5/lh5_encode_parser.hpp"
#include "codecs/msb_bit_writer.hpp"
#include "vsk/encoders.hpp"

namespace vsk {

namespace {

// The decoder counts expanded bytes in a signed 32-bit integer.
constexpr std::size_t kMaxInput = 0x7FFFFFFF;

lh5::ItemHistogram Histogram(std::span<const lh5::LzItem> items) {
  lh5::ItemHistogram histogram;
  for (const lh5::LzItem item : items)
    histogram.Add(item);
  return histogram;
}

// History and data as one run of bytes: the parsers see the history as the
// start of their window. Copied only when the two are not adjacent already.
class Window {
 public:
  Window(std::span<const std::uint8_t> history, std::span<const std::uint8_t> data) {
    if (history.empty()) {
      bytes_ = data;
    } else if (history.data() + history.size() == data.data()) {
      bytes_ = {history.data(), history.size() + data.size()};
    } else {
      copy_.reserve(history.size() + data.size());
      copy_.assign(history.begin(), history.end());
      copy_.insert(copy_.end(), data.begin(), data.end());
      bytes_ = copy_;
    }
  }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> copy_;
  std::span<const std::uint8_t> bytes_;
};

class SegmentEncoder {
 public:
  SegmentEncoder(std::span<const std::uint8_t> window, std::size_t start,
                 const lh5::LevelSettings& level)
      : window_(window), start_(start), level_(level), first_block_(start == 0) {}

  Lh5SegmentBits Encode() {
    out_.Reserve((window_.size() - start_) / 2 + 64);
    if (level_.optimal)
      EncodeOptimal();
    else
      EncodeLazy();
    Lh5SegmentBits segment;
    segment.BitCount = out_.BitCount();
    segment.Bytes = out_.Finish();
    return segment;
  }

 private:
  // Piece by piece, so that the items in memory stay few.
  void EncodeLazy() {
    lh5::LazyParser parser(window_, start_, level_.lazy);
    for (std::size_t end = start_; !parser.done();) {
      end = std::min(window_.size(), end + level_.chunk_size);
      WriteBlocks(parser.ParseUpTo(end));
    }
  }

  void EncodeOptimal() {
    lh5::ChunkParser parser(window_, start_, level_.parser);
    for (std::size_t begin = start_; begin < window_.size(); begin += level_.chunk_size) {
      parser.NextChunk(std::min(window_.size(), begin + level_.chunk_size));
      // The chunk's first parse is priced by its greedy parse, each further
      // one by the parse before.
      std::vector<lh5::LzItem> items =
          parser.OptimalParse(lh5::PriceTable::FromHistogram(Histogram(parser.GreedyParse())));
      for (int pass = 0; pass < level_.refinements; ++pass)
        items = Reparse(parser, items);
      WriteBlocks(items);
    }
  }

  std::vector<lh5::LzItem> Reparse(lh5::ChunkParser& parser, std::span<const lh5::LzItem> items) {
    if (!level_.block_prices)
      return parser.OptimalParse(lh5::PriceTable::FromHistogram(Histogram(items)));
    // Each block of the previous parse prices the positions it covered.
    const std::vector<std::size_t> ends = lh5::ChooseBlockEnds(items, level_.min_block_items);
    std::vector<lh5::PriceTable> tables(ends.size());
    std::vector<lh5::PricedRange> ranges;
    std::size_t first = 0;
    std::size_t position = 0;
    for (std::size_t b = 0; b < ends.size(); ++b) {
      const std::span<const lh5::LzItem> block = items.subspan(first, ends[b] - first);
      for (const lh5::LzItem item : block)
        position += item.Length();
      tables[b] = lh5::PriceTable::FromBlockCodes(Histogram(block));
      ranges.push_back({position, &tables[b]});
      first = ends[b];
    }
    return parser.OptimalParse(ranges);
  }

  void WriteBlocks(std::span<const lh5::LzItem> items) {
    std::size_t begin = 0;
    const std::vector<std::size_t> ends = level_.even_blocks
                                              ? lh5::EvenBlockEnds(items.size())
                                              : lh5::ChooseBlockEnds(items, level_.min_block_items);
    for (const std::size_t end : ends) {
      lh5::WriteBlock(
          out_, items.subspan(begin, end - begin),
          first_block_ ? lh5::SingleSymbolCode::kAvoided : lh5::SingleSymbolCode::kAllowed);
      first_block_ = false;
      begin = end;
    }
  }

  std::span<const std::uint8_t> window_;
  std::size_t start_;
  const lh5::LevelSettings& level_;
  BitWriter out_;
  // A member's first block never sends a single-symbol code.
  bool first_block_;
};

}  // namespace

Lh5SegmentBits EncodeLH5Segment(std::span<const std::uint8_t> history,
                                std::span<const std::uint8_t> data, int level) {
  if (data.empty()) throw std::invalid_argument("an LH5 segment cannot be empty");
  if (level < kMinLevel || level > kMaxLevel) throw std::invalid_argument("no such LH5 level");
  const Window window(history.last(std::min(history.size(), kLh5HistorySize)), data);
  const std::size_t start = window.bytes().size() - data.size();
  return SegmentEncoder(window.bytes(), start,
                        lh5::kLevels[static_cast<std::size_t>(level - kMinLevel)])
      .Encode();
}

std::vector<std::uint8_t> EncodeLH5(std::span<const std::uint8_t> data,
                                    const EncodeProgress& progress, int level) {
  if (data.size() > kMaxInput) throw std::length_error("LH5 input is larger than 2147483647 bytes");
  Lh5BitJoiner joiner;
  std::vector<std::uint8_t> out;
  out.reserve(data.size() / 2);  // most data packs to less; more costs one regrowth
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
  if ((segment.BitCount + 7) / 8 > segment.Bytes.size()) {
    throw std::invalid_argument("an LH5 segment holds fewer bytes than its bit count needs");
  }
  const auto whole_bytes = static_cast<std::size_t>(segment.BitCount / 8);
  const auto tail_bits = static_cast<unsigned>(segment.BitCount % 8);
  if (partial_bits_ == 0) {
    bytes_.insert(bytes_.end(), segment.Bytes.begin(),
                  segment.Bytes.begin() + static_cast<std::ptrdiff_t>(whole_bytes));
  } else {
    // Every byte of the segment straddles two output bytes.
    const unsigned shift = partial_bits_;
    for (std::size_t i = 0; i < whole_bytes; ++i) {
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
