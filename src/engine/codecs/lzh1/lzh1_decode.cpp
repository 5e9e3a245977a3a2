// DecodeLZH1: LZSS over a 4096-byte window whose literals and match lengths
// are coded with an adaptive Huffman tree (lzh1_model.hpp) and whose
// distances use a fixed prefix code for the upper 6 bits plus 6 plain bits.
//
// What the pipeline can see of a decoding is fixed by the method's bit
// reader: it holds at most 16 bits and, before each read of 1 to 8 bits,
// takes one byte through ReadCodecByte when 8 or fewer bits are left. Only
// a ReadCodecByte that needs a refill is visible (a source read, a progress
// event, a yield), and so are the output buffer's full-buffer writes and
// its budget check. This decoder keeps the same schedule with less work:
//
// - Bits: bytes of the pipeline's current chunk are taken all at once
//   (TakeBufferedInput) into a 64-bit buffer. A byte beyond the chunk is
//   asked for through ReadCodecByte exactly when the method's reader would
//   ask for it: with no byte of the chunk left in hand, that reader holds
//   the same bits as this one, so "8 or fewer left" falls on the same read.
// - Output: expanded bytes go to a private buffer whose 4096 bytes before
//   the write position are the window; they reach the pipeline in batches
//   (WriteCodecBytes), always before a read that may call ReadCodecByte and
//   at the end, so writes and refills keep their order.
// - Symbols whose bits are all in hand (the common case) are decoded by a
//   loop without any of those checks; near the end of a chunk, and once the
//   input is exhausted, symbols go one by one through the checked reader.
//
// Any bit sequence decodes to valid symbols and distances and every table
// index is bounded by the model's invariants, so no input can reach outside
// the tables; a stream that ends early reads as zero bits.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "codecs/lzh1/lzh1_model.hpp"
#include "vsk/byte_order.hpp"
#include "vsk/decoders.hpp"

namespace vsk {

namespace {

using namespace lzh1;

// A tree of 314 leaves is at most 313 levels deep.
constexpr unsigned kMaxTreeDepth = kSymbolCount - 1;
// Bits of a distance: the 8-bit prefix read plus up to 6 more.
constexpr unsigned kMaxDistanceBits = 8 + 6;

// Expanded bytes gathered before they go to the pipeline and the window
// slides back to the start of the buffer.
constexpr std::size_t kBatchSize = 32 * 1024;
constexpr std::size_t kSlideAt = kWindowSize + kBatchSize;
// CopyMatch copies whole 8-byte pieces and may write this far past a match.
constexpr std::size_t kMatchCopyOverrun = 7;
// A step starts below kSlideAt and writes at most one match plus overrun.
constexpr std::size_t kWindowBufferSize = kSlideAt + kMaxMatch + kMatchCopyOverrun;

// Bits in hand: bytes taken from the pipeline's current chunk.
struct BitState {
  std::uint64_t bits = 0;  // the next bit in bit 63; zeros below `count`
  unsigned count = 0;      // bits in hand
  // Bytes of the chunk not yet in `bits`.
  const std::uint8_t* next = nullptr;
  const std::uint8_t* end = nullptr;
};

// The unchecked reader of the fast loop: a copy of the BitState kept in
// registers.
class FastBits {
 public:
  // Bytes one top-up loads at once, and the bits it guarantees: whole
  // bytes are added while they fit below 64 bits.
  static constexpr std::ptrdiff_t kLoadBytes = 8;
  static constexpr unsigned kBitsAfterTopUp = 64 - 8;
  // A fast step may use this many bits. The method's reader runs up to 16
  // bits ahead of the bits consumed, so the chunk must hold 16 more than a
  // step consumes for none of its byte requests to need a refill: a top-up
  // leaves at least one byte of the chunk behind, which makes 56 + 8.
  static constexpr unsigned kMaxStepBits = kBitsAfterTopUp + 8 - 16;
  static constexpr unsigned kMaxSymbolBits = kMaxStepBits - kMaxDistanceBits;

  explicit FastBits(const BitState& state) noexcept : s_(state) {}
  const BitState& State() const noexcept { return s_; }

