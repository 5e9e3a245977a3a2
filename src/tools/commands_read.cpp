// list, extract and test: the reading side of vskarc.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "atomic_output.hpp"
#include "commands.hpp"
#include "progress_bar.hpp"
#include "tool_streams.hpp"
#include "utf8_path.hpp"
#include "vsk/archive_walk.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/file_stream.hpp"
#include "vsk/inst_compress.hpp"
#include "vsk/lzma_members.hpp"

namespace vsk::tools {

namespace {

// The method column: the table's name, or for an LZMA member its id, with
// "x86" when its branch targets were converted.
std::string MemberMethodName(TStream& archive, const ArchiveMember& member) {
  if (member.Entry.Method != kMethodCustom) return MethodDisplayName(member.Entry.Method);
  std::array<std::uint8_t, kLzmaMaxFrameSize> bytes{};
  const auto wanted = static_cast<std::int32_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()), member.Entry.CompressedSize));
  const std::int32_t position = archive.Position();
  archive.SetPosition(member.DataPosition);
  const std::int32_t got = std::clamp(archive.Read(bytes.data(), wanted), 0, wanted);
  archive.SetPosition(position);
  const std::span<const std::uint8_t> head(bytes.data(), static_cast<std::size_t>(got));
  if (!IsLzmaFrame(head)) return MethodDisplayName(member.Entry.Method);
  try {
    return std::string(kLzmaMethodId) + (DecodeLzmaFrame(head).X86 ? "x86" : "");
  } catch (const Exception&) {
    return std::string(kLzmaMethodId) + "?";
  }
}

void AttachProgress(TVSInstCompress& component, ProgressBar& bar) {
  if (!bar.Enabled()) return;
  component.OnShowProgress = [&bar](std::int32_t& percentage) { bar.Update(percentage); };
}

std::string WithBackslashes(std::string name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// ASCII letters match without regard to case, as installers match them,
// and "/" matches "\": a name typed with "/" finds the member stored with
// "\", and a member another tool stored with "/" is found either way.
bool MemberMatches(const std::string& stored, const std::string& wanted) {
  return SameMemberName(WithBackslashes(stored), WithBackslashes(wanted));
}

// Counts the members an extraction of `name` would expand, reading headers only.
int CountMatches(const std::string& archive_path, const std::string& name) {
  TVSInstCompress component;
  TFileStream archive(archive_path, TFileMode::OpenReadExclusive);
  const ArchiveInfo info = ReadArchiveInfo(component, archive);
  int matches = 0;
  WalkMembers(component, archive, info, [&](const ArchiveMember& member) {
    if (MemberMatches(member.Name, name)) ++matches;
  });
  return matches;
}

// Expands every member that matches `name`, in archive order, into `dest`.
void ExpandMatches(TVSInstCompress& component, const std::string& archive_path, TStream& dest,
                   const std::string& name) {
  TFileStream archive(archive_path, TFileMode::OpenReadExclusive);
  const ArchiveInfo info = ReadArchiveInfo(component, archive);
  WalkMembers(component, archive, info, [&](const ArchiveMember& m) {
    if (!MemberMatches(m.Name, name)) return;
    component.ExpandEntry(dest, archive, m.Entry.CompressedSize, m.Entry.ExpandedSize,
                          m.Entry.Checksum, m.Entry.Method, info.MethodId, m.Entry.KeyFlag);
  });
}

// Expands into `output` through a temporary file. After a failure the bytes
// written so far are kept (as for any destination) when `output` is new, but
// they never replace an existing file.
void ExtractToFile(TVSInstCompress& component, const std::string& archive, const std::string& name,
                   const std::string& output) {
  std::error_code ignored;
  const bool existed = std::filesystem::exists(PathFromUtf8(output), ignored);
  AtomicOutputFile out(output);
  try {
    ExpandMatches(component, archive, out.Stream(), name);
  } catch (...) {
    if (!existed) {
      try {
        out.Commit();
      } catch (const ToolError&) {
        // The expansion's failure is the one to report.
      }
    }
    throw;
  }
  out.Commit();
}

}  // namespace

