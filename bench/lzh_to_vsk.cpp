// lzh_to_vsk LZH ORIGINAL OUT [NAME]: puts the -lh5- data of the first
// member of an LHA archive, unchanged, into a one-member archive of ours
// (method LH5), so that the same stream can be decoded by vskarc and by the
// LHA tools. ORIGINAL is the member's expanded data, for the sizes and the
// byte-sum checksum that LHA does not record.
#include <cstdio>
#include <string>

#include "bench_files.hpp"
#include "lha_container.hpp"

namespace {

using vsk::bench::Bytes;
using vsk::bench::ReadFile;

int Fail(const std::string& message) {
  std::fprintf(stderr, "lzh_to_vsk: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: lzh_to_vsk LZH ORIGINAL OUT [NAME]\n");
    return 2;
  }
  const std::string name = argc == 5 ? argv[4] : "corpus.bin";
  Bytes lzh;
  Bytes original;
  if (!ReadFile(argv[1], lzh)) return Fail(std::string("cannot read ") + argv[1]);
  if (!ReadFile(argv[2], original)) return Fail(std::string("cannot read ") + argv[2]);
  const auto member = vsk::test::FirstLhaMember(lzh);
  if (!member) return Fail(std::string("no LHA member understood in ") + argv[1]);
  if (member->method != "-lh5-") return Fail("first member is " + member->method + ", not -lh5-");
  if (member->original_size != original.size()) return Fail("ORIGINAL is not the member's data");
  if (original.size() > 0x7FFFFFFF || member->packed.size() > 0x7FFFFFFF || name.size() > 0x7FFF)
    return Fail("too large for the archive format");

  const Bytes archive = vsk::bench::OneMemberArchive(name, original, member->packed,
                                                     vsk::kMethodLH5, {'L', 'H', '5'});
  if (!vsk::bench::WriteFile(argv[3], archive)) return Fail(std::string("cannot write ") + argv[3]);
  return 0;
}
