// lzh1_to_lha ORIGINAL LZH VSK [NAME]: compresses ORIGINAL once with our
// LZH1 encoder and writes that one stream twice: as the -lh1- member of a
// level-0 LHA archive (LZH) and as the LZH1 member of a one-member archive
// of ours (VSK). lhasa and vskarc then decode the very same bit stream.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lha_container.hpp"
#include "vsk/archive_format.hpp"
#include "vsk/encoders.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

bool ReadFile(const char* path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFile(const char* path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

template <typename Array>
void Append(Bytes& out, const Array& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

Bytes OneMemberArchive(const std::string& name, const Bytes& original, const Bytes& packed) {
  std::uint32_t sum = 0;
  for (const std::uint8_t b : original)
    sum += b;
  vsk::ArchiveHeader header;
  header.Signature = vsk::kArchiveSignature;
  header.MethodId = {'L', 'Z', 'H'};
  header.TotalSize = static_cast<std::int32_t>(original.size());
  header.ArchiveType = vsk::caMulti;
  vsk::EntryHeader entry;
  entry.NameLength = static_cast<std::int16_t>(name.size());
  entry.Attributes = 0x20;
  entry.ExpandedSize = static_cast<std::int32_t>(original.size());
  entry.CompressedSize = static_cast<std::int32_t>(packed.size());
  entry.Method = vsk::kMethodLZH1;
  entry.Checksum = static_cast<std::int32_t>(sum);
  Bytes archive;
  Append(archive, vsk::EncodeArchiveHeader(header));
  Append(archive, vsk::EncodeEntryHeader(entry));
  Append(archive, name);
  Append(archive, packed);
  return archive;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "lzh1_to_lha: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: lzh1_to_lha ORIGINAL LZH VSK [NAME]\n");
    return 2;
  }
  const std::string name = argc == 5 ? argv[4] : "corpus.bin";
  Bytes original;
  if (!ReadFile(argv[1], original)) return Fail(std::string("cannot read ") + argv[1]);
  // The level-0 header holds the name in one length byte.
  if (original.size() > 0x7FFFFFFF || name.size() > 255)
    return Fail("too large for the archive formats");
  const Bytes packed = vsk::EncodeLZH1(original);
  if (packed.size() > 0x7FFFFFFF) return Fail("too large for the archive formats");
  if (!WriteFile(argv[2], vsk::test::WrapLhaLevel0("-lh1-", name, original, packed)))
    return Fail(std::string("cannot write ") + argv[2]);
  if (!WriteFile(argv[3], OneMemberArchive(name, original, packed)))
    return Fail(std::string("cannot write ") + argv[3]);
  return 0;
}
