#include "codecs/lzma/lzma_window.hpp"

#include <algorithm>
#include <cstring>

namespace vsk::lzma {

OutputWindow::OutputWindow(std::uint32_t size)
    : buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(size)), size_(size) {}

void OutputWindow::CopyMatch(std::uint32_t distance, std::uint32_t length) {
  std::uint32_t from = head_ >= distance ? head_ - distance : head_ + size_ - distance;
  std::uint8_t* const buffer = buffer_.get();
  if (length <= size_ - head_ && length <= size_ - from) {
    // Neither side wraps: a forward copy. A source at least eight bytes
    // back goes eight bytes at a time, each piece already written before it
    // is read; a closer one byte by byte, repeating the bytes just written.
    std::uint8_t* to = buffer + head_;
    const std::uint8_t* source = buffer + from;
    std::uint32_t i = 0;
    if (distance >= 8) {
      for (; length - i >= 8; i += 8)
        std::memcpy(to + i, source + i, 8);
    }
    for (; i < length; ++i)
      to[i] = source[i];
    head_ += length;
    if (head_ == size_) head_ = 0;
  } else {
    for (std::uint32_t i = 0; i < length; ++i) {
      buffer[head_] = buffer[from];
      if (++head_ == size_) head_ = 0;
      if (++from == size_) from = 0;
    }
  }
  Advance(length);
}

void OutputWindow::Append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t part = std::min<std::size_t>(bytes.size(), size_ - head_);
    std::memcpy(buffer_.get() + head_, bytes.data(), part);
    head_ += static_cast<std::uint32_t>(part);
    if (head_ == size_) head_ = 0;
    Advance(static_cast<std::uint32_t>(part));
    bytes = bytes.subspan(part);
  }
}

void OutputWindow::CopyNewest(std::uint32_t count, std::uint8_t* out) const {
  const std::uint32_t start = head_ >= count ? head_ - count : head_ + size_ - count;
  const std::uint32_t first = std::min(count, size_ - start);
  std::memcpy(out, buffer_.get() + start, first);
  std::memcpy(out + first, buffer_.get(), count - first);
}

}  // namespace vsk::lzma
