// What each LH5 level does. Levels 1-4 parse in one pass over a hash chain
// (greedy, then lazy), levels 5-9 by the optimal parse over the binary-tree
// match finder with prices from earlier parses; each step up searches
// deeper or prices more exactly, and costs more time.
//
// | level | parse   | search depth | nice length | refinements | chunk   | prices        |
// |-------|---------|--------------|-------------|-------------|---------|---------------|
// | 1     | greedy  | 2 links      | 16          | -           | segment | -             |
// | 2     | greedy  | 6 links      | 32          | -           | segment | -             |
// | 3     | lazy    | 12 links     | 64          | -           | segment | -             |
// | 4     | lazy    | 48 links     | 128         | -           | segment | -             |
// | 5     | optimal | 8 nodes      | 32          | 0           | 64 KiB  | estimated     |
// | 6     | optimal | 16 nodes     | 64          | 1           | 64 KiB  | estimated     |
// | 7     | optimal | 48 nodes     | 128         | 1           | 64 KiB  | estimated     |
// | 8     | optimal | 96 nodes     | 256         | 2           | 128 KiB | per block     |
// | 9     | optimal | 256 nodes    | 256         | 4           | 256 KiB | per block     |
//
// Search depth: hash-chain links or tree nodes visited per position. Nice
// length: a match this long is taken without weighing the positions it
// covers. Refinements: parses of a chunk re-priced from the parse before
// (the first parse of a chunk is priced by the chunk before). Prices
// "estimated" come from the symbol counts of the whole chunk; "per block"
// from the codes of the blocks the previous parse was cut into, so each
// position is priced by the code it will be sent with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "codecs/lh5/lh5_encode_block_split.hpp"
#include "codecs/lh5/lh5_encode_lazy.hpp"
#include "codecs/lh5/lh5_encode_parser.hpp"

namespace vsk::lh5 {

struct LevelSettings {
  bool optimal = false;
  LazySettings lazy;      // for the one-pass levels
  ParserSettings parser;  // for the optimal levels
  int refinements = 0;
  std::size_t chunk_size = 64 * 1024;
  bool block_prices = false;
  // Blocks of about one size, or cut where the statistics change (no cut
  // leaves fewer items than this on either side).
  bool even_blocks = false;
  std::size_t min_block_items = kMinBlockItems;
};

inline constexpr std::size_t kKiB = 1024;

inline constexpr std::array<LevelSettings, 9> kLevels = {{
    {false, {2, 16, false}, {}, 0, 64 * kKiB, false, true},
    {false, {6, 32, false}, {}, 0, 64 * kKiB, false, false, 4096},
    {false, {12, 64, true}, {}, 0, 128 * kKiB, false, false, 1024},
    {false, {48, 128, true}, {}, 0, 128 * kKiB, false, false, 256},
    {true, {}, {8, 32}, 0, 64 * kKiB, false},
    {true, {}, {16, 64}, 1, 64 * kKiB, false},
    {true, {}, {48, 128}, 1, 64 * kKiB, false},
    {true, {}, {96, 256}, 2, 128 * kKiB, true},
    {true, {}, {256, 256}, 4, 256 * kKiB, true},
}};

}  // namespace vsk::lh5
