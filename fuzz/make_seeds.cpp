// Writes the seed corpora of the fuzz targets, made with the project's own
// archive writer and encoders: every method, keyed members, several members,
// stamped setups. Usage: make_seeds CORPUS_DIR
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "pe_image.hpp"
#include "vsk/archive_writer.hpp"
#include "vsk/encoders.hpp"
#include "vsk/memory_stream.hpp"

namespace {

using vsk::test::ArchiveBuilder;
using vsk::test::Bytes;
using vsk::test::ByteSum;
using vsk::test::MakeEntry;
using vsk::test::Scramble;
using vsk::test::ToBytes;
namespace fs = std::filesystem;

constexpr std::int32_t kKey = 0x5EC12E7;  // the key the walk target uses

void Save(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  fs::create_directories(dir);
  std::FILE* out = std::fopen((dir / name).string().c_str(), "wb");
  if (out == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

Bytes SampleData(std::size_t size) {
  Bytes data;
  const Bytes text = ToBytes("The quick brown fox jumps over the lazy dog. 0123456789\n");
  while (data.size() < size) {
    data.insert(data.end(), text.begin(), text.end());
    data.insert(data.end(), data.size() % 97, static_cast<std::uint8_t>(data.size()));
  }
  data.resize(size);
  return data;
}

// Encodes with one of the project's encoders; nothing when it is not built.
std::optional<Bytes> Encode(std::uint8_t method, const Bytes& data) {
  try {
    switch (method) {
      case vsk::kMethodRLE:
        return vsk::EncodeRLE(data);
      case vsk::kMethodLZH1:
        return vsk::EncodeLZH1(data);
      case vsk::kMethodLH5:
        return vsk::EncodeLH5(data);
      default:
        return data;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Bytes that do not compress: a linear congruential generator's high bytes.
Bytes Noise(std::size_t size) {
  Bytes data(size);
  std::uint32_t state = 12345;
  for (std::uint8_t& b : data) {
    state = state * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return data;
}

Bytes Prefix(std::initializer_list<std::uint8_t> head, const Bytes& rest) {
  Bytes out(head);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

Bytes LittleEndian(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds CORPUS_DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  // Every target gets a corpus, also when an encoder is not available.
  for (const char* target :
       {"archive_walk", "decode_lh5", "decode_lzh1", "decode_lzma", "decode_rle",
        "differential_lh5", "differential_lzh1", "differential_lzma", "payload_locator",
        "payload_tools", "roundtrip_lh5", "roundtrip_lzh1", "roundtrip_lzma", "roundtrip_rle",
        "roundtrip_writer"}) {
    Save(root / target, "minimal", Bytes(16, 0));
  }
  const Bytes small = SampleData(3000);
  const Bytes large = SampleData(70000);
  const std::uint8_t methods[] = {vsk::kMethodStored, vsk::kMethodRLE, vsk::kMethodLZH1,
                                  vsk::kMethodLH5};

  // Decoder targets: [config][destsize][key][stored bytes].
  for (const std::uint8_t method : {vsk::kMethodRLE, vsk::kMethodLZH1, vsk::kMethodLH5}) {
    const std::string target = "decode_" + std::string(method == vsk::kMethodRLE    ? "rle"
                                                       : method == vsk::kMethodLZH1 ? "lzh1"
                                                                                    : "lh5");
    for (const Bytes* data : {&small, &large}) {
      const auto packed = Encode(method, *data);
      if (!packed) continue;
      Bytes seed = Prefix({0x00}, LittleEndian(static_cast<std::uint32_t>(data->size())));
      const Bytes key = LittleEndian(kKey);
      seed.insert(seed.end(), key.begin(), key.end());
      seed.insert(seed.end(), packed->begin(), packed->end());
      Save(root / target, std::to_string(data->size()), seed);
      seed[0] = 0x01;  // keyed: the same bytes read scrambled
      Save(root / target, std::to_string(data->size()) + "-keyed", seed);
    }
  }

  // Differential LH5 target: [config][destsize][key][cap0][cap1][cancel][stored
  // bytes], with whole reads, short reads, and reads cancelled by progress.
  if (const auto packed = Encode(vsk::kMethodLH5, large)) {
    const struct {
      const char* name;
      std::uint8_t config, cap0, cap1, cancel;
    } setups[] = {{"whole", 0x00, 0, 0, 0},
                  {"keyed-short-reads", 0x05, 6, 0, 0},
                  {"progress-mixed-reads", 0x0A, 99, 20, 0},
                  {"cancelled", 0x0E, 200, 3, 0x12}};
    for (const auto& setup : setups) {
      Bytes seed = Prefix({setup.config}, LittleEndian(static_cast<std::uint32_t>(large.size())));
      const Bytes key = LittleEndian(kKey);
      seed.insert(seed.end(), key.begin(), key.end());
      seed.insert(seed.end(), {setup.cap0, setup.cap1, setup.cancel});
      seed.insert(seed.end(), packed->begin(), packed->end());
      Save(root / "differential_lh5", setup.name, seed);
    }
  }

  // Differential LZH1 target: [config][destsize][key][read size][cancel pattern]
  // [stored bytes]: plain, in short reads with cancelled refills, and with
  // a small output budget.
  for (const Bytes* data : {&small, &large}) {
    const auto packed = Encode(vsk::kMethodLZH1, *data);
    if (!packed) continue;
    const struct {
      const char* name;
      std::uint8_t config, read_size, pattern;
    } kRuns[] = {{"", 0x00, 0, 0}, {"-cancelled", 0x03, 7, 0x25}, {"-budget", 0x08, 40, 0}};
    for (const auto& run : kRuns) {
      Bytes seed = Prefix({run.config}, LittleEndian(static_cast<std::uint32_t>(data->size())));
      const Bytes key = LittleEndian(kKey);
      seed.insert(seed.end(), key.begin(), key.end());
      seed.push_back(run.read_size);
      seed.push_back(run.pattern);
      seed.insert(seed.end(), packed->begin(), packed->end());
      Save(root / "differential_lzh1", std::to_string(data->size()) + run.name, seed);
    }
  }

  // Walk target: [config][cancel pattern][archive].
  ArchiveBuilder all;
  for (const std::uint8_t method : methods) {
    if (const auto packed = Encode(method, small)) {
      all.Raw(MakeEntry(method, static_cast<std::int32_t>(small.size()), ByteSum(small)),
              "Installer\\Varnskell.exe", *packed);
      all.Raw(MakeEntry(method, static_cast<std::int32_t>(small.size()), ByteSum(small), 2),
              "keyed\\" + std::to_string(method), Scramble(*packed, kKey));
    }
  }
  all.Raw(MakeEntry(vsk::kMethodCustom, 4, 4), "custom", ToBytes("abcd"));
  Save(root / "archive_walk", "all-methods", Prefix({0x13, 0x00}, all.Build()));
  Save(root / "archive_walk", "all-methods-cancel", Prefix({0x17, 0xA5}, all.Build()));
  if (vsk::CanWriteLzmaMembers()) {
    // LZMA members added one by one (a stream each, solid or not), and one
    // stream through two members.
    for (const bool solid : {true, false}) {
      vsk::TMemoryStream archive;
      vsk::ArchiveWriter writer(archive, {.Level = 1, .Lzma = true, .Solid = solid});
      writer.AddMember("a.txt", small);
      writer.AddMember("b.bin", Noise(700));
      writer.Finish();
      Save(root / "archive_walk", solid ? "lzma-member-streams" : "lzma-alone",
           Prefix({0x20, 0x00}, archive.Memory()));
      if (solid) {
        vsk::TMemoryStream stream;
        vsk::ArchiveWriter both(stream, {.Level = 1, .Lzma = true});
        std::vector<vsk::MemberInput> inputs;
        for (const auto* data : {&small, &large}) {
          vsk::MemberInput input;
          input.Name = "m" + std::to_string(data->size());
          input.Size = static_cast<std::int64_t>(data->size());
          input.Open = [data]() -> std::unique_ptr<vsk::TStream> {
            return std::make_unique<vsk::TMemoryStream>(*data);
          };
          inputs.push_back(std::move(input));
        }
        both.AddMembers(inputs);
        both.Finish();
        Save(root / "archive_walk", "lzma-one-stream", Prefix({0x22, 0x00}, stream.Memory()));
      }
    }
  }
  Save(root / "archive_walk", "custom-id",
       Prefix({0x0E, 0x00}, ArchiveBuilder().MethodId("ZIP").Stored("a", small).Build()));

  // LZMA2 targets: [dictionary byte] (decode_lzma: then [input piece][output
  // piece]) and a raw LZMA2 stream. The project has no LZMA encoder, so the
  // streams are an uncompressed chunk pair and one small LZMA chunk (lc=3
  // lp=0 pb=2) that liblzma made once.
  {
    const Bytes lzma_chunk = {0xE0, 0x00, 0x92, 0x00, 0x21, 0x5D, 0x00, 0x26, 0x16, 0x85, 0xBC,
                              0x46, 0xA5, 0x01, 0xAE, 0x4C, 0x98, 0xA5, 0x4B, 0x94, 0x53, 0x69,
                              0xCB, 0xEF, 0xD6, 0xAC, 0xE1, 0xAB, 0x74, 0x14, 0xDF, 0xC8, 0x15,
                              0xE7, 0x55, 0x29, 0xA3, 0x21, 0xF0, 0x00, 0x00};
    Bytes uncompressed = {0x01, 0x00, 0x3F};
    uncompressed.insert(uncompressed.end(), small.begin(), small.begin() + 64);
    uncompressed.insert(uncompressed.end(), {0x02, 0x00, 0x0F});
    uncompressed.insert(uncompressed.end(), small.begin(), small.begin() + 16);
    uncompressed.push_back(0x00);
    using Seed = std::pair<const char*, const Bytes*>;
    for (const auto& [name, stream] :
         {Seed{"lzma-chunk", &lzma_chunk}, Seed{"uncompressed-chunks", &uncompressed}}) {
      Save(root / "decode_lzma", name, Prefix({0x00, 0x00, 0x00}, *stream));
      Save(root / "decode_lzma", std::string(name) + "-pieces",
           Prefix({0x00, 0x03, 0x07}, *stream));
      Save(root / "differential_lzma", name, Prefix({0x00}, *stream));
    }
  }

  // Locator target: markers at and across chunk borders.
  for (const std::size_t at : {std::size_t{100}, std::size_t{16380}, std::size_t{16376}}) {
    Bytes file(20000, 0x90);
    const Bytes marker = ToBytes("VSK_SIZE");
    std::copy(marker.begin(), marker.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    const Bytes offset = LittleEndian(19000);
    std::copy(offset.begin(), offset.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8));
    Save(root / "payload_locator", "marker-at-" + std::to_string(at), file);
  }

  // Round-trip targets: the data itself. Text, runs (of the RLE escape
  // byte too), noise, and enough of them to wrap the encoders' windows.
  const Bytes noise = Noise(5000);
  Bytes runs(2000, 'a');
  runs.insert(runs.end(), 700, 0x94);
  for (const char* target : {"roundtrip_lh5", "roundtrip_lzh1", "roundtrip_rle"}) {
    Save(root / target, "text-3000", small);
    Save(root / target, "text-20000", SampleData(20000));
    Save(root / target, "runs", runs);
    Save(root / target, "noise", noise);
  }

  // Writer target: [config][key][count], then per member [name][size][data]
  // (see fuzz_roundtrip_writer.cpp). Three members, two of one name in two
  // cases, for every method, with and without a key.
  for (std::uint8_t config = 0; config < 8; ++config) {
    Bytes seed = Prefix({config}, LittleEndian(kKey));
    seed.push_back(2);
    const std::pair<std::uint8_t, const Bytes*> members[] = {
        {0x01, &small}, {0x05, &runs}, {0x3A, &noise}};  // "a", "A", "b\"
    for (const auto& [name, data] : members) {
      const auto size = static_cast<std::uint16_t>(std::min<std::size_t>(data->size(), 4000));
      seed.push_back(name);
      seed.push_back(static_cast<std::uint8_t>(size));
      seed.push_back(static_cast<std::uint8_t>(size >> 8));
      seed.insert(seed.end(), data->begin(), data->begin() + size);
    }
    Save(root / "roundtrip_writer", "config-" + std::to_string(config), seed);
    Save(root / "roundtrip_lzma", "config-" + std::to_string(config), seed);
  }

  // Payload tools target: [2-byte image length][launcher image][first archive].
  Bytes image(600, 0xCC);
  const Bytes marker = ToBytes("VSK_SIZEX\0\0\0");
  std::copy(marker.begin(), marker.end(), image.begin() + 200);
  image[209] = image[210] = image[211] = 0;
  const Bytes first = ArchiveBuilder().Stored("Installer\\Varnskell.exe", small).Build();
  Bytes seed = {static_cast<std::uint8_t>(image.size()),
                static_cast<std::uint8_t>(image.size() >> 8)};
  seed.insert(seed.end(), image.begin(), image.end());
  seed.insert(seed.end(), first.begin(), first.end());
  Save(root / "payload_tools", "launcher-and-archive", seed);

  // The same with PE launchers, one of them carrying a certificate table.
  Bytes section(300, 0xC3);
  std::copy(marker.begin(), marker.end(), section.begin() + 100);
  for (const bool with_table : {false, true}) {
    Bytes pe = vsk::test::MinimalPeImage(section);
    if (with_table) {
      const auto table_at = static_cast<std::uint32_t>(pe.size());
      pe.resize(pe.size() + 24, 0x30);
      vsk::test::SetSecurityDirectory(pe, vsk::test::PeKind::kPe32, table_at, 24);
    }
    Bytes pe_seed = {static_cast<std::uint8_t>(pe.size()),
                     static_cast<std::uint8_t>(pe.size() >> 8)};
    pe_seed.insert(pe_seed.end(), pe.begin(), pe.end());
    pe_seed.insert(pe_seed.end(), first.begin(), first.end());
    Save(root / "payload_tools", with_table ? "pe-launcher-signed" : "pe-launcher", pe_seed);
  }
  return 0;
}
