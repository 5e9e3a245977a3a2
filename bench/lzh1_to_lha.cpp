// lzh1_to_lha ORIGINAL LZH VSK [NAME]: compresses ORIGINAL once with our
// LZH1 encoder and writes that one stream twice: as the -lh1- member of a
// level-0 LHA archive (LZH) and as the LZH1 member of a one-member archive
// of ours (VSK). lhasa and vskarc then decode the very same bit stream.
#include <cstdio>
#include <string>

#include "bench_files.hpp"
#include "lha_container.hpp"
#include "vsk/encoders.hpp"

namespace {

using vsk::bench::Bytes;
using vsk::bench::ReadFile;
using vsk::bench::WriteFile;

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
  if (!WriteFile(argv[3], vsk::bench::OneMemberArchive(name, original, packed, vsk::kMethodLZH1,
                                                       {'L', 'Z', 'H'})))
    return Fail(std::string("cannot write ") + argv[3]);
  return 0;
}
