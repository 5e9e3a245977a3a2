// The method table: every method an archive member can name, with its index
// (EntryHeader::Method), its three-character id (the ArchiveHeader's method
// id), the name tools use for it, and how it expands and compresses.
//
// Each row is a type, so a caller instantiates only the direction it uses:
// the pipeline reaches the decoders, the writer the encoders, and nothing
// that links only the engine references an encoder.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vsk/archive_format.hpp"
#include "vsk/decoders.hpp"
#include "vsk/encoders.hpp"

namespace vsk {

enum class MethodKind : std::uint8_t {
  kStored,  // the stored bytes are the member: copied, never verified
  kCodec,   // expanded by a built-in decoder through the codec pipeline
  kCustom,  // expanded by the component's OnExpand handler
};

struct MethodInfo {
  std::uint8_t Index;
  std::string_view Id;
  std::string_view Name;
  MethodKind Kind;
};

struct StoredMethod {
  static constexpr MethodInfo kInfo{kMethodStored, "NON", "stored", MethodKind::kStored};
  static std::vector<std::uint8_t> Encode(std::span<const std::uint8_t> data,
                                          const EncodeProgress& /*progress*/, int /*level*/) {
    return {data.begin(), data.end()};
  }
};

struct RleMethod {
  static constexpr MethodInfo kInfo{kMethodRLE, "RLE", "rle", MethodKind::kCodec};
  // Runs until the stored bytes are used up; the expanded size plays no part.
  static void Decode(CodecState& state, std::int32_t /*Destsize*/) { DecodeRLE(state); }
  static std::vector<std::uint8_t> Encode(std::span<const std::uint8_t> data,
                                          const EncodeProgress& progress, int /*level*/) {
    return EncodeRLE(data, progress);
  }
};

struct Lzh1Method {
  static constexpr MethodInfo kInfo{kMethodLZH1, "LZH", "lzh", MethodKind::kCodec};
  static void Decode(CodecState& state, std::int32_t Destsize) { DecodeLZH1(state, Destsize); }
  static std::vector<std::uint8_t> Encode(std::span<const std::uint8_t> data,
                                          const EncodeProgress& progress, int /*level*/) {
    return EncodeLZH1(data, progress);
  }
};

struct CustomMethod {
  static constexpr MethodInfo kInfo{kMethodCustom, "CUS", "custom", MethodKind::kCustom};
};

struct Lh5Method {
  static constexpr MethodInfo kInfo{kMethodLH5, "LH5", "lh5", MethodKind::kCodec};
  static void Decode(CodecState& state, std::int32_t Destsize) { DecodeLH5(state, Destsize); }
  static std::vector<std::uint8_t> Encode(std::span<const std::uint8_t> data,
                                          const EncodeProgress& progress, int level) {
    return EncodeLH5(data, progress, level);
  }
};

template <typename... Methods>
struct MethodList {
  static constexpr std::array<MethodInfo, sizeof...(Methods)> kInfos{Methods::kInfo...};

  // Calls visit(Method{}) for the method whose index is `index`; false when
  // no method has it (indexes 5 to 255 name nothing).
  template <typename Visitor>
  static bool Visit(std::uint8_t index, Visitor&& visit) {
    return ((Methods::kInfo.Index == index ? (visit(Methods{}), true) : false) || ...);
  }
};

using BuiltinMethods = MethodList<StoredMethod, RleMethod, Lzh1Method, CustomMethod, Lh5Method>;

// The rows in index order: kMethods[i].Index == i.
inline constexpr const auto& kMethods = BuiltinMethods::kInfos;

static_assert([] {
  for (std::size_t i = 0; i < kMethods.size(); ++i) {
    if (kMethods[i].Index != i || kMethods[i].Id.size() != 3) return false;
  }
  return true;
}());

// The row of `index`, `id` (exact bytes) or tool `name`; nullptr for none.
const MethodInfo* FindMethod(std::uint8_t index) noexcept;
const MethodInfo* FindMethodById(std::string_view id) noexcept;
const MethodInfo* FindMethodByName(std::string_view name) noexcept;

// True when the writer can produce members of this method (stored and the
// built-in codecs; custom members need the caller's own compressor).
constexpr bool IsWritableMethod(const MethodInfo& method) noexcept {
  return method.Kind != MethodKind::kCustom;
}

}  // namespace vsk
