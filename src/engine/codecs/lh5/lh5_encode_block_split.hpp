// Where the LH5 writer ends its blocks: every block sends its own codes, so
// a run of items is cut where the statistics change enough to pay for the
// extra header, and always often enough to keep blocks within the 16-bit
// block-size field.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "codecs/lh5/lh5_encode_items.hpp"

namespace vsk::lh5 {

// Ends (exclusive item indexes, ascending, the last one items.size()) of
// the blocks to cut `items` into; each block holds 1 to kMaxBlockSymbols
// items. Empty for no items. No cut makes a block of fewer than
// `min_block_items` (at least kMinBlockItems: smaller blocks never pay for
// their header); larger values weigh fewer cuts and so take less time.
inline constexpr std::size_t kMinBlockItems = 256;
std::vector<std::size_t> ChooseBlockEnds(std::span<const LzItem> items,
                                         std::size_t min_block_items = kMinBlockItems);

// Ends of the fewest blocks that hold `count` items, all of about one
// size: for when weighing cuts costs more time than it is worth.
std::vector<std::size_t> EvenBlockEnds(std::size_t count);

}  // namespace vsk::lh5
