// vskarc stamp's branding options (--icon, --version-info,
// --execution-level) on stand-in launchers that MinGW links from the
// launcher's own resource script: PE32 and PE32+, with .reloc behind the
// resource section (as in Setup.exe) or the resource section last. The
// resources are read back with wrestool, the layout with llvm-readobj and
// the PE checksum with osslsigncode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "pe_image.hpp"
#include "process.hpp"
#include "test_streams.hpp"
#include "vsk/byte_order.hpp"
#include "vsk/unicode.hpp"
#include "vskarc_path.hpp"

#ifndef _WIN32

namespace vsk::test {
namespace {

// ---- Icon files made by the tests ----------------------------------------

struct IconImage {
  std::uint8_t width = 0;  // 0: 256
  std::uint8_t height = 0;
  std::uint16_t bit_count = 32;
  Bytes data;
};

// Writes the value little-endian, low byte first: 0x1234 becomes 34 12, as every field of an icon
// file and of a PE image is stored.
void Put16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Two halves, low half first, so the whole 32-bit value comes out little-endian: 0x00000028
// becomes 28 00 00 00.
void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, static_cast<std::uint16_t>(value));
  Put16(out, static_cast<std::uint16_t>(value >> 16));
}

// A PNG as far as icons care: the signature, an IHDR chunk and filler.
// Nothing here decodes it; it must arrive byte for byte.
IconImage PngImage(std::size_t filler, std::uint8_t seed) {
  // The directory fields keep their defaults: width and height 0 (256 pixels) and 32 bits per
  // pixel.
  IconImage image;
  // The eight signature bytes, then the IHDR chunk's length and type. No IHDR data or CRC follows,
  // only the filler.
  image.data = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // The filler counts up from seed and wraps at 256, so images made with different seeds or sizes
  // differ byte for byte and can be told apart when read back.
  for (std::size_t i = 0; i < filler; ++i)
    image.data.push_back(static_cast<std::uint8_t>(seed + i));
  return image;
}

// A 32-bit BMP icon image: BITMAPINFOHEADER (height doubled for the mask),
// the colour pixels, then the 1-bit AND mask.
IconImage BmpImage(std::uint8_t size, std::uint8_t seed) {
  // Width and height go into the directory entry as they are, so only sizes up to 255 fit. The
  // tests use 16, 32 and 48.
  IconImage image{size, size, 32, {}};
  Bytes& d = image.data;
  // biSize 40, biWidth, then biHeight at twice the size, because the colour rows and the mask rows
  // are counted together.
  Put32(d, 40);
  Put32(d, size);
  Put32(d, 2u * size);
  // Planes 1 and 32 bits per pixel. The resize below fills the rest of the 40-byte header
  // (compression, sizes, colour counts) with zeroes.
  Put16(d, 1);
  Put16(d, 32);
  d.resize(40, 0);
  // The colour pixels take size * size * 4 bytes, for example 1024 bytes at 16 pixels. The seed
  // keeps images of equal size distinct.
  for (std::size_t i = 0; i < std::size_t{size} * size * 4; ++i)
    d.push_back(static_cast<std::uint8_t>(seed * 7 + i));
  // The AND mask has one bit per pixel, with each row padded to 32 bits: (size + 31) / 32 * 4
  // bytes per row. At 16 pixels that is 4 bytes times 16 rows = 64, so BmpImage(16, …) is 40 +
  // 1024 + 64 = 1128 bytes.
  d.resize(d.size() + std::size_t{size} * ((size + 31) / 32 * 4), 0);
  return image;
}

// Builds an ICO file: a 6-byte header (reserved 0, type 1 for icon, image count), then one 16-byte
// directory entry per image, then the image data in the same order.
Bytes IcoFile(const std::vector<IconImage>& images) {
  Bytes file;
  Put16(file, 0);
  Put16(file, 1);
  Put16(file, static_cast<std::uint16_t>(images.size()));
  // The first image starts right after the header and the directory. With two images that is 6 +
  // 32 = 38.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const IconImage& image : images) {
    // Width, height, colour count 0 and a reserved 0 byte; planes follow.
    file.insert(file.end(), {image.width, image.height, 0, 0});
    Put16(file, 1);
    Put16(file, image.bit_count);
    // Each entry gives the size and absolute offset of its image. The offset then moves on by that
    // size, so the images lie end to end with no gaps.
    Put32(file, static_cast<std::uint32_t>(image.data.size()));
    Put32(file, offset);
    offset += static_cast<std::uint32_t>(image.data.size());
  }
  for (const IconImage& image : images)
    file.insert(file.end(), image.data.begin(), image.data.end());
  return file;
}