  // Loads whole bytes from the chunk behind the bits in hand when at least
  // kLoadBytes remain there; false otherwise (then nothing changes).
  bool TopUp() noexcept {
    if (s_.end - s_.next < kLoadBytes) return false;
    // Bits that land below the new count belong to bytes not yet counted:
    // the next top-up ORs the same values in again.
    s_.bits |= LoadBigEndian64(s_.next) >> s_.count;
    const unsigned taken = (63 - s_.count) >> 3;
    s_.next += taken;
    s_.count += 8 * taken;
    return true;
  }

  std::uint64_t Bits() const noexcept { return s_.bits; }
  void Consume(unsigned n) noexcept {
    s_.bits <<= n;
    s_.count -= n;
  }
  // The next n bits (1 to 8) as a number, then consumed.
  unsigned Take(unsigned n) noexcept {
    const auto value = static_cast<unsigned>(s_.bits >> (64 - n));
    Consume(n);
    return value;
  }

 private:
  BitState s_;
};

// The method's own reader over the same BitState: one byte at most per
// read, when 8 or fewer bits are in hand; from the chunk in hand, else
// through ReadCodecByte.
class CheckedBits {
 public:
  CheckedBits(CodecState& pipeline, BitState& state) noexcept : pipeline_(pipeline), s_(state) {}

  unsigned Take(unsigned n) {
    if (s_.count <= 8) FetchByte();
    const auto value = static_cast<unsigned>(s_.bits >> (64 - n));
    s_.bits <<= n;
    s_.count -= n;
    return value;
  }

 private:
  void FetchByte() {
    std::uint8_t byte;
    if (s_.next != s_.end) {
      byte = *s_.next++;
    } else {
      byte = pipeline_.ReadCodecByte();
      // After a cancelled refill the chunk's bytes still arrive but count
      // as missing, like the end of the input; they stay in the pipeline,
      // one ReadCodecByte each, as TakeBufferedInput hands out nothing then.
      if (pipeline_.InputExhausted()) {
        byte = 0;
      } else {
        const auto rest = pipeline_.TakeBufferedInput();
        s_.next = rest.data();
        s_.end = s_.next + rest.size();
      }
    }
    s_.bits |= static_cast<std::uint64_t>(byte) << (56 - s_.count);
    s_.count += 8;
  }

  CodecState& pipeline_;
  BitState& s_;
};

// The nodes a symbol's walk went through, root first, for CountSymbol.
struct WalkPath {
  std::array<std::uint16_t, kMaxTreeDepth + 1> nodes;
  unsigned depth;  // nodes[depth] is the leaf
};

// Walks the tree as it stands, bit 0 to the first child of a pair; returns
// the symbol. `next_bit` yields one bit per call.
template <typename NextBit>
unsigned WalkTree(const Lzh1Model& model, WalkPath& path, NextBit&& next_bit) {
  path.nodes[0] = static_cast<std::uint16_t>(kRoot);
  unsigned depth = 0;
  unsigned c = model.NodeChild[kRoot];
  do {
    const unsigned node = c + next_bit();
    path.nodes[++depth] = static_cast<std::uint16_t>(node);
    c = model.NodeChild[node];
  } while (c < kLeafBase);
  path.depth = depth;
  return c - kLeafBase;
}

// The upper levels of the tree as a table indexed by the next kBits bits:
// where a walk from the root stands after them (or at the leaf it reaches
// first), with the nodes it went through. The table reads only NodeChild
// entries, and an update changes those only at the two nodes of an
// exchange, so the table is patched there: the entries under each of the
// two nodes that it holds are filled again (their subtrees have traded
// places). A rescale rebuilds it.
class TreeTopTable {
 public:
  static constexpr unsigned kBits = 6;

  struct Entry {
    std::array<std::uint16_t, kBits> nodes;  // the walk's nodes after the root
    std::uint16_t child;                     // NodeChild of the last of them
    std::uint8_t used;                       // bits used: nodes in the walk
  };

  void Build(const Lzh1Model& model) {
    held_.fill(0);
    std::array<std::uint16_t, kBits> nodes{};
    FillUnder(model, kRoot, 0, 0, nodes);
  }

  // After model.ExchangeWithLastBelow moved a node from c to l.
  void Exchanged(const Lzh1Model& model, unsigned c, unsigned l) {
    const bool holds_c = held_[c] != 0;
    const bool holds_l = held_[l] != 0;
    if (!holds_c && !holds_l) [[likely]]
      return;
    // Neither node lies below the other (they had equal frequencies), so
    // their entry ranges are disjoint. Forget both old subtrees before
    // filling either: one may reappear under the other node.
    if (holds_c) ForgetBelow(c);
    if (holds_l) ForgetBelow(l);
    if (holds_c) Refill(model, c);
    if (holds_l) Refill(model, l);
  }

