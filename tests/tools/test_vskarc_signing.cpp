// Stamp first, then sign: osslsigncode signs stamped setups as signtool
// would, with a self-signed certificate that openssl makes for the test.
// Whatever the second block's length, the signature covers the piece table
// and both archives, `vskarc payload` finds both blocks and the
// certificate table behind the signer's padding, and the checked reader
// reads the second block back.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "pe_image.hpp"
#include "process.hpp"
#include "test_streams.hpp"
#include "vsk/checked_second_block.hpp"
#include "vsk/file_stream.hpp"
#include "vsk/payload.hpp"
#include "vskarc_path.hpp"

namespace vsk::test {
namespace {

#ifndef _WIN32

// The signer pads the file to this before the certificate table.
constexpr std::size_t kTableAlignment = 8;

std::uint32_t UInt32At(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
         static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// One setup as stamped, and as signed.
struct SignedSetup {
  std::string path;
  std::size_t unsigned_size = 0;
  std::size_t table_at = 0;          // file offset of the piece table
  std::size_t first_archive_at = 0;  // file offsets of the archives' first bytes
  std::size_t second_archive_at = 0;
  Bytes second_archive;
};

class SignedSetups : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HaveProgram("osslsigncode") && HaveProgram("openssl"))
        << "osslsigncode and openssl are missing: run scripts/install-deps.sh";
    Bytes section(700, 0xC3);
    // A launcher that takes a piece table.
    Bytes marker = {'V', 'S', 'K', '_', 'S', 'I', 'Z', 'E', 'X', 0, 0, 0};
    marker.resize(marker.size() + kUnstampedTableDigest.size());
    std::copy(kUnstampedTableDigest.begin(), kUnstampedTableDigest.end(), marker.end() - 32);
    std::copy(marker.begin(), marker.end(), section.begin() + 300);
    launcher_ = dir_.Write("launcher.exe", MinimalPeImage(section));
    first_archive_ = ArchiveBuilder()
                         .Stored("Installer\\Varnskell.exe", ToBytes("MZ installer"))
                         .Rle("setup.ini", Bytes(300, '='))
                         .Build();
    first_ = dir_.Write("first.vsk", first_archive_);
    ASSERT_EQ(Shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
                    "-days 2 -subj /CN=vsk-test >/dev/null 2>&1"),
              0);
  }

  int Shell(const std::string& command) const {
    return RunShell("cd " + ShellQuote(dir_.path().string()) + " && " + command);
  }
  ProcessResult Vskarc(const std::vector<std::string>& args) const {
    return RunProcess(VskarcPath(), args, dir_.path().string());
  }
  bool Verifies(const std::string& path) const {
    return Shell("osslsigncode verify -CAfile cert.pem -in " + ShellQuote(path) +
                 " >/dev/null 2>&1") == 0;
  }

  // Eight setups whose second archives are 0 to 7 bytes longer than the
  // first one's: their unsigned sizes take every value modulo 8, so the
  // signer adds every possible amount of padding once.
  std::vector<SignedSetup> StampAndSignEightSetups() const {
    std::vector<SignedSetup> setups;
    for (std::size_t extra = 0; extra < kTableAlignment; ++extra) {
      const std::string n = std::to_string(extra);
      SignedSetup setup;
      setup.second_archive =
          ArchiveBuilder().Stored("data\\big.bin", Bytes(5000 + extra, 7)).Build();
      const std::string second = dir_.Write("second" + n + ".vsk", setup.second_archive);
      const std::string stamped = (dir_.path() / ("stamped" + n + ".exe")).string();
      const auto r = Vskarc({"stamp", launcher_, first_, second, "-o", stamped});
      EXPECT_EQ(r.exit_code, 0) << r.err;
      setup.unsigned_size = ReadWholeFile(stamped).size();
      setup.table_at = ReadWholeFile(launcher_).size();
      setup.first_archive_at = setup.table_at + 44 + 32 + 16 + 4;  // one piece
      setup.second_archive_at = setup.first_archive_at + first_archive_.size() + 4;
      setup.path = (dir_.path() / ("signed" + n + ".exe")).string();
      EXPECT_EQ(Shell("osslsigncode sign -certs cert.pem -key key.pem -in " + ShellQuote(stamped) +
                      " -out " + ShellQuote(setup.path) + " >/dev/null"),
                0)
          << stamped;
      setups.push_back(setup);
    }
    return setups;
  }

  TempDir dir_;
  std::string launcher_, first_;
  Bytes first_archive_;
};