// Small enough for the launcher's resource section to take in place.
std::vector<IconImage> SmallIcon() {
  // A 316-byte PNG and a 1128-byte 16-pixel BMP, under 1.5 KB together. BranchingTest cases tell
  // the two icons apart by this image count of 2.
  return {PngImage(300, 1), BmpImage(16, 2)};
}

// Too large for it: the resources need a new or larger section.
std::vector<IconImage> LargeIcon() {
  // The 48-pixel BMP is 40 + 9216 + 384 = 9640 bytes and the 32-pixel BMP is 40 + 4096 + 128 =
  // 4264 bytes. With the 2016-byte PNG and a 1128-byte BMP, that is about 17 KB.
  return {BmpImage(48, 3), PngImage(2000, 4), BmpImage(16, 5), BmpImage(32, 6)};
}

// ---- Reading the results back ---------------------------------------------

// Standard output of a shell command, byte for byte.
Bytes OutputOf(const TempDir& dir, const std::string& command) {
  // Every call writes the same file in the temp directory, so each call's result overwrites the
  // last one.
  const auto out = dir.path() / "command.out";
  // The braces make the redirection cover the whole command, including any "; true" tail, and
  // stderr is thrown away. A nonzero exit fails the test, but the output is still returned.
  EXPECT_EQ(RunShell("{ " + command + "; } > " + ShellQuote(out.string()) + " 2>/dev/null"), 0)
      << command;
  return ReadWholeFile(out);
}

std::string TextOf(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// wrestool extracts one resource, by numeric type and numeric name, as its raw bytes. Here 3 is an
// icon image, 14 a group icon, 16 version info and 24 a manifest.
Bytes RawResource(const TempDir& dir, const std::string& file, int type, int name) {
  return OutputOf(dir, "wrestool -x --raw -t " + std::to_string(type) + " -n " +
                           std::to_string(name) + " " + ShellQuote(file));
}

// wrestool -l prints one line per resource of the type, so the newline count is the resource
// count.
std::size_t ResourceCount(const TempDir& dir, const std::string& file, int type) {
  const std::string list =
      TextOf(OutputOf(dir, "wrestool -l -t " + std::to_string(type) + " " + ShellQuote(file)));
  return static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n'));
}

// One entry of a group icon resource. It is laid out like an ICO directory entry, but it is 14
// bytes long and ends in the icon resource's id where the file had an offset.
struct GroupEntry {
  std::uint8_t width, height;
  std::uint16_t bit_count;
  std::uint32_t size;
  std::uint16_t id;
};

// Reads the count at offset 4, then 14-byte entries from offset 6. It stops at the announced count
// or at the first entry that would run past the buffer, and input under 6 bytes gives no entries.
std::vector<GroupEntry> GroupEntries(const Bytes& group) {
  std::vector<GroupEntry> entries;
  if (group.size() < 6) return entries;
  const auto count = LoadLittleEndian<std::uint16_t>(group.data() + 4);
  for (std::size_t i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); ++i) {
    const std::uint8_t* e = group.data() + 6 + 14 * i;
    // Byte 0 is width and byte 1 height. The bit count is at 6, the image size at 8 and the icon
    // resource id at 12.
    entries.push_back({e[0], e[1], LoadLittleEndian<std::uint16_t>(e + 6),
                       LoadLittleEndian<std::uint32_t>(e + 8),
                       LoadLittleEndian<std::uint16_t>(e + 12)});
  }
  return entries;
}

// VS_VERSIONINFO as Windows reads it: blocks of wLength, wValueLength,
// wType, a zero-ended UTF-16 key, the value and the children, each on a
// 32-bit boundary. Strings are the blocks three levels down.
struct VersionInfo {
  // A multimap, so a key written twice would appear twice. The tests count keys to check that a
  // repeated option replaces the value instead of adding one.
  std::multimap<std::string, std::string> strings;
  std::uint32_t file_ms = 0, file_ls = 0, product_ms = 0, product_ls = 0;
};

// Reads UTF-16LE units up to a zero unit or the block end. at is left just past the terminator,
// and it is still moved by 2 when the end stops the loop.
std::u16string Utf16At(const Bytes& data, std::size_t& at, std::size_t end) {
  std::u16string text;
  for (; at + 2 <= end && LoadLittleEndian<std::uint16_t>(data.data() + at) != 0; at += 2)
    text.push_back(static_cast<char16_t>(LoadLittleEndian<std::uint16_t>(data.data() + at)));
  at += 2;
  return text;
}