  const Entry& Lookup(std::uint64_t bits) const noexcept {
    return entries_[static_cast<std::size_t>(bits >> (64 - kBits))];
  }

 private:
  // The node at `depth` (the root at 0) that the `depth` bits `code` reach;
  // nodes[0 .. depth - 1] name the walk's nodes down to it.
  void FillUnder(const Lzh1Model& model, unsigned node, unsigned depth, unsigned code,
                 std::array<std::uint16_t, kBits>& nodes) {
    held_[node] = 1;
    depth_[node] = static_cast<std::uint8_t>(depth);
    code_[node] = static_cast<std::uint16_t>(code);
    const unsigned child = model.NodeChild[node];
    if (depth != 0 && (child >= kLeafBase || depth == kBits)) {
      const Entry entry{nodes, static_cast<std::uint16_t>(child), static_cast<std::uint8_t>(depth)};
      std::fill_n(entries_.begin() + (code << (kBits - depth)), 1u << (kBits - depth), entry);
      return;
    }
    for (unsigned bit = 0; bit < 2; ++bit) {
      nodes[depth] = static_cast<std::uint16_t>(child + bit);
      FillUnder(model, child + bit, depth + 1, (code << 1) | bit, nodes);
    }
  }

  // Clears the marks of the nodes the table holds below `node`.
  void ForgetBelow(unsigned node) {
    const unsigned depth = depth_[node];
    const unsigned first = unsigned{code_[node]} << (kBits - depth);
    for (unsigned e = first; e < first + (1u << (kBits - depth)); ++e) {
      const Entry& entry = entries_[e];
      for (unsigned level = depth; level < entry.used; ++level)
        held_[entry.nodes[level]] = 0;
    }
  }

  void Refill(const Lzh1Model& model, unsigned node) {
    const unsigned depth = depth_[node];
    // The walk down to the node is unchanged; any entry under it has it.
    const unsigned code = code_[node];
    std::array<std::uint16_t, kBits> nodes = entries_[code << (kBits - depth)].nodes;
    FillUnder(model, node, depth, code, nodes);
  }

