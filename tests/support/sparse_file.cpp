#include "sparse_file.hpp"

#include <fstream>
#include <stdexcept>

namespace vsk::test {

std::string WriteSparseFile(const std::filesystem::path& path, std::int64_t size,
                            std::span<const FilePiece> pieces) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const FilePiece& piece : pieces) {
      out.seekp(static_cast<std::streamoff>(piece.offset));
      out.write(reinterpret_cast<const char*>(piece.bytes.data()),
                static_cast<std::streamsize>(piece.bytes.size()));
    }
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  // Growing a file leaves a hole: no data blocks are written.
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));
  return path.string();
}

}  // namespace vsk::test