// Depth 0 is the VS_VERSIONINFO root, depth 1 is StringFileInfo or VarFileInfo, depth 2 is a
// string table and depth 3 is a single string. The ASSERTs in this void function only return from
// the current call.
void ReadVersionBlock(const Bytes& data, std::size_t at, int depth, VersionInfo& info) {
  ASSERT_LE(at + 6, data.size());
  // wLength counts the block's own bytes, the key, the value and all children, so end bounds both
  // the key scan and the child loop.
  const std::size_t end = at + LoadLittleEndian<std::uint16_t>(data.data() + at);
  const std::size_t value_length = LoadLittleEndian<std::uint16_t>(data.data() + at + 2);
  // wType 1 marks a text value, whose wValueLength is in UTF-16 units, not bytes.
  const bool text = LoadLittleEndian<std::uint16_t>(data.data() + at + 4) == 1;
  ASSERT_LE(end, data.size());
  std::size_t position = at + 6;
  const std::u16string key = Utf16At(data, position, end);
  // Rounds up to a 4-byte boundary: 0x26 becomes 0x28, and 0x28 stays 0x28.
  position = (position + 3) & ~std::size_t{3};
  // Only a root with a 52-byte value carries VS_FIXEDFILEINFO (13 DWORDs). Its first DWORD must be
  // the fixed-info signature.
  if (depth == 0 && value_length == 52) {
    const std::uint8_t* fixed = data.data() + position;
    EXPECT_EQ(LoadLittleEndian<std::uint32_t>(fixed), 0xFEEF04BDu);
    // These skip the signature and the structure version: dwFileVersionMS/LS at 8 and 12,
    // dwProductVersionMS/LS at 16 and 20.
    info.file_ms = LoadLittleEndian<std::uint32_t>(fixed + 8);
    info.file_ls = LoadLittleEndian<std::uint32_t>(fixed + 12);
    info.product_ms = LoadLittleEndian<std::uint32_t>(fixed + 16);
    info.product_ls = LoadLittleEndian<std::uint32_t>(fixed + 20);
  }
  // A string block's value is its text. Windows counts wValueLength in units including the
  // terminator, so "7" must have 2.
  if (depth == 3) {
    std::size_t value_at = position;
    const std::u16string value = Utf16At(data, value_at, end);
    EXPECT_EQ(value.size() + 1, value_length) << "wValueLength counts the units and the zero";
    info.strings.emplace(Utf16ToUtf8(key), Utf16ToUtf8(value));
    return;
  }
  // Children start after the value, aligned to 4. A text value takes 2 bytes per unit, a binary
  // one exactly wValueLength bytes. A Var block at depth 2 has no children, so its loop never
  // runs.
  std::size_t child = (position + (text ? 2 * value_length : value_length) + 3) & ~std::size_t{3};
  while (child < end) {
    ReadVersionBlock(data, child, depth + 1, info);
    // Steps to the next sibling by that child's wLength, rounded up to 4. A zero length would
    // never move child forward, so it stops the walk.
    const std::size_t length = LoadLittleEndian<std::uint16_t>(data.data() + child);
    ASSERT_GT(length, 0u);
    child = (child + length + 3) & ~std::size_t{3};
  }
}

VersionInfo ReadVersionInfo(const Bytes& resource) {
  VersionInfo info;
  ReadVersionBlock(resource, 0, 0, info);
  return info;
}

// Returns the first value stored under the exact, case-sensitive key. "(missing)" makes a failed
// lookup show up readably in the expectation message.
std::string One(const VersionInfo& info, const std::string& key) {
  const auto it = info.strings.find(key);
  return it == info.strings.end() ? "(missing)" : it->second;
}

// Returns haystack.size() when the needle is absent. Callers compare against the size to assert
// that bytes are gone or to check that a marker was found.
std::size_t Find(const Bytes& haystack, const Bytes& needle) {
  return static_cast<std::size_t>(
      std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) -
      haystack.begin());
}

// e_lfanew sits at 0x3C. The optional header follows the 4-byte "PE\0\0" signature and the 20-byte
// COFF header.
std::size_t OptionalHeaderAt(const Bytes& image) {
  return LoadLittleEndian<std::uint32_t>(image.data() + 0x3C) + 24;
}

// CheckSum is at offset 64 of the optional header in both PE32 and PE32+, since the fields that
// differ in width come after it.
std::uint32_t ChecksumField(const Bytes& image) {
  return LoadLittleEndian<std::uint32_t>(image.data() + OptionalHeaderAt(image) + 64);
}

// ---- The fixture -------------------------------------------------------------

std::string LauncherFixture(const std::string& name) {
  // For example, "i686_reloc_last" names launcher_i686_reloc_last.exe in the LAUNCHER_FIXTURES
  // directory.
  return std::string(LAUNCHER_FIXTURES) + "/launcher_" + name + ".exe";
}

const char* const kFirstMemberName = "Installer\\Varnskell.exe";

