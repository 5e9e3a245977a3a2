// LZH1 compression fed piece by piece: the stored bytes come out the same
// as EncodeLZH1's of all the pieces joined, however the data is cut, while
// memory stays bounded (the 4 KiB window, a little look-ahead and the
// pieces not yet encoded) rather than growing with the member.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vsk {

class Lzh1Encoder {
 public:
  Lzh1Encoder();
  ~Lzh1Encoder();
  Lzh1Encoder(const Lzh1Encoder&) = delete;
  Lzh1Encoder& operator=(const Lzh1Encoder&) = delete;

  // Compresses `data`, which follows everything fed before.
  void Feed(std::span<const std::uint8_t> data);
  // The complete stored bytes so far, removed from the encoder.
  std::vector<std::uint8_t> TakeBytes();
  // Compresses what is held back and returns the remaining stored bytes,
  // the last one padded with zero bits. Ends the encoder.
  std::vector<std::uint8_t> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vsk
