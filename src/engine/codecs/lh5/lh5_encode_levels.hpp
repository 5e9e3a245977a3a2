// What each LH5 level does. Levels 1-4 parse in one pass over hash chains
// (greedy, then lazy), levels 5-9 by the optimal parse over the binary-tree
// match finder; each step up searches deeper or prices more exactly, and
// costs more time.
//
// | level | parse   | search depth | nice | passes | piece   | prices    | blocks          |
// |-------|---------|--------------|------|--------|---------|-----------|-----------------|
// | 1     | greedy  | 8 links      | 32   | 1      | 64 KiB  | -         | even, 64K items |
// | 2     | greedy  | 16 links     | 32   | 1      | 64 KiB  | -         | cut, >= 4096    |
// | 3     | lazy    | 16 links     | 64   | 1      | 128 KiB | -         | cut, >= 1024    |
// | 4     | lazy    | 64 links     | 128  | 1      | 128 KiB | -         | cut, >= 256     |
// | 5     | optimal | 4 nodes      | 24   | 1      | 64 KiB  | estimated | cut, >= 256     |
// | 6     | optimal | 8 nodes      | 32   | 1      | 64 KiB  | estimated | cut, >= 256     |
// | 7     | optimal | 16 nodes     | 64   | 2      | 64 KiB  | estimated | cut, >= 256     |
// | 8     | optimal | 64 nodes     | 256  | 3      | 128 KiB | per block | cut, >= 256     |
// | 9     | optimal | 256 nodes    | 256  | 5      | 256 KiB | per block | cut, >= 256     |
//
// Search depth: hash-chain links or tree nodes visited per position. Nice:
// a match this long ends the search and is taken without weighing the
// positions it covers. Passes: optimal parses of each piece (chunk); the
// first is priced by the piece's greedy parse, each further one by the
// parse before it. Prices "estimated" come from the symbol counts of the
// whole piece; "per block" from the codes of the blocks the previous parse
// was cut into, so each position is priced by the code it will be sent
// with. Blocks: of about one size (at most 65535 items), or cut where the
// statistics change, never leaving fewer items than shown.
//
// On a 32 MiB mixed corpus (8 files of 4 MiB, one core), against `jlha ao5`
// on the same files: level 1 takes about a sixth of its time and is 2 %
// larger, level 6 takes about three quarters and is 4.7 % smaller, level 9
// takes about two and a half times as long and is 5.4 % smaller.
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
  int refinements = 0;    // optimal parses after the first
  // Input parsed and written at once (a chunk of the optimal parse).
  std::size_t chunk_size = 64 * 1024;
  bool block_prices = false;
  // Blocks of about one size, or cut where the statistics change (no cut
  // leaves fewer items than this on either side).
  bool even_blocks = false;
  std::size_t min_block_items = kMinBlockItems;
};

inline constexpr std::size_t kKiB = 1024;

constexpr LevelSettings OnePass(LazySettings lazy, std::size_t piece, std::size_t min_block_items) {
  LevelSettings level;
  level.lazy = lazy;
  level.chunk_size = piece;
  level.even_blocks = min_block_items == 0;
  level.min_block_items = min_block_items == 0 ? kMinBlockItems : min_block_items;
  return level;
}

constexpr LevelSettings Optimal(ParserSettings parser, int refinements, std::size_t chunk,
                                bool block_prices) {
  LevelSettings level;
  level.optimal = true;
  level.parser = parser;
  level.refinements = refinements;
  level.chunk_size = chunk;
  level.block_prices = block_prices;
  return level;
}

// Index: level - 1. A minimum block size of 0 asks for even blocks.
inline constexpr std::array<LevelSettings, 9> kLevels = {
    OnePass({8, 32, false}, 64 * kKiB, 0),      // 1
    OnePass({16, 32, false}, 64 * kKiB, 4096),  // 2
    OnePass({16, 64, true}, 128 * kKiB, 1024),  // 3
    OnePass({64, 128, true}, 128 * kKiB, 256),  // 4
    Optimal({4, 24}, 0, 64 * kKiB, false),      // 5
    Optimal({8, 32}, 0, 64 * kKiB, false),      // 6
    Optimal({16, 64}, 1, 64 * kKiB, false),     // 7
    Optimal({64, 256}, 2, 128 * kKiB, true),    // 8
    Optimal({256, 256}, 4, 256 * kKiB, true),   // 9
};

}  // namespace vsk::lh5