class VskarcBranding : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"wrestool", "llvm-readobj", "osslsigncode", "openssl"}) {
      ASSERT_TRUE(HaveProgram(tool)) << tool << " is missing: run scripts/install-deps.sh";
    }
    // The first archive holds one stored member under kFirstMemberName, and the second holds 777
    // bytes of value 5. Both are kept as bytes so that stamped setups can be compared block for
    // block.
    first_archive_ = ArchiveBuilder().Stored(kFirstMemberName, ToBytes("MZ installer")).Build();
    second_archive_ = ArchiveBuilder().Stored("data.bin", Bytes(777, 5)).Build();
    first_ = dir_.Write("first.vsk", first_archive_);
    second_ = dir_.Write("second.vsk", second_archive_);
  }

  // Branding options go after the launcher, both archives and -o. The process runs in the temp
  // directory.
  ProcessResult Stamp(const std::string& launcher, std::vector<std::string> options,
                      const std::string& out) {
    std::vector<std::string> args{"stamp", launcher, first_, second_, "-o", out};
    args.insert(args.end(), options.begin(), options.end());
    return RunProcess(VskarcPath(), args, dir_.path().string());
  }

  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

  // The PE checksum osslsigncode computes must be the one the file holds.
  void ExpectChecksumRight(const std::string& file) {
    const Bytes image = ReadWholeFile(file);
    // The "; true" makes the command succeed even when verify rejects the file (the file is
    // unsigned), so OutputOf's exit check passes. The 2>&1 keeps the report's stderr in the
    // captured text.
    const std::string report =
        TextOf(OutputOf(dir_, "osslsigncode verify -in " + ShellQuote(file) + " 2>&1; true"));
    char expected[64];
    // osslsigncode prints the checksum as eight uppercase hex digits, so the field must match that
    // spelling exactly.
    std::snprintf(expected, sizeof expected, "PE checksum   : %08X", ChecksumField(image));
    EXPECT_NE(report.find(expected), std::string::npos) << report;
    EXPECT_EQ(report.find("invalid PE checksum"), std::string::npos) << report;
  }

  // The first block starts behind the image, which is what the marker says,
  // and both blocks come back whole.
  void ExpectPayloadInPlace(const std::string& setup) {
    const Bytes image = ReadWholeFile(setup);
    // The setup ends with each archive behind a 4-byte length, as the no-branding test builds it.
    // Whatever comes before those 8 + both archive bytes is the image.
    const std::size_t image_size =
        image.size() - 8 - first_archive_.size() - second_archive_.size();
    const auto shown = RunProcess(VskarcPath(), {"payload", setup}, dir_.path().string());
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    const std::string stored = "Stored offset: 0x";
    const auto at = shown.out.find(stored);
    ASSERT_NE(at, std::string::npos) << shown.out;
    // Parses the hex number right after "Stored offset: 0x". It must equal the image size computed
    // above.
    EXPECT_EQ(std::stoul(shown.out.substr(at + stored.size()), nullptr, 16), image_size);
    EXPECT_EQ(shown.out.find("copies"), std::string::npos) << "one marker only\n" << shown.out;
    EXPECT_NE(shown.out.find("ends at the end of the file"), std::string::npos) << shown.out;
    // Each block is extracted to the same b.vsk, then compared with the archive it came from in
    // SetUp.
    for (const std::string block : {"1", "2"}) {
      const auto x = RunProcess(VskarcPath(), {"payload", setup, "-x", block, "-o", Path("b.vsk")},
                                dir_.path().string());
      ASSERT_EQ(x.exit_code, 0) << x.err;
      EXPECT_EQ(ReadWholeFile(Path("b.vsk")), block == "1" ? first_archive_ : second_archive_);
    }
  }

  void ExpectIcon(const std::string& setup, const std::vector<IconImage>& images) {
    // Group icon 1 must list the new images in ICO order, with their sizes and depths.
    const auto entries = GroupEntries(RawResource(dir_, setup, 14, 1));
    ASSERT_EQ(entries.size(), images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
      EXPECT_EQ(entries[i].width, images[i].width) << i;
      EXPECT_EQ(entries[i].height, images[i].height) << i;
      EXPECT_EQ(entries[i].bit_count, images[i].bit_count) << i;
      EXPECT_EQ(entries[i].size, images[i].data.size()) << i;
      // Each entry's id must name an icon image resource that holds exactly the bytes from the ICO
      // file.
      EXPECT_EQ(RawResource(dir_, setup, 3, entries[i].id), images[i].data) << "image " << i;
    }
    // Only the new images are left: the old ones are gone from the
    // directory and from the file.
    EXPECT_EQ(ResourceCount(dir_, setup, 3), images.size());
    EXPECT_EQ(ResourceCount(dir_, setup, 14), 1u);
  }

  // Created per test; every file the tests write lives in it.
  TempDir dir_;
  std::string first_, second_;
  Bytes first_archive_, second_archive_;
};

