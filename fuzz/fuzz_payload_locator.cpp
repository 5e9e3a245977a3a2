// FindPayloadOffset over a file made from the input; inputs run past the
// 16384-byte chunk borders (use -max_len of 40000 or more).
#include <cstdint>

#include "fuzz_support.hpp"
#include "vsk/payload.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = vsk::fuzz::ScratchPath("locator.exe");
  vsk::fuzz::WriteFileBytes(path, {data, size});
  const std::int32_t offset = vsk::FindPayloadOffset(path, vsk::kMarkerText);
  // An accepted offset always lies inside the file.
  if (offset > 0 && static_cast<std::size_t>(offset) >= size) __builtin_trap();
  return 0;
}