void PrintArchiveListing(TStream& archive, const std::string& label) {
  TVSInstCompress component;
  const std::int32_t archive_size = archive.Size();
  const ArchiveInfo info = ReadArchiveInfo(component, archive);
  if (archive_size < kArchiveHeaderSize) {
    std::printf("Archive %s: %" PRId32 " bytes, shorter than an archive header: no members\n",
                Printable(label).c_str(), archive_size);
    return;
  }
  std::printf("Archive %s: method id \"%s\", total size %" PRId32 "\n", Printable(label).c_str(),
              Printable(info.MethodId).c_str(), info.Header.TotalSize);
  std::printf("%-6s %11s %11s %4s %-8s  %s\n", "Method", "Stored", "Expanded", "Key", "Checksum",
              "Name");
  std::int64_t stored = 0;
  std::int64_t expanded = 0;
  std::int64_t end_of_members = archive.Position();
  int members = 0;
  WalkMembers(component, archive, info, [&](const ArchiveMember& m) {
    const EntryHeader& e = m.Entry;
    std::printf("%-6s %11" PRId32 " %11" PRId32 " %4" PRId32 " %08" PRIX32 "  %s\n",
                MemberMethodName(archive, m).c_str(), e.CompressedSize, e.ExpandedSize, e.KeyFlag,
                static_cast<std::uint32_t>(e.Checksum), Printable(m.Name).c_str());
    if (static_cast<std::int64_t>(m.DataPosition) + e.CompressedSize > archive_size) {
      std::fprintf(stderr, "vskarc: warning: stored bytes of \"%s\" run past the end of %s\n",
                   Printable(m.Name).c_str(), Printable(label).c_str());
    }
    stored += e.CompressedSize;
    expanded += e.ExpandedSize;
    end_of_members = static_cast<std::int64_t>(m.DataPosition) + e.CompressedSize;
    ++members;
  });
  std::printf("%d member%s, %" PRId64 " bytes stored, %" PRId64 " bytes expanded\n", members,
              members == 1 ? "" : "s", stored, expanded);
  if (end_of_members < archive_size) {
    // The walk ended early: TotalSize was reached or a header was damaged.
    std::fprintf(stderr,
                 "vskarc: warning: %" PRId64
                 " bytes after the last member are not reached by the member walk\n",
                 archive_size - end_of_members);
  }
}

int RunList(const ParsedArgs& args) {
  const std::string& path = Positional(args, 1, 0);
  TFileStream archive(path, TFileMode::OpenReadExclusive);
  PrintArchiveListing(archive, path);
  return 0;
}

int RunExtract(const ParsedArgs& args) {
  const std::string& path = Positional(args, 2, 0);
  const std::string& given = Positional(args, 2, 1);
  // Archives store names in the system code page; a name it cannot hold
  // names no member.
  const std::optional<std::string> stored_name = ArchiveNameFromUtf8(given);
  const std::string name = stored_name.value_or(std::string());
  TVSInstCompress component;
  component.Key = KeyOption(args);
  AttachLzmaMembers(component);
  // Refuse before touching the destination, so a typo leaves no empty file.
  if (!stored_name || CountMatches(path, name) == 0) {
    throw ToolError("no member \"" + given + "\" in " + path);
  }
  const auto output = args.Value("output");
  if (output && *output != "-") RefuseOutputOverInput(*output, path, "the archive");
  ProgressBar bar(stderr, WantProgress(args));
  AttachProgress(component, bar);
  bar.Start(name);
  if (output && *output != "-") {
    ExtractToFile(component, path, name, *output);
  } else {
    TStdioStream dest(stdout);
    ExpandMatches(component, path, dest, name);
  }
  bar.Finish();
  std::fflush(stdout);
  return 0;
}

int RunTest(const ParsedArgs& args) {
  const std::string& path = Positional(args, 1, 0);
  TVSInstCompress component;
  component.Key = KeyOption(args);
  AttachLzmaMembers(component);
  ProgressBar bar(stderr, WantProgress(args));
  AttachProgress(component, bar);
  TFileStream archive(path, TFileMode::OpenReadExclusive);
  const ArchiveInfo info = ReadArchiveInfo(component, archive);
  int members = 0;
  int failed = 0;
  std::optional<Exception> first_failure;
  WalkMembers(component, archive, info, [&](const ArchiveMember& m) {
    ++members;
    const std::string shown = Printable(m.Name);
    bar.Start(m.Name);
    TNullStream sink;
    try {
      component.ExpandEntry(sink, archive, m.Entry.CompressedSize, m.Entry.ExpandedSize,
                            m.Entry.Checksum, m.Entry.Method, info.MethodId, m.Entry.KeyFlag);
      bar.Finish();
      std::printf("OK      %s\n", shown.c_str());
    } catch (const Exception& failure) {
      bar.Finish();
      ++failed;
      if (!first_failure) first_failure = failure;
      std::printf("FAILED  %s: %s: %s\n", shown.c_str(), failure.ClassName().c_str(),
                  Printable(failure.Message()).c_str());
    }
    std::fflush(stdout);
  });
  std::printf("%d member%s tested, %d failed\n", members, members == 1 ? "" : "s", failed);
  if (first_failure) throw *first_failure;
  return 0;
}

}  // namespace vsk::tools