// Reads the launcher's manifest and swaps its requireAdministrator level for the one given, giving
// the manifest a branded setup should carry.
std::string ManifestWithLevel(const std::string& level) {
  std::string manifest = TextOf(ReadWholeFile(LAUNCHER_MANIFEST));
  const std::string old = "level=\"requireAdministrator\"";
  const auto at = manifest.find(old);
  EXPECT_NE(at, std::string::npos);
  return manifest.replace(at, old.size(), "level=\"" + level + "\"");
}

// Collects every "Name: " value in llvm-readobj's section report, up to the next space, in report
// order.
std::vector<std::string> SectionNames(const TempDir& dir, const std::string& file) {
  const std::string report = TextOf(OutputOf(dir, "llvm-readobj --sections " + ShellQuote(file)));
  std::vector<std::string> names;
  for (std::size_t at = 0; (at = report.find("Name: ", at)) != std::string::npos;) {
    at += 6;
    names.push_back(report.substr(at, report.find(' ', at) - at));
  }
  return names;
}

TEST_F(VskarcBranding, BrandedSetupsCarryTheNewResourcesInEveryLayout) {
  // With .reloc behind .rsrc, only the small icon fits in place, and the large one needs one
  // appended section. With .rsrc last, the section can grow, so neither icon adds one.
  const struct {
    const char* launcher;
    std::vector<IconImage> icon;
    std::size_t new_sections;  // a section appended when the old one cannot take them
  } cases[] = {
      {"i686_reloc_last", SmallIcon(), 0}, {"x86_64_reloc_last", SmallIcon(), 0},
      {"i686_reloc_last", LargeIcon(), 1}, {"x86_64_reloc_last", LargeIcon(), 1},
      {"i686_rsrc_last", SmallIcon(), 0},  {"x86_64_rsrc_last", SmallIcon(), 0},
      {"i686_rsrc_last", LargeIcon(), 0},  {"x86_64_rsrc_last", LargeIcon(), 0},
  };
  const std::string product =
      "Pr\xC3\xB6"
      "duct \xE5\xAE\x89\xE8\xA3\x85";  // Pröduct 安装
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.launcher) + (c.icon.size() == 2 ? ", small icon" : ", large icon"));
    const std::string launcher = LauncherFixture(c.launcher);
    const Bytes launcher_bytes = ReadWholeFile(launcher);
    // The launcher's own icon image 2 must be large enough (over 1000 bytes) that not finding it
    // in the setup is meaningful.
    const Bytes old_image = RawResource(dir_, launcher, 3, 2);
    ASSERT_GT(old_image.size(), 1000u);
    // Each case rewrites brand.ico and setup.exe in place.
    const std::string ico = dir_.Write("brand.ico", IcoFile(c.icon));
    const std::string setup = Path("setup.exe");
    const auto r =
        Stamp(launcher,
              {"--icon", ico, "--version-info", "FileVersion=2.3.4.5", "--version-info",
               "ProductVersion=7", "--version-info", "ProductName=" + product, "--version-info",
               "Comments=Built by the tests", "--execution-level", "asInvoker"},
              setup);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Stamping reads the launcher and writes only the -o file.
    EXPECT_EQ(ReadWholeFile(launcher), launcher_bytes) << "the launcher itself is left alone";

    ExpectIcon(setup, c.icon);
    const Bytes image = ReadWholeFile(setup);
    // Find returns the size when nothing matches, so equality means the old image bytes appear
    // nowhere in the setup.
    EXPECT_EQ(Find(image, old_image), image.size()) << "the old icon image lingers";

    const VersionInfo version = ReadVersionInfo(RawResource(dir_, setup, 16, 1));
    EXPECT_EQ(One(version, "FileVersion"), "2.3.4.5");
    EXPECT_EQ(One(version, "ProductVersion"), "7");
    EXPECT_EQ(One(version, "ProductName"), product);
    EXPECT_EQ(One(version, "Comments"), "Built by the tests");
    EXPECT_EQ(One(version, "CompanyName"), "VSK project");  // untouched
    // Nine strings: the four given plus five left from the launcher, CompanyName among them.
    EXPECT_EQ(version.strings.size(), 9u);
    EXPECT_EQ(version.file_ms, 0x00020003u);
    EXPECT_EQ(version.file_ls, 0x00040005u);
    EXPECT_EQ(version.product_ms, 0x00070000u);
    EXPECT_EQ(version.product_ls, 0u);

    EXPECT_EQ(TextOf(RawResource(dir_, setup, 24, 1)), ManifestWithLevel("asInvoker"));

    const auto sections = SectionNames(dir_, setup);
    EXPECT_EQ(sections.size(), SectionNames(dir_, launcher).size() + c.new_sections);
    // The resources stay in a single .rsrc section, whether it grew in place or moved to a new
    // one.
    EXPECT_EQ(std::count(sections.begin(), sections.end(), ".rsrc"), 1);
    const std::string resources =
        TextOf(OutputOf(dir_, "llvm-readobj --coff-resources " + ShellQuote(setup)));
    // Resources are the icon images plus the group icon, version info and manifest: 5 for the
    // small icon, 7 for the large one.
    EXPECT_NE(resources.find("Total Number of Resources: " + std::to_string(c.icon.size() + 3)),
              std::string::npos)
        << resources;
    ExpectChecksumRight(setup);
    ExpectPayloadInPlace(setup);
  }
}

