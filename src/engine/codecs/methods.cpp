#include "vsk/methods.hpp"

#include <algorithm>

namespace vsk {

namespace {

template <typename Matches>
const MethodInfo* FindRow(Matches matches) noexcept {
  const auto* row = std::find_if(kMethods.begin(), kMethods.end(), matches);
  return row == kMethods.end() ? nullptr : row;
}

}  // namespace

const MethodInfo* FindMethod(std::uint8_t index) noexcept {
  return index < kMethods.size() ? &kMethods[index] : nullptr;
}

const MethodInfo* FindMethodById(std::string_view id) noexcept {
  return FindRow([id](const MethodInfo& row) { return row.Id == id; });
}

const MethodInfo* FindMethodByName(std::string_view name) noexcept {
  return FindRow([name](const MethodInfo& row) { return row.Name == name; });
}

}  // namespace vsk
