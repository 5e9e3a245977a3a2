// File helpers shared by the bench tools that hand one stream to both
// vskarc and the LHA tools.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vsk/archive_format.hpp"

namespace vsk::bench {

using Bytes = std::vector<std::uint8_t>;

inline bool ReadFile(const char* path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

inline bool WriteFile(const char* path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// An archive of ours holding `packed` as its one member, compressed with
// `method` (archive method id `method_id`) from `original`, which gives
// the sizes and the byte-sum checksum. Sizes must fit the format's fields.
inline Bytes OneMemberArchive(const std::string& name, const Bytes& original, const Bytes& packed,
                              std::uint8_t method, std::array<char, 3> method_id) {
  std::uint32_t sum = 0;
  for (const std::uint8_t b : original)
    sum += b;
  ArchiveHeader header;
  header.Signature = kArchiveSignature;
  header.MethodId = method_id;
  header.TotalSize = static_cast<std::int32_t>(original.size());
  header.ArchiveType = caMulti;
  EntryHeader entry;
  entry.NameLength = static_cast<std::int16_t>(name.size());
  entry.Attributes = 0x20;
  entry.ExpandedSize = static_cast<std::int32_t>(original.size());
  entry.CompressedSize = static_cast<std::int32_t>(packed.size());
  entry.Method = method;
  entry.Checksum = static_cast<std::int32_t>(sum);
  Bytes archive;
  const auto append = [&archive](const auto& bytes) {
    archive.insert(archive.end(), bytes.begin(), bytes.end());
  };
  append(EncodeArchiveHeader(header));
  append(EncodeEntryHeader(entry));
  append(name);
  append(packed);
  return archive;
}

}  // namespace vsk::bench
