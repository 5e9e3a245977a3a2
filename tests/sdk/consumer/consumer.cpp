// Writes an archive with vsk::writer and reads it back through the public
// engine API: ExpandMember (with and without a progress handler), member
// names matched without case, and a failure reported by class and message.
// Prints what went wrong and exits 1 on the first difference.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <vsk/archive_writer.hpp>
#include <vsk/vsk.hpp>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Member {
  std::string name;
  Bytes data;
  bool compresses;  // stored members are copied without progress events
};

// Text that LH5 compresses well and bytes that it cannot shrink, so both the
// compressed and the stored path are read back.
std::vector<Member> SampleMembers() {
  Bytes text;
  for (int line = 0; line < 500; ++line) {
    const std::string row = "key" + std::to_string(line % 37) + " = value\r\n";
    text.insert(text.end(), row.begin(), row.end());
  }
  Bytes noise(5000);
  std::uint32_t state = 12345;
  for (auto& byte : noise) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return {{"Docs\\Settings.ini", text, true}, {"noise.bin", noise, false}};
}

bool Fail(const std::string& what) {
  std::fprintf(stderr, "sdk consumer: %s\n", what.c_str());
  return false;
}

void WriteArchive(const std::string& path, const std::vector<Member>& members) {
  vsk::TFileStream file(path, vsk::TFileMode::Create);
  vsk::ArchiveWriterOptions options;
  options.Method = vsk::kMethodLH5;
  vsk::ArchiveWriter writer(file, options);
  for (const auto& member : members)
    writer.AddMember(member.name, member.data);
  writer.Finish();
}

// The name is asked for in upper case: members match without ASCII case.
bool ExpandsBack(const std::string& path, const Member& member) {
  std::string asked = member.name;
  for (char& c : asked)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  vsk::TMemoryStream plain;
  vsk::ExpandMember(path, plain, asked, nullptr);
  std::int32_t last_percent = -1;
  vsk::TMemoryStream watched;
  vsk::ExpandMember(path, watched, asked, [&](std::int32_t& percent) { last_percent = percent; });
  if (plain.Memory() != member.data) return Fail(member.name + " expands to other bytes");
  if (watched.Memory() != member.data)
    return Fail(member.name + " expands to other bytes with a progress handler");
  if (member.compresses && last_percent < 0)
    return Fail(member.name + ": the progress handler was never called");
  return true;
}

bool ReportsMissingArchive(const std::string& path) {
  vsk::TMemoryStream dest;
  try {
    vsk::ExpandMember(path, dest, "anything", nullptr);
  } catch (const vsk::Exception& failure) {
    if (failure.ClassName() != "EFOpenError" || failure.Message() != "Cannot open file " + path)
      return Fail("unexpected failure " + failure.ClassName() + ": " + failure.Message());
    return true;
  }
  return Fail("a missing archive expanded without a failure");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sdk_consumer WORK_DIR\n");
    return 2;
  }
  const std::string archive = std::string(argv[1]) + "/consumer.vsk";
  try {
    const auto members = SampleMembers();
    WriteArchive(archive, members);
    for (const auto& member : members)
      if (!ExpandsBack(archive, member)) return 1;
    if (!ReportsMissingArchive(archive + ".missing")) return 1;
  } catch (const vsk::Exception& failure) {
    Fail(failure.ClassName() + ": " + failure.Message());
    return 1;
  }
  std::printf("sdk consumer: OK\n");
  return 0;
}
