// RLE compression fed piece by piece: the stored bytes come out the same as
// EncodeRLE's of all the pieces joined, however the data is cut, while
// memory stays bounded by the pieces rather than the member.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vsk {

class RleEncoder {
 public:
  // Compresses `data`, which follows everything fed before.
  void Feed(std::span<const std::uint8_t> data);
  // The stored bytes ready so far, removed from the encoder.
  std::vector<std::uint8_t> TakeBytes();
  // Compresses what is held back and returns the remaining stored bytes;
  // the encoder then holds nothing.
  std::vector<std::uint8_t> Finish();

 private:
  // Encodes held input; unless `final`, stops where a run could still grow
  // into bytes not fed yet.
  void Encode(bool final);

  std::vector<std::uint8_t> held_;  // input not encoded yet
  std::vector<std::uint8_t> out_;   // stored bytes not taken yet
  // What the decoder's RlePrevious holds before the next item.
  std::uint8_t previous_ = 0;
};

}  // namespace vsk
