// LZMA2 decoding, for streams that are fed through bounded buffers.
//
// Lzma2Decoder takes a raw LZMA2 stream (the chunks, no container) in pieces
// of any size and gives its output in pieces of any size: each Decode call
// consumes what it can of `input`, fills what it can of `output`, and says
// how far it got. Bytes it did not consume must be passed again, first, in
// the next call. Memory is the dictionary plus a fixed amount (about 100
// KiB), all taken when the decoder is made; decoding allocates nothing.
//
// Damaged data raises one of the ELzma* exceptions of vsk/exceptions.hpp;
// after one, the decoder must be Reset before it is used again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vsk {

// What one Decode call did.
struct LzmaProgress {
  std::size_t consumed = 0;   // bytes of input used
  std::size_t produced = 0;   // bytes written to the front of output
  bool stream_ended = false;  // the end marker has been read
};

// Whether more input may follow the bytes a Decode call is given.
enum class LzmaInput {
  kMoreMayFollow,
  // This is the rest of the stream: a stream that does not end within it
  // raises ELzmaTruncated, bytes after its end marker ELzmaTrailingData.
  kLast,
};

class Lzma2Decoder {
 public:
  // The dictionary size that an LZMA2 dictionary-size byte (0-40) stands
  // for; ELzmaDictionaryTooLarge for any other value.
  static std::uint32_t DictionarySizeFromProperty(std::uint8_t property);

  // `dictionary_size` is the size the stream was encoded with (sizes below
  // 4 KiB count as 4 KiB). A stream that reaches further back is refused as
  // damaged.
  explicit Lzma2Decoder(std::uint32_t dictionary_size);
  ~Lzma2Decoder();
  // A moved-from decoder may only be assigned to or destroyed.
  Lzma2Decoder(Lzma2Decoder&&) noexcept;
  Lzma2Decoder& operator=(Lzma2Decoder&&) noexcept;

  // Makes the decoder ready for a new, independent stream.
  void Reset();

  LzmaProgress Decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                      LzmaInput input_state = LzmaInput::kMoreMayFollow);

  bool StreamEnded() const;
  // True when the decoder is not inside a chunk: before the first, between
  // two, or after the end marker.
  bool BetweenChunks() const;

 private:
  class State;
  std::unique_ptr<State> state_;
};

}  // namespace vsk
