#include "fuzz_support.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace vsk::fuzz {

std::string ScratchPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          ("vsk-fuzz-" + std::to_string(getpid()) + "-" + name))
      .string();
}

void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "round trip broken: %s\n", what.c_str());
  std::abort();
}

std::int32_t ByteSum(std::span<const std::uint8_t> data) {
  std::uint32_t sum = 0;
  for (const std::uint8_t b : data)
    sum += b;
  return static_cast<std::int32_t>(sum);
}

}  // namespace vsk::fuzz