  std::array<Entry, 1u << kBits> entries_;
  // Per node: whether the table holds it, and if so where.
  std::array<std::uint8_t, kNodeCount> held_{};
  std::array<std::uint8_t, kNodeCount> depth_{};
  std::array<std::uint16_t, kNodeCount> code_{};
};

// The model's own climb from node c, just raised to k and due to move,
// with the table patched at each exchange.
[[gnu::noinline]] void ClimbFromExchange(Lzh1Model& model, TreeTopTable& top, unsigned c,
                                         unsigned k) {
  auto& freq = model.NodeFreq;
  for (;;) {
    const unsigned l = model.ExchangeWithLastBelow(c, k);
    top.Exchanged(model, c, l);
    c = model.NodeParent[l];
    for (;;) {
      if (c == 0) return;  // the root's parent entry
      k = ++freq[c];
      if (k > freq[c + 1]) break;
      c = model.NodeParent[c];
    }
  }
}

// UpdateModel's effect, with the table kept in step. Until the first
// exchange the walk's path names each parent, so the climb need not wait
// for a NodeParent load per level.
inline void CountSymbol(Lzh1Model& model, TreeTopTable& top, unsigned symbol,
                        const WalkPath& path) {
  if (model.NodeFreq[kRoot] == kRescaleAt) [[unlikely]] {
    model.UpdateModel(symbol);  // rescales first
    top.Build(model);
    return;
  }
  auto& freq = model.NodeFreq;
  for (unsigned level = path.depth;; --level) {
    const unsigned c = path.nodes[level];
    const unsigned k = ++freq[c];
    if (k > freq[c + 1]) [[unlikely]] {
      ClimbFromExchange(model, top, c, k);
      return;
    }
    // The root never moves: the sentinel above it is 0xFFFF.
    if (level == 0) return;
  }
}

// A walk's outcome for the fast loop.
struct CountedWalk {
  unsigned symbol;
  unsigned depth;  // bits used
  // The node nearest the leaf that is due to move, or kRoot for none.
  unsigned moving;
};

// WalkTree from the bits in `word`, the first levels through the table,
// counting the symbol on the way down: each node of the walk is raised by 1
// as it is passed, which is UpdateModel's effect as long as no node has to
// move. A node must move when its frequency equals that of the node after
// it; the nearest one to the leaf is the first the update meets, and what
// the walk found above it holds, since a node's ancestors have higher
// frequencies and indexes and so never stand right after it. The root,
// whose successor is the sentinel, never moves.
inline CountedWalk WalkAndCount(Lzh1Model& model, const TreeTopTable& top, std::uint64_t word) {
  auto& freq = model.NodeFreq;
  const TreeTopTable::Entry& entry = top.Lookup(word);
  ++freq[kRoot];
  unsigned moving = kRoot;
  const auto count = [&freq, &moving](unsigned node) {
    const unsigned f = freq[node];
    moving = f == freq[node + 1] ? node : moving;
    freq[node] = static_cast<std::uint16_t>(f + 1);
  };
  unsigned depth = entry.used;
  for (unsigned level = 0; level < depth; ++level)
    count(entry.nodes[level]);
  unsigned c = entry.child;
  word <<= depth;
  while (c < kLeafBase) {
    const unsigned node = c + static_cast<unsigned>(word >> 63);
    word <<= 1;
    ++depth;
    count(node);
    c = model.NodeChild[node];
  }
  return {c - kLeafBase, depth, moving};
}

// Takes back the counts WalkAndCount made above `node`, up to the root.
// Parent entries change only at exchanges, and none has happened since.
inline void UncountAbove(Lzh1Model& model, unsigned node) {
  for (unsigned c = model.NodeParent[node]; c != 0; c = model.NodeParent[c])
    --model.NodeFreq[c];
}

// Finishes the update WalkAndCount began when node c of the walk is due to
// move: the counts above it are taken back, and the climb goes on from
// there as UpdateModel's does.
[[gnu::noinline]] void FinishCountWithMove(Lzh1Model& model, TreeTopTable& top, unsigned c) {
  UncountAbove(model, c);
  ClimbFromExchange(model, top, c, model.NodeFreq[c]);
}

// Lower 6 bits of a distance from its 8-bit prefix `i` and the n bits after.
inline unsigned AssembleDistance(unsigned i, unsigned n, unsigned t) {
  return kDistanceTables.DistHigh[i] * 64u + (((i << n) | t) & 0x3F);
}

// Copies a match that may overlap itself. Whole 8-byte pieces while the
// source stays that far behind, so every byte read is final; the last piece
// may write up to kMatchCopyOverrun bytes past the match, into room the
// following bytes overwrite.
inline void CopyMatch(std::uint8_t* to, std::size_t back, std::size_t length) noexcept {
  const std::uint8_t* from = to - back;
  std::uint8_t* const end = to + length;
  if (back >= 8) {
    do {
      std::memcpy(to, from, 8);
      to += 8;
      from += 8;
    } while (to < end);
  } else if (back == 1) {
    std::memset(to, *from, length);
  } else {
    do {
      *to++ = *from++;
    } while (to < end);
  }
}

// The tables of one decoding, allocated as one block.
struct Lzh1Tables {
  Lzh1Model model;
  WalkPath path;
  TreeTopTable top;
  std::uint8_t window[kWindowBufferSize];
};

class LZH1State {
 public:
  explicit LZH1State(CodecState& pipeline)
      : pipeline_(pipeline), tables_(std::make_unique<Lzh1Tables>()), window_(tables_->window) {
    tables_->top.Build(tables_->model);
    // All 4096 window bytes start as spaces, so that a stream reaching into
    // the part not yet written decodes as other decoders of this family
    // decode it. The buffer is linear: byte pos - d - 1 is the ring's byte
    // d + 1 back.
    std::memset(window_, kRingFill, kWindowSize);
  }

  void Decode(std::int32_t Destsize) {
    // 64-bit so that a whole match past a Destsize near 2^31 cannot wrap;
    // the pipeline's output budget stops such a run anyway.
    std::int64_t produced = 0;
    while (produced < Destsize) {
      if (pos_ >= kSlideAt) Slide();
      const std::size_t start = pos_;
      const auto stop =
          pos_ + static_cast<std::size_t>(std::min<std::int64_t>(
                     Destsize - produced, static_cast<std::int64_t>(kSlideAt - pos_)));
      if (!DecodeFastRun(stop)) DecodeCheckedStep();
      produced += static_cast<std::int64_t>(pos_ - start);
    }
    PushOutput();
  }

