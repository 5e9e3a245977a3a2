// What the branding code shares: its error, byte buffers, and range-checked
// little-endian fields. Launchers and icon files are untrusted input: every
// field is read through ReadField, which refuses a read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "vsk/byte_order.hpp"

namespace vsk::tools {

// A launcher, icon or value that branding cannot use. The message says why;
// the caller adds which file it was.
class BrandingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Whether [at, at + count) lies inside `size` bytes (no overflow on the way).
constexpr bool InBounds(std::size_t size, std::size_t at, std::size_t count) {
  return at <= size && count <= size - at;
}

constexpr std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// The field of type T at `at`; `what` names it in the error.
template <typename T>
T ReadField(ByteView bytes, std::size_t at, const char* what) {
  if (!InBounds(bytes.size(), at, sizeof(T))) {
    throw BrandingError(std::string(what) + " lies past the end of the data");
  }
  return LoadLittleEndian<T>(bytes.data() + at);
}

// Overwrites the field at `at`, which the caller has placed inside `bytes`.
template <typename T>
void WriteField(Bytes& bytes, std::size_t at, T value) {
  if (!InBounds(bytes.size(), at, sizeof(T))) throw std::logic_error("field outside its buffer");
  StoreLittleEndian(bytes.data() + at, value);
}

template <typename T>
void AppendField(Bytes& bytes, T value) {
  const std::size_t at = bytes.size();
  bytes.resize(at + sizeof(T));
  StoreLittleEndian(bytes.data() + at, value);
}

// Zero bytes up to the next multiple of `alignment`.
inline void PadTo(Bytes& bytes, std::size_t alignment) {
  bytes.resize(static_cast<std::size_t>(AlignUp(bytes.size(), alignment)), 0);
}

}  // namespace vsk::tools