TEST_F(SignedSetups, VerifyAndShowBothBlocksEndingWhereTheCertificateTableBegins) {
  std::set<std::size_t> residues;
  for (const SignedSetup& setup : StampAndSignEightSetups()) {
    SCOPED_TRACE(setup.path);
    residues.insert(setup.unsigned_size % kTableAlignment);
    EXPECT_TRUE(Verifies(setup.path));

    // The certificate table is the end of the file and starts aligned, right
    // behind the second block and its padding of zeros.
    const Bytes signed_file = ReadWholeFile(setup.path);
    const std::size_t padding =
        (kTableAlignment - setup.unsigned_size % kTableAlignment) % kTableAlignment;
    const std::size_t table_at = setup.unsigned_size + padding;
    ASSERT_GT(signed_file.size(), table_at);
    EXPECT_EQ(UInt32At(signed_file, SecurityDirectoryAt(PeKind::kPe32)), table_at);
    EXPECT_EQ(UInt32At(signed_file, SecurityDirectoryAt(PeKind::kPe32) + 4),
              signed_file.size() - table_at);
    EXPECT_EQ(Bytes(signed_file.begin() + static_cast<std::ptrdiff_t>(setup.unsigned_size),
                    signed_file.begin() + static_cast<std::ptrdiff_t>(table_at)),
              Bytes(padding, 0));

    const auto shown = Vskarc({"payload", setup.path});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.err, "");  // no warning about stray bytes or damage
    EXPECT_NE(shown.out.find(", as stamped into the launcher\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("Pieces:       the one piece matches its digest\n"), std::string::npos)
        << shown.out;
    char signature[120];
    std::snprintf(signature, sizeof signature,
                  "Signature:    certificate table at 0x%zX (%zu), %zu bytes\n", table_at, table_at,
                  signed_file.size() - table_at);
    EXPECT_NE(shown.out.find(signature), std::string::npos) << shown.out;
    const auto block2 = shown.out.find("Block 2:");
    ASSERT_NE(block2, std::string::npos) << shown.out;
    const std::string block2_line = shown.out.substr(block2, shown.out.find('\n', block2) - block2);
    const std::string ends_at_table = "ends where the certificate table begins";
    EXPECT_NE(block2_line.find(padding == 0 ? ends_at_table
                                            : ends_at_table + " (after " + std::to_string(padding) +
                                                  " byte"),
              std::string::npos)
        << block2_line;

    const std::string extracted = (dir_.path() / "block2.vsk").string();
    const auto x = Vskarc({"payload", setup.path, "--extract", "2", "-o", extracted});
    ASSERT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(ReadWholeFile(extracted), setup.second_archive);

    TFileStream file(setup.path, TFileMode::OpenReadShared);
    const auto checked = OpenCheckedSecondBlock(file);
    ASSERT_NE(checked, nullptr);
    Bytes read_back(setup.second_archive.size());
    checked->ReadBuffer(read_back.data(), static_cast<std::int32_t>(read_back.size()));
    EXPECT_EQ(read_back, setup.second_archive);
    EXPECT_EQ(checked->Read(read_back.data(), 1), 0);  // not into the padding
  }
  EXPECT_EQ(residues.size(), kTableAlignment);
}

// The signature covers the piece table and both archives: one byte changed
// anywhere in them breaks it, the second archive's last byte (next to the
// padding) included.
TEST_F(SignedSetups, OneChangedPayloadByteBreaksTheSignature) {
  for (const SignedSetup& setup : StampAndSignEightSetups()) {
    SCOPED_TRACE(setup.path);
    ASSERT_TRUE(Verifies(setup.path));
    const Bytes signed_file = ReadWholeFile(setup.path);
    const struct {
      const char* where;
      std::size_t at;
    } flips[] = {
        {"the piece table", setup.table_at + 10},
        {"block 1", setup.first_archive_at + first_archive_.size() / 2},
        {"block 2", setup.second_archive_at + setup.second_archive.size() - 1},
    };
    for (const auto& flip : flips) {
      Bytes tampered = signed_file;
      tampered[flip.at] ^= 0x01;
      EXPECT_FALSE(Verifies(dir_.Write("tampered.exe", tampered))) << flip.where;
    }
  }
}

#endif

}  // namespace
}  // namespace vsk::test
