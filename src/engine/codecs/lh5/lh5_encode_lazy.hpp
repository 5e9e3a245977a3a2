// The fast parse of the LH5 writer: a hash chain over the window and, at
// each position, the longest match found among a few chain links, taken at
// once (greedy) or after a look at the next position (lazy). No prices are
// weighed, so it costs little more than the search itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "codecs/lh5/lh5_encode_items.hpp"

namespace vsk::lh5 {

struct LazySettings {
  unsigned chain_links = 4;  // candidates compared per search
  // A match at least this long ends the search, and is taken without
  // looking at the next position.
  std::uint32_t nice_length = 32;
  // Whether a match waits for a longer one starting at the next position.
  bool lazy = false;
};

class HashChains;

// Parses window[start, end of window) piece by piece; matches may reach
// back into window[0, start), never before it.
class LazyParser {
 public:
  LazyParser(std::span<const std::uint8_t> window, std::size_t start, LazySettings settings);
  ~LazyParser();
  LazyParser(const LazyParser&) = delete;
  LazyParser& operator=(const LazyParser&) = delete;

  // Items from where the previous piece ended up to `end` or, when a match
  // runs past `end`, to that match's end. The span lives until the next call.
  std::span<const LzItem> ParseUpTo(std::size_t end);
  bool done() const { return pos_ >= window_.size(); }

 private:
  std::span<const std::uint8_t> window_;
  LazySettings settings_;
  std::unique_ptr<HashChains> chains_;
  std::size_t pos_;
  std::vector<LzItem> items_;
};

}  // namespace vsk::lh5