// productname replaces ProductName and keeps the spelling it was given. The second Comments
// replaces the first. Only the first '=' splits key from value, and an empty value is stored as an
// empty string.
TEST_F(VskarcBranding, VersionKeysMatchWithoutRegardToCaseAndLaterValuesWin) {
  const std::string setup = Path("setup.exe");
  const auto r = Stamp(LauncherFixture("i686_reloc_last"),
                       {"--version-info", "productname=Renamed", "--version-info", "Comments=a=b",
                        "--version-info", "FileVersion=2", "--version-info", "Comments=second=2",
                        "--version-info", "LegalTrademarks="},
                       setup);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const VersionInfo version = ReadVersionInfo(RawResource(dir_, setup, 16, 1));
  EXPECT_EQ(version.strings.count("ProductName"), 0u);
  EXPECT_EQ(One(version, "productname"), "Renamed");
  EXPECT_EQ(version.strings.count("Comments"), 1u);
  EXPECT_EQ(One(version, "Comments"), "second=2");
  EXPECT_EQ(One(version, "LegalTrademarks"), "");
  EXPECT_EQ(One(version, "FileVersion"), "2");
  EXPECT_EQ(version.file_ms, 0x00020000u);
  EXPECT_EQ(version.file_ls, 0u);
  EXPECT_EQ(version.product_ms, 0x00000001u);  // the launcher's 0.1.0.0, untouched
  // The icon and the manifest stay as they were.
  const std::string launcher = LauncherFixture("i686_reloc_last");
  // Without --icon or --execution-level, the group icon, the icon image and the manifest come
  // through byte for byte.
  EXPECT_EQ(RawResource(dir_, setup, 14, 1), RawResource(dir_, launcher, 14, 1));
  EXPECT_EQ(RawResource(dir_, setup, 3, 2), RawResource(dir_, launcher, 3, 2));
  EXPECT_EQ(TextOf(RawResource(dir_, setup, 24, 1)), ManifestWithLevel("requireAdministrator"));
  ExpectChecksumRight(setup);
}

// Without branding options the image is copied as it is; a checksum the
// launcher declares is kept right, an unset one stays unset.
TEST_F(VskarcBranding, StampWithoutBrandingChangesOnlyTheMarkerAndADeclaredChecksum) {
  Bytes launcher = ReadWholeFile(LauncherFixture("x86_64_reloc_last"));
  // The marker's 32-bit field 8 bytes in receives the image size; see the expected bytes built
  // below.
  const std::size_t marker = Find(launcher, ToBytes("VSK_SIZE"));
  ASSERT_LT(marker, launcher.size());
  const std::size_t checksum_at = OptionalHeaderAt(launcher) + 64;
  // Both cases reuse the same launcher buffer; only its checksum field is rewritten each time.
  for (const std::uint32_t declared : {0u, 0x12345678u}) {
    SCOPED_TRACE(declared);
    StoreLittleEndian(launcher.data() + checksum_at, declared);
    const std::string setup = Path("setup.exe");
    ASSERT_EQ(Stamp(dir_.Write("launcher.exe", launcher), {}, setup).exit_code, 0);
    const Bytes stamped = ReadWholeFile(setup);
    Bytes expected = launcher;
    // The stamped image records its own size, which here is the whole launcher, since nothing is
    // branded.
    StoreLittleEndian(expected.data() + marker + 8, static_cast<std::uint32_t>(launcher.size()));
    // Each archive follows the image as a 32-bit little-endian length and then its bytes, first
    // then second.
    for (const Bytes* archive : {&first_archive_, &second_archive_}) {
      const auto length = static_cast<std::uint32_t>(archive->size());
      for (int i = 0; i < 4; ++i)
        expected.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
      expected.insert(expected.end(), archive->begin(), archive->end());
    }
    // A declared checksum must be recomputed over the stamped file, so the expected bytes take the
    // stamped value. That value must differ from the one declared and must pass osslsigncode. A
    // zero checksum stays zero, because expected keeps it.
    if (declared != 0) {
      StoreLittleEndian(expected.data() + checksum_at, ChecksumField(stamped));
      EXPECT_NE(ChecksumField(stamped), declared);
    }
    EXPECT_EQ(stamped, expected);
    if (declared != 0) ExpectChecksumRight(setup);
  }
}

