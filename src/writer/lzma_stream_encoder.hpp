// One raw LZMA2 stream (no container, no filters of liblzma's own) that is
// cut into per-member slices: each member's bytes end with a flush, so its
// slice ends at a chunk boundary and the next member continues with the
// same dictionary.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vsk {

// The smallest LZMA2 dictionary-size byte whose size holds `bytes` (and at
// least 4 KiB), capped at `largest`'s byte.
std::uint8_t LzmaDictionaryPropertyFor(std::uint64_t bytes, std::uint32_t largest);

// Whether this build can write LZMA members (it links liblzma).
bool CanEncodeLzma();

// What a stream holds, which tunes the encoder for it.
enum class LzmaContent { kX86Code, kOther };

class LzmaStreamEncoder {
 public:
  // `level` 1-9 picks liblzma's preset (9 in its extreme variant), tuned
  // for `content`; the dictionary is the preset's, or smaller when
  // `stream_bytes` (what the stream will hold) is less.
  // ELzmaEncoderUnavailable when this build has no encoder.
  LzmaStreamEncoder(int level, std::uint64_t stream_bytes, LzmaContent content);
  ~LzmaStreamEncoder();
  LzmaStreamEncoder(const LzmaStreamEncoder&) = delete;
  LzmaStreamEncoder& operator=(const LzmaStreamEncoder&) = delete;

  std::uint8_t DictionaryProperty() const { return dictionary_property_; }
  // Bytes the encoder holds for its dictionary and match finder.
  std::uint64_t MemoryUse() const;

  // Compresses `bytes`, appending whatever compressed bytes are ready.
  void Write(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);
  // Ends the current member: a flush, or with `last` the stream's end
  // marker. Appends the rest of the member's slice.
  void EndMember(bool last, std::vector<std::uint8_t>& out);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
  std::uint8_t dictionary_property_ = 0;
};

}  // namespace vsk
