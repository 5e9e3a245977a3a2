#include "codecs/lh5/lh5_encode_lazy.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "codecs/lh5/lh5_common_prefix.hpp"

namespace vsk::lh5 {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr unsigned kMinHashBits = 8;
constexpr unsigned kMaxHashBits = 15;
// A 3-byte match further back than this costs about as much as three
// literals (its offset alone takes a dozen extra bits), so it is not taken.
constexpr std::uint32_t kFarShortMatch = 4096;

struct Found {
  std::uint32_t length = 0;  // 0: nothing worth taking
  std::uint32_t distance = 0;
};

}  // namespace

// Heads of the chains per hash of three bytes, and per position the link
// to the previous position with the same hash. Tables are sized to the
// window, so short inputs cost little to set up; links are kept for the
// last 8192 positions only, as no match reaches further.
class HashChains {
 public:
  explicit HashChains(std::span<const std::uint8_t> window)
      : window_(window),
        hash_shift_(32 - HashBits(window.size())),
        head_(std::size_t{1} << HashBits(window.size()), kNone),
        link_mask_(LinkSlots(window.size()) - 1),
        links_(LinkSlots(window.size()), kNone) {}

  // Adds positions up to `end` (exclusive) that have not been added yet.
  void InsertUpTo(std::size_t end) {
    const std::size_t last = window_.size() >= kMinMatch ? window_.size() - kMinMatch + 1 : 0;
    for (end = std::min(end, last); inserted_ < end; ++inserted_) {
      std::uint32_t& head = head_[Hash(inserted_)];
      links_[inserted_ & link_mask_] = head;
      head = static_cast<std::uint32_t>(inserted_);
    }
  }

  // The longest match at `pos` (which must not be added yet) among the
  // first `links` candidates; the nearest one among equally long ones.
  Found Longest(std::size_t pos, unsigned links, std::uint32_t nice_length) const {
    Found best;
    const auto limit =
        static_cast<std::uint32_t>(std::min<std::size_t>(kMaxMatch, window_.size() - pos));
    if (limit < kMinMatch) return best;
    const std::uint8_t* current = window_.data() + pos;
    std::uint32_t best_length = kMinMatch - 1;
    for (std::uint32_t candidate = head_[Hash(pos)]; candidate != kNone && links > 0; --links) {
      const std::size_t distance = pos - candidate;
      if (distance > kWindowSize) break;
      const std::uint8_t* other = window_.data() + candidate;
      if (other[best_length] == current[best_length]) {
        const std::uint32_t length = CommonPrefix(other, current, 0, limit);
        if (length > best_length) {
          best_length = length;
          best = {length, static_cast<std::uint32_t>(distance)};
          if (length >= nice_length || length == limit) break;
        }
      }
      candidate = links_[candidate & link_mask_];
    }
    if (best.length == kMinMatch && best.distance > kFarShortMatch) return {};
    return best;
  }

 private:
  static unsigned HashBits(std::size_t size) {
    return std::clamp(static_cast<unsigned>(std::bit_width(size)), kMinHashBits, kMaxHashBits);
  }
  static std::size_t LinkSlots(std::size_t size) {
    return std::min<std::size_t>(kWindowSize, std::bit_ceil(std::max<std::size_t>(size, 1)));
  }
  std::uint32_t Hash(std::size_t pos) const {
    const std::uint8_t* p = window_.data() + pos;
    const std::uint32_t key = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    return (key * 2654435761u) >> hash_shift_;
  }

  std::span<const std::uint8_t> window_;
  unsigned hash_shift_;
  std::vector<std::uint32_t> head_;
  std::size_t link_mask_;
  // A link slot is reused 8192 positions on; by then its position is out
  // of reach, and the distance test stops the walk before it is followed.
  std::vector<std::uint32_t> links_;
  std::size_t inserted_ = 0;
};

LazyParser::LazyParser(std::span<const std::uint8_t> window, std::size_t start,
                       LazySettings settings)
    : window_(window),
      settings_(settings),
      chains_(std::make_unique<HashChains>(window)),
      pos_(start) {
  assert(start <= window.size());
  chains_->InsertUpTo(start);
}

LazyParser::~LazyParser() = default;

std::span<const LzItem> LazyParser::ParseUpTo(std::size_t end) {
  HashChains& chains = *chains_;
  const unsigned links = settings_.chain_links;
  const std::uint32_t nice = settings_.nice_length;
  items_.clear();
  end = std::min(end, window_.size());
  while (pos_ < end) {
    Found match = chains.Longest(pos_, links, nice);
    chains.InsertUpTo(pos_ + 1);
    if (settings_.lazy) {
      // While the next position starts a longer match, this one's byte
      // goes out as a literal instead.
      while (match.length != 0 && match.length < nice) {
        const Found next = chains.Longest(pos_ + 1, links, nice);
        if (next.length <= match.length) break;
        items_.push_back(LzItem::Literal(window_[pos_]));
        ++pos_;
        chains.InsertUpTo(pos_ + 1);
        match = next;
      }
    }
    if (match.length == 0) {
      items_.push_back(LzItem::Literal(window_[pos_]));
      ++pos_;
      continue;
    }
    items_.push_back(LzItem::Match(match.length, match.distance));
    pos_ += match.length;
    chains.InsertUpTo(pos_);
  }
  return items_;
}

}  // namespace vsk::lh5