// Every bad value must exit 2 with a "vskarc: " message and the usage text, and must leave the
// existing output file as it was.
TEST_F(VskarcBranding, BadOptionValuesAreUsageErrors) {
  const std::string launcher = LauncherFixture("i686_reloc_last");
  const std::vector<std::string> cases[] = {
      {"--execution-level", "administrator"},      {"--execution-level", ""},
      {"--version-info", "NoEqualsSign"},          {"--version-info", "=value without a key"},
      {"--version-info", "FileVersion=1.2.3.4.5"}, {"--version-info", "FileVersion=65536"},
      {"--version-info", "FileVersion=1..2"},      {"--version-info", "FileVersion="},
      {"--version-info", "fileversion=1.2-beta"},  {"--version-info", "ProductVersion=v1"},
      {"--version-info", "ProductVersion=-1"},     {"--version-info", "ProductVersion= 1"},
      {"--version-info", "Comments=\xFF\xFE"},
  };
  const std::string out = dir_.Write("out.exe", ToBytes("previous contents"));
  for (const auto& options : cases) {
    const auto r = Stamp(launcher, options, out);
    EXPECT_EQ(r.exit_code, 2) << options[1] << ": " << r.err;
    // rfind at position 0 only matches at the start, so this checks that stderr begins with
    // "vskarc: ".
    EXPECT_EQ(r.err.rfind("vskarc: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("usage: vskarc stamp"), std::string::npos) << r.err;
    EXPECT_EQ(ReadWholeFile(out), ToBytes("previous contents"));
  }
  // The level is matched without regard to case and written in its canonical spelling.
  const auto good = Stamp(launcher, {"--execution-level", "HIGHESTAVAILABLE"}, out);
  EXPECT_EQ(good.exit_code, 0) << good.err;
  EXPECT_EQ(TextOf(RawResource(dir_, out, 24, 1)), ManifestWithLevel("highestAvailable"));
}

// Takes the bytes by value, so each case gets its own copy of good with one 32-bit field
// overwritten.
Bytes WithField32(Bytes bytes, std::size_t at, std::uint32_t value) {
  StoreLittleEndian(bytes.data() + at, value);
  return bytes;
}

TEST_F(VskarcBranding, BadIconFilesAreRefused) {
  const Bytes good = IcoFile(SmallIcon());
  // Cut to the 6-byte header, with the low byte of the count zeroed. The high byte is already 0,
  // so the file announces no images.
  Bytes no_images = good;
  no_images.resize(6);
  no_images[4] = 0;
  Bytes past_end = good;
  // The header, the first 16-byte entry and 4 bytes of the second: 26 bytes against two announced
  // entries.
  past_end.resize(6 + 16 + 4);  // two entries announced, one and a bit present
  Bytes text_image = IcoFile({IconImage{16, 16, 32, ToBytes("neither png nor bmp data")}});
  // A 16-byte PNG with no filler. The marker is appended after it in the file.
  Bytes marker_image = IcoFile({PngImage(0, 0)});
  const Bytes marker = ToBytes("VSK_SIZEX\0\0\0");
  marker_image.insert(marker_image.end(), marker.begin(), marker.end());
  // Byte 14 is the low byte of the single entry's size field (6 + 8). Growing it by the marker
  // length pulls the marker into the image.
  marker_image[14] = static_cast<std::uint8_t>(marker_image[14] + marker.size());
  const struct {
    const char* name;
    Bytes ico;
    const char* says;
  } cases[] = {
      {"truncated", Bytes{0, 0, 1}, "not an icon file: it is too short"},
      {"cursor", WithField32(good, 2, 2 | 2u << 16), "a cursor file, not an icon file"},
      {"not an icon", ToBytes("BM not an icon at all"), "not an icon file"},
      {"no images", no_images, "holds no images"},
      {"directory past the end", past_end, "directory of 2 images runs past the end"},
      {"image past the end", WithField32(good, 6 + 12, 100000), "image 1 of the icon file"},
      {"image over the directory", WithField32(good, 6 + 16 + 12, 6),
       "image 2 of the icon file (1128 bytes at offset 6) lies outside"},
      {"empty image", WithField32(good, 6 + 8, 0), "image 1 of the icon file is empty"},
      {"neither PNG nor BMP", text_image, "is neither a PNG nor a BMP image"},
      {"marker inside", marker_image, "would hold 2 copies of the payload marker"},
  };
  const std::string out = dir_.Write("out.exe", ToBytes("previous contents"));
  for (const auto& c : cases) {
    const std::string ico = dir_.Write("bad.ico", c.ico);
    const auto r = Stamp(LauncherFixture("x86_64_reloc_last"), {"--icon", ico}, out);
    // Bad icon files fail with exit 1, not the usage exit 2, and with a one-line message.
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(ReadWholeFile(out), ToBytes("previous contents")) << c.name;
  }
  // no.ico is never written, so the icon cannot be opened.
  const auto missing = Stamp(LauncherFixture("x86_64_reloc_last"), {"--icon", Path("no.ico")}, out);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("Cannot open file"), std::string::npos) << missing.err;
}

// Zeroes are the headers' spare room; anything else there is not ours to
// overwrite.
Bytes WithoutHeaderRoom(Bytes image) {
  // The COFF header follows the 4-byte signature. NumberOfSections is at +2 and
  // SizeOfOptionalHeader at +16, and the section table starts after the 20-byte header and the
  // optional header.
  const std::size_t coff = LoadLittleEndian<std::uint32_t>(image.data() + 0x3C) + 4;
  const std::size_t sections = LoadLittleEndian<std::uint16_t>(image.data() + coff + 2);
  const std::size_t table = coff + 20 + LoadLittleEndian<std::uint16_t>(image.data() + coff + 16);
  // One nonzero byte inside the 40-byte slot after the last section header, so the slot is no
  // longer all zeroes.
  image[table + 40 * sections + 20] = 0xAB;
  return image;
}

TEST_F(VskarcBranding, LaunchersThatCannotBeBrandedAreRefused) {
  const Bytes marker = ToBytes("VSK_SIZEX\0\0\0");
  // 3000 bytes with a marker but no PE headers.
  Bytes plain(3000, 0xCC);
  std::copy(marker.begin(), marker.end(), plain.begin() + 1000);
  // A section with a marker, wrapped by MinimalPeImage into an image that has no resource section.
  Bytes section(700, 0xC3);
  std::copy(marker.begin(), marker.end(), section.begin() + 300);
  Bytes overlay = ReadWholeFile(LauncherFixture("i686_rsrc_last"));
  // 100 bytes behind the last section, which must be refused by its exact count.
  overlay.insert(overlay.end(), 100, 0x55);
  const std::string large_icon = dir_.Write("large.ico", IcoFile(LargeIcon()));
  const std::string small_icon = dir_.Write("small.ico", IcoFile(SmallIcon()));
  const struct {
    const char* name;
    Bytes launcher;
    std::string icon;
    const char* says;
  } cases[] = {
      {"not a PE image", plain, small_icon, "cannot brand it: not a Windows program"},
      {"no resources", MinimalPeImage(section), small_icon,
       "cannot brand it: it carries no resources"},
      {"overlay", overlay, small_icon, "carries 100 bytes behind its image"},
      {"no room for a section header",
       WithoutHeaderRoom(ReadWholeFile(LauncherFixture("i686_reloc_last"))), large_icon,
       "headers have no room for another section header"},
  };
  const std::string out = dir_.Write("out.exe", ToBytes("previous contents"));
  for (const auto& c : cases) {
    const auto r = Stamp(dir_.Write("launcher.exe", c.launcher), {"--icon", c.icon}, out);
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(ReadWholeFile(out), ToBytes("previous contents")) << c.name;
  }
  // The same image with room to spare takes the large icon.
  const auto fine = Stamp(LauncherFixture("i686_reloc_last"), {"--icon", large_icon}, out);
  EXPECT_EQ(fine.exit_code, 0) << fine.err;
}

// A signature covers the launcher as signed: stamping would break it,
// branded or not. Signing comes after stamping.
TEST_F(VskarcBranding, SignedLauncherIsRefusedWithTheRightOrder) {
  // Runs in the temp directory, so key.pem, cert.pem and signed.exe land there.
  const std::string cd = "cd " + ShellQuote(dir_.path().string()) + " && ";
  ASSERT_EQ(
      RunShell(cd +
               "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
               "-days 2 -subj /CN=vsk-test >/dev/null 2>&1 && "
               "osslsigncode sign -certs cert.pem -key key.pem -in " +
               ShellQuote(LauncherFixture("i686_reloc_last")) + " -out signed.exe >/dev/null"),
      0);
  const std::string out = dir_.Write("out.exe", ToBytes("previous contents"));
  // A signed launcher is refused both without branding options and with one.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--execution-level", "asInvoker"}}) {
    const auto r = Stamp(Path("signed.exe"), options, out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("is signed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("stamp the unsigned launcher first, then sign the setup"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadWholeFile(out), ToBytes("previous contents"));
  }
}

}  // namespace
}  // namespace vsk::test

#endif  // _WIN32
