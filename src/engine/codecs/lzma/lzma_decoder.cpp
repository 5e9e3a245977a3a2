#include "codecs/lzma/lzma_decoder.hpp"

#include <algorithm>

#include "vsk/exceptions.hpp"

namespace vsk::lzma {

Properties ParseProperties(std::uint8_t byte) {
  if (byte >= kPropertiesLimit) Raise(ELzmaBadProperties());
  Properties properties;
  properties.literal_context_bits = byte % 9u;
  properties.literal_position_bits = (byte / 9u) % 5u;
  properties.position_bits = byte / 45u;
  if (properties.literal_context_bits + properties.literal_position_bits > kMaxLiteralContextBits) {
    Raise(ELzmaBadProperties());
  }
  return properties;
}

void LzmaDecoder::SetProperties(const Properties& properties) {
  properties_ = properties;
}

void LzmaDecoder::ResetState() {
  probabilities_.Reset();
  state_ = 0;
  reps_ = {};
  pending_length_ = 0;
}

std::uint32_t LzmaDecoder::Decode(RangeDecoder& range_state, OutputWindow& window,
                                  std::uint32_t budget, std::uint32_t chunk_left) {
  // A local copy: the window's byte stores may alias anything, and would
  // otherwise send the coder's registers to memory after every byte. After
  // an exception the caller's copy is stale, but so is the whole decoder.
  RangeDecoder range = range_state;
  budget = std::min(budget, chunk_left);
  std::uint32_t produced = 0;
  if (pending_length_ != 0) {
    const std::uint32_t length = pending_length_;
    pending_length_ = 0;
    produced = CopyMatch(window, length, budget);
  }
  const std::uint32_t pos_mask = (1u << properties_.position_bits) - 1;
  while (produced < budget) {
    const unsigned pos_state = window.Position() & pos_mask;
    if (range.DecodeBit(probabilities_.is_match[state_][pos_state]) == 0) {
      DecodeLiteral(range, window);
      ++produced;
      continue;
    }
    const std::uint32_t length = range.DecodeBit(probabilities_.is_rep[state_]) == 0
                                     ? DecodeMatch(range, pos_state)
                                     : DecodeRep(range, window, pos_state);
    // reps_[0] + 1 cannot wrap: the end marker's distance was refused.
    if (!window.Reaches(reps_[0] + 1) || length > chunk_left - produced) {
      Raise(ELzmaDataError());
    }
    produced += CopyMatch(window, length, budget - produced);
  }
  range_state = range;
  return produced;
}

void LzmaDecoder::DecodeLiteral(RangeDecoder& range, OutputWindow& window) {
  const unsigned lc = properties_.literal_context_bits;
  const std::uint32_t previous = window.Empty() ? 0 : window.Back(1);
  const std::uint32_t position_low =
      window.Position() & ((1u << properties_.literal_position_bits) - 1);
  Probability* const coder =
      probabilities_.literal[(position_low << lc) + (previous >> (8 - lc))].data();
  std::uint32_t symbol = 1;
  if (state_ >= kFirstStateAfterMatch) {
    // After a match the byte at rep0 predicts this one, bit by bit, until
    // the first bit that differs.
    if (!window.Reaches(reps_[0] + 1)) Raise(ELzmaDataError());
    std::uint32_t match_byte = window.Back(reps_[0] + 1);
    while (symbol < 0x100) {
      const std::uint32_t match_bit = (match_byte >> 7) & 1;
      match_byte <<= 1;
      const unsigned bit = range.DecodeBit(coder[((1 + match_bit) << 8) + symbol]);
      symbol = (symbol << 1) | bit;
      if (bit != match_bit) break;
    }
  }
  while (symbol < 0x100)
    symbol = (symbol << 1) | range.DecodeBit(coder[symbol]);
  window.Put(static_cast<std::uint8_t>(symbol));
  state_ = StateAfterLiteral(state_);
}

std::uint32_t LzmaDecoder::DecodeMatch(RangeDecoder& range, unsigned pos_state) {
  const std::uint32_t length_from_min = DecodeLength(range, probabilities_.match_length, pos_state);
  const std::uint32_t distance = DecodeDistance(range, length_from_min);
  // LZMA2 chunks have sizes, so an end marker inside one is damage.
  if (distance == kEndMarkerDistance) Raise(ELzmaDataError());
  reps_ = {distance, reps_[0], reps_[1], reps_[2]};
  state_ = StateAfterMatch(state_);
  return length_from_min + kMinMatchLength;
}

std::uint32_t LzmaDecoder::DecodeRep(RangeDecoder& range, const OutputWindow& window,
                                     unsigned pos_state) {
  if (window.Empty()) Raise(ELzmaDataError());
  if (range.DecodeBit(probabilities_.is_rep0[state_]) == 0) {
    if (range.DecodeBit(probabilities_.is_rep0_long[state_][pos_state]) == 0) {
      state_ = StateAfterShortRep(state_);
      return 1;
    }
  } else {
    std::uint32_t distance;
    if (range.DecodeBit(probabilities_.is_rep1[state_]) == 0) {
      distance = reps_[1];
    } else if (range.DecodeBit(probabilities_.is_rep2[state_]) == 0) {
      distance = reps_[2];
      reps_[2] = reps_[1];
    } else {
      distance = reps_[3];
      reps_[3] = reps_[2];
      reps_[2] = reps_[1];
    }
    reps_[1] = reps_[0];
    reps_[0] = distance;
  }
  state_ = StateAfterRep(state_);
  return DecodeLength(range, probabilities_.rep_length, pos_state) + kMinMatchLength;
}

std::uint32_t LzmaDecoder::DecodeLength(RangeDecoder& range, LengthProbabilities& length,
                                        unsigned pos_state) {
  if (range.DecodeBit(length.choice) == 0) {
    return range.DecodeTree<kLengthLowBits>(length.low[pos_state].data());
  }
  if (range.DecodeBit(length.second_choice) == 0) {
    return kLengthLowSymbols + range.DecodeTree<kLengthMidBits>(length.mid[pos_state].data());
  }
  return kLengthLowSymbols + kLengthMidSymbols +
         range.DecodeTree<kLengthHighBits>(length.high.data());
}

std::uint32_t LzmaDecoder::DecodeDistance(RangeDecoder& range, std::uint32_t length_from_min) {
  const unsigned slot =
      range.DecodeTree<kSlotBits>(probabilities_.slot[LengthToSlotState(length_from_min)].data());
  if (slot < kFirstSlotWithExtraBits) return slot;
  const unsigned extra_bits = SlotExtraBits(slot);
  std::uint32_t distance = SlotBaseDistance(slot);
  if (slot < kFirstSlotWithDirectBits) {
    return distance +
           range.DecodeReverseTree(probabilities_.slot_extra.data() + distance - slot, extra_bits);
  }
  distance += range.DecodeDirectBits(extra_bits - kAlignBits) << kAlignBits;
  return distance + range.DecodeReverseTree(probabilities_.align.data(), kAlignBits);
}

std::uint32_t LzmaDecoder::CopyMatch(OutputWindow& window, std::uint32_t length,
                                     std::uint32_t budget) {
  const std::uint32_t now = std::min(length, budget);
  window.CopyMatch(reps_[0] + 1, now);
  pending_length_ = length - now;
  return now;
}

}  // namespace vsk::lzma
