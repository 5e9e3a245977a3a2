// FindCertificateTable: the Authenticode table of a signed image, and no
// table, never a fault, for anything else.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "archive_builder.hpp"
#include "pe_image.hpp"
#include "vsk/byte_order.hpp"
#include "vsk/memory_stream.hpp"
#include "vsk/payload.hpp"

namespace vsk::test {
namespace {

// 48 bytes of table, filled with 0xCE.
constexpr std::uint32_t kTableSize = 0x30;

// An image followed by `tail` filler bytes and a certificate table that the
// security directory names.
struct SignedImage {
  Bytes bytes;
  std::uint32_t table_at = 0;
};

// The table is put last, so its end equals the file size; `tail` sets how many 0xAB bytes lie
// between the image and the table.
SignedImage MakeSignedImage(PeKind kind, std::size_t tail = 100) {
  SignedImage signed_image{MinimalPeImage(ToBytes("code"), kind)};
  signed_image.bytes.resize(signed_image.bytes.size() + tail, 0xAB);
  // Taken before the table is appended, so it is the file size after the filler.
  signed_image.table_at = static_cast<std::uint32_t>(signed_image.bytes.size());
  signed_image.bytes.resize(signed_image.bytes.size() + kTableSize, 0xCE);
  SetSecurityDirectory(signed_image.bytes, kind, signed_image.table_at, kTableSize);
  return signed_image;
}

// Reads through a memory stream, so the cases can hand over plain byte vectors.
std::optional<CertificateTable> Find(const Bytes& file) {
  TMemoryStream stream(file);
  return FindCertificateTable(stream);
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  StoreLittleEndian(b.data() + at, v);
}

TEST(FindCertificateTable, FindsTheTableOfPe32AndPe32PlusImages) {
  for (const PeKind kind : {PeKind::kPe32, PeKind::kPe32Plus}) {
    const SignedImage image = MakeSignedImage(kind);
    const auto table = Find(image.bytes);
    // An ASSERT, so the lines below never dereference an empty result.
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->Offset, image.table_at);
    EXPECT_EQ(table->Size, static_cast<std::int32_t>(kTableSize));
    EXPECT_EQ(table->End(), static_cast<std::int64_t>(image.bytes.size()));
  }
}

TEST(FindCertificateTable, DamagedOrUnsignedImagesHaveNone) {
  const SignedImage good = MakeSignedImage(PeKind::kPe32);
  // Where the security directory entry begins: four bytes of offset, then four of size.
  const std::size_t directory = SecurityDirectoryAt(PeKind::kPe32);
  const struct {
    const char* name;
    std::function<void(Bytes&)> damage;
    // The security entry is the fifth directory, so a count of 4 hides it, while 5 and 0xFFFFFFFF
    // both reach it. A size of 0xFFFFFFF0 carries offset plus size past 32 bits, and an offset of
    // 0x10 lies inside the headers; neither yields a table.
    bool found;
  } cases[] = {
      {"untouched", [](Bytes&) {}, true},
      {"unsigned", [&](Bytes& b) { Put32(b, directory, 0), Put32(b, directory + 4, 0); }, false},
      {"table of size 0", [&](Bytes& b) { Put32(b, directory + 4, 0); }, false},
      {"no MZ", [](Bytes& b) { b[0] = 'Z'; }, false},
      {"e_lfanew past the end", [](Bytes& b) { Put32(b, 0x3C, 0x7FFFFFF0); }, false},
      {"e_lfanew near 4 GiB", [](Bytes& b) { Put32(b, 0x3C, 0xFFFFFFFC); }, false},
      {"e_lfanew leading to the last bytes",
       [](Bytes& b) { Put32(b, 0x3C, static_cast<std::uint32_t>(b.size() - 6)); }, false},
      {"no PE signature", [](Bytes& b) { b[kPeSignatureAt + 2] = 1; }, false},
      {"unknown optional header magic", [](Bytes& b) { b[kOptionalHeaderAt] = 0x07; }, false},
      {"PE32+ magic on a PE32 header", [](Bytes& b) { b[kOptionalHeaderAt + 1] = 0x02; }, false},
      {"four directories only", [](Bytes& b) { Put32(b, DirectoryCountAt(PeKind::kPe32), 4); },
       false},
      {"five directories", [](Bytes& b) { Put32(b, DirectoryCountAt(PeKind::kPe32), 5); }, true},
      {"directory count 0xFFFFFFFF",
       [](Bytes& b) { Put32(b, DirectoryCountAt(PeKind::kPe32), 0xFFFFFFFF); }, true},
      {"optional header too small for the entry",
       [](Bytes& b) {
         // 135 bytes: 96 + 4*8 reaches the start of the fifth entry, and 7 more leave it one byte
         // short of its eight.
         b[kOptionalHeaderSizeAt] = 96 + 4 * 8 + 7, b[kOptionalHeaderSizeAt + 1] = 0;
       },
       false},
      {"table reaching past the end", [&](Bytes& b) { Put32(b, directory + 4, kTableSize + 1); },
       false},
      {"offset plus size wrapping 32 bits", [&](Bytes& b) { Put32(b, directory + 4, 0xFFFFFFF0); },
       false},
      {"table inside the headers", [&](Bytes& b) { Put32(b, directory, 0x10); }, false},
  };
  // Each case damages its own copy of the good image.
  for (const auto& c : cases) {
    Bytes file = good.bytes;
    c.damage(file);
    EXPECT_EQ(Find(file).has_value(), c.found) << c.name;
  }
}

// Every prefix of a signed image is read safely; only whole tables count.
TEST(FindCertificateTable, TruncatedImagesAreReadSafely) {
  for (const PeKind kind : {PeKind::kPe32, PeKind::kPe32Plus}) {
    // A tail of 3 keeps the image small enough to try every prefix.
    const SignedImage image = MakeSignedImage(kind, 3);
    // Even the prefix that lacks only the table's last byte must give no table.
    for (std::size_t size = 0; size < image.bytes.size(); ++size) {
      const Bytes prefix(image.bytes.begin(),
                         image.bytes.begin() + static_cast<std::ptrdiff_t>(size));
      EXPECT_FALSE(Find(prefix).has_value()) << size;
    }
  }
  // 64 zero bytes have no MZ and give no table.
  EXPECT_FALSE(Find(Bytes(64, 0)).has_value());
}

}  // namespace
}  // namespace vsk::test