 private:
  // Decodes symbols whose bits are all in hand until `stop`; false when it
  // ended without reaching it (the chunk runs short, or a walk is deeper
  // than a fast step allows).
  bool DecodeFastRun(std::size_t stop);
  void DecodeCheckedStep();

  void PushOutput() {
    if (pos_ == pushed_) return;
    pipeline_.WriteCodecBytes({window_ + pushed_, pos_ - pushed_});
    pushed_ = pos_;
  }

  void Slide() {
    PushOutput();
    std::memmove(window_, window_ + pos_ - kWindowSize, kWindowSize);
    pos_ = pushed_ = kWindowSize;
  }

  CodecState& pipeline_;
  std::unique_ptr<Lzh1Tables> tables_;
  std::uint8_t* window_;
  std::size_t pos_ = kWindowSize;     // next byte of the window buffer to write
  std::size_t pushed_ = kWindowSize;  // bytes before this one went to the pipeline
  BitState bits_;
};

// The hot loop: everything it touches per symbol is in locals, since byte
// stores into the window could otherwise alias any member.
bool LZH1State::DecodeFastRun(std::size_t stop) {
  Lzh1Model& model = tables_->model;
  TreeTopTable& top = tables_->top;
  std::uint8_t* const window = window_;
  std::size_t pos = pos_;
  FastBits in(bits_);
  bool reached = false;
  while (in.TopUp()) {
    // The symbol is decoded with the tree from before a rescale, which
    // the checked step leaves to CountSymbol.
    if (model.NodeFreq[kRoot] == kRescaleAt) [[unlikely]]
      break;
    const auto [symbol, depth, moving] = WalkAndCount(model, top, in.Bits());
    // Deeper walks than this do not occur in a Huffman tree of 16-bit
    // frequencies; should one, the checked reader decodes it again.
    if (depth > FastBits::kMaxSymbolBits) [[unlikely]] {
      const unsigned leaf = model.NodeParent[symbol + kLeafBase];
      --model.NodeFreq[leaf];
      UncountAbove(model, leaf);
      break;
    }
    in.Consume(depth);
    if (moving != kRoot) [[unlikely]]
      FinishCountWithMove(model, top, moving);
    if (symbol < kFirstMatchSymbol) {
      window[pos++] = static_cast<std::uint8_t>(symbol);
    } else {
      const unsigned i = in.Take(8);
      const unsigned n = kDistanceTables.DistLength[i] - 2u;
      const unsigned distance = AssembleDistance(i, n, in.Take(n));
      const unsigned length = symbol - kMatchSymbolBias;
      CopyMatch(window + pos, std::size_t{distance} + 1, length);
      pos += length;
    }
    if (pos >= stop) {
      reached = true;
      break;
    }
  }
  pos_ = pos;
  bits_ = in.State();
  return reached;
}

void LZH1State::DecodeCheckedStep() {
  // The reads below may refill: the pipeline must have every byte before.
  PushOutput();
  CheckedBits in(pipeline_, bits_);
  Lzh1Model& model = tables_->model;
  WalkPath& path = tables_->path;
  const unsigned symbol = WalkTree(model, path, [&in] { return in.Take(1); });
  CountSymbol(model, tables_->top, symbol, path);
  if (symbol < kFirstMatchSymbol) {
    window_[pos_++] = static_cast<std::uint8_t>(symbol);
    return;
  }
  const unsigned i = in.Take(8);
  const unsigned n = kDistanceTables.DistLength[i] - 2u;
  const unsigned distance = AssembleDistance(i, n, in.Take(n));
  const unsigned length = symbol - kMatchSymbolBias;
  CopyMatch(window_ + pos_, std::size_t{distance} + 1, length);
  pos_ += length;
}

}  // namespace

void DecodeLZH1(CodecState& state, std::int32_t Destsize) {
  // Nothing to produce: no model, no read.
  if (Destsize <= 0) return;
  LZH1State decoder(state);
  decoder.Decode(Destsize);
}

}  // namespace vsk
