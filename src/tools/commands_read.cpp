// list, extract and test: the reading side of vskarc.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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
#include "vsk/member_names.hpp"
#include "vsk/name_encoding.hpp"

namespace vsk::tools {

namespace {

// The LZMA frame at the front of the member's stored bytes; nullopt for a
// member of another method. The archive's position is left as it was.
// ELzmaFrameInvalid for a damaged frame.
std::optional<LzmaFrame> LzmaFrameOf(TStream& archive, const ArchiveMember& member) {
  if (member.Entry.Method != kMethodCustom) return std::nullopt;
  std::array<std::uint8_t, kLzmaMaxFrameSize> bytes{};
  const auto wanted = static_cast<std::int32_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()), member.Entry.CompressedSize));
  const std::int32_t position = archive.Position();
  archive.SetPosition(member.DataPosition);
  const std::int32_t got = std::clamp(archive.Read(bytes.data(), wanted), 0, wanted);
  archive.SetPosition(position);
  const std::span<const std::uint8_t> head(bytes.data(), static_cast<std::size_t>(got));
  if (!IsLzmaFrame(head)) return std::nullopt;
  return DecodeLzmaFrame(head);
}

// The method column: the table's name, or for an LZMA member its id, with
// "x86" when its branch targets were converted.
std::string MemberMethodName(TStream& archive, const ArchiveMember& member) {
  try {
    const std::optional<LzmaFrame> frame = LzmaFrameOf(archive, member);
    if (!frame) return MethodDisplayName(member.Entry.Method);
    return std::string(kLzmaMethodId) + (frame->X86 ? "x86" : "");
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

// A member's name as UTF-8, for matching what the user typed, for paths
// and for printing: decoded as the archive declares. Bytes that are not
// text of that encoding stay as they are (printing escapes them; an
// extraction into a folder refuses them).
std::string NameAsUtf8(const ArchiveMember& member, const ArchiveInfo& info) {
  return MemberNameToUtf8(member.Name, NameEncodingOf(info.Header)).value_or(member.Name);
}

// Counts the members an extraction of `name` would expand, reading headers only.
int CountMatches(const std::string& archive_path, const std::string& name) {
  TVSInstCompress component;
  TFileStream archive(archive_path, TFileMode::OpenReadExclusive);
  const ArchiveInfo info = ReadArchiveInfo(component, archive);
  int matches = 0;
  WalkMembers(component, archive, info, [&](const ArchiveMember& member) {
    if (MemberMatches(NameAsUtf8(member, info), name)) ++matches;
  });
  return matches;
}

// Expands every member that matches `name`, in archive order, into `dest`.
void ExpandMatches(TVSInstCompress& component, const std::string& archive_path, TStream& dest,
                   const std::string& name) {
  TFileStream archive(archive_path, TFileMode::OpenReadExclusive);
  const ArchiveInfo info = ReadArchiveInfo(component, archive);
  WalkMembers(component, archive, info, [&](const ArchiveMember& m) {
    if (!MemberMatches(NameAsUtf8(m, info), name)) return;
    component.ExpandEntry(dest, archive, m.Entry.CompressedSize, m.Entry.ExpandedSize,
                          m.Entry.Checksum, m.Entry.Method, info.MethodId, m.Entry.KeyFlag);
  });
}

// Writes `output` through a temporary file, with what `expand` writes. After
// a failure the bytes written so far are kept (as for any destination) when
// `output` is new, but they never replace an existing file.
void WriteOutputFile(const std::string& output, OutputLinks links,
                     const std::function<void(TStream&)>& expand) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  const fs::path path = PathFromUtf8(output);
  const bool existed =
      fs::exists(links == OutputLinks::kFollow ? fs::status(path, ignored)
                                               : fs::symlink_status(path, ignored));
  AtomicOutputFile out(output, RandomTemporarySuffix, links);
  try {
    expand(out.Stream());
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

void ExtractToFile(TVSInstCompress& component, const std::string& archive, const std::string& name,
                   const std::string& output) {
  WriteOutputFile(output, OutputLinks::kFollow,
                  [&](TStream& dest) { ExpandMatches(component, archive, dest, name); });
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
                static_cast<std::uint32_t>(e.Checksum), Printable(NameAsUtf8(m, info)).c_str());
    if (static_cast<std::int64_t>(m.DataPosition) + e.CompressedSize > archive_size) {
      std::fprintf(stderr, "vskarc: warning: stored bytes of \"%s\" run past the end of %s\n",
                   Printable(NameAsUtf8(m, info)).c_str(), Printable(label).c_str());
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

namespace {

namespace fs = std::filesystem;

// A member to extract into a folder, and the name its path is made of.
struct PlannedMember {
  ArchiveMember Member;
  std::string PathName;  // UTF-8, separators as stored
};

// "cannot extract "NAME": WHY", the name escaped for printing (a zero byte
// in it would otherwise end the message).
ToolError CannotExtract(const std::string& name, const std::string& why) {
  return ToolError("cannot extract \"" + Printable(name) + "\": " + why);
}

// The members of the archive (or only those matching `wanted`), in archive
// order, reading headers only.
std::vector<PlannedMember> PlanMembers(const std::string& archive_path,
                                       const std::optional<std::string>& wanted) {
  TVSInstCompress component;
  TFileStream archive(archive_path, TFileMode::OpenReadExclusive);
  const ArchiveInfo info = ReadArchiveInfo(component, archive);
  std::vector<PlannedMember> planned;
  WalkMembers(component, archive, info, [&](const ArchiveMember& m) {
    const NameEncoding encoding = NameEncodingOf(info.Header);
    const std::optional<std::string> path_name = MemberNameToUtf8(m.Name, encoding);
    if (wanted && !MemberMatches(path_name.value_or(m.Name), *wanted)) return;
    if (!path_name) {
      throw CannotExtract(m.Name, encoding == NameEncoding::kUtf8
                                      ? "the name is not UTF-8 text, as the archive says it is"
                                      : "the name has bytes the system code page does not define");
    }
    planned.push_back({m, *path_name});
  });
  return planned;
}

// Every name on its own and against the ones before it, before anything is
// written: one bad name refuses the whole extraction.
void CheckMemberNames(const std::vector<PlannedMember>& planned) {
  MemberNameSet names;
  for (const PlannedMember& p : planned) {
    const auto refusal = names.Add(p.PathName);
    if (!refusal) continue;
    std::string why = "the name " + std::string(DescribeMemberNameProblem(refusal->Problem));
    if (!refusal->Earlier.empty()) why += " (\"" + Printable(refusal->Earlier) + "\")";
    throw CannotExtract(p.PathName, why + "; nothing was extracted");
  }
}

// The parts of a checked member name, "\\" and "/" both separating them.
std::vector<std::string> NameParts(const std::string& name) {
  std::vector<std::string> parts(1);
  for (const char c : name) {
    if (c == '\\' || c == '/') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// Folders keep the spelling of the member that made them first, as a
// case-insensitive file system keeps it, so that every system extracts the
// same tree: "a\B\x" after "A\b\y" goes into "A\b". For checked names.
void SpellFoldersAsFirstMade(std::vector<PlannedMember>& planned) {
  std::map<std::string, std::string, std::less<>> spelled;  // by folded folder path
  for (PlannedMember& p : planned) {
    const std::vector<std::string> parts = NameParts(p.PathName);
    std::string path;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      if (i > 0) path += '\\';
      path += parts[i];
      path = spelled.try_emplace(FoldMemberName(path), path).first->second;
    }
    p.PathName = path.empty() ? parts.back() : path + '\\' + parts.back();
  }
}

fs::path MemberPath(const fs::path& folder, const std::string& name) {
  fs::path path = folder;
  for (const std::string& part : NameParts(name))
    path /= PathFromUtf8(part);
  return path;
}

// Why nothing may be written at `path` for a member, or nothing: a link is
// never written through, and only a missing or regular file is replaced.
std::optional<std::string> TargetProblem(const fs::path& path, const std::string& archive_path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (!fs::exists(status)) return std::nullopt;
  const std::string shown = Printable(Utf8FromPath(path));
  if (fs::is_symlink(status)) return shown + " is a symbolic link, which is not written through";
  if (!fs::is_regular_file(status)) return shown + " exists and is no regular file";
  if (SameFile(Utf8FromPath(path), archive_path)) return shown + " is the archive itself";
  return std::nullopt;
}

// Why a folder cannot be made or entered at `path`, or nothing.
std::optional<std::string> FolderProblem(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (!fs::exists(status) || fs::is_directory(status)) return std::nullopt;
  const std::string shown = Printable(Utf8FromPath(path));
  if (fs::is_symlink(status)) return shown + " is a symbolic link, which is not followed";
  return shown + " exists and is no folder";
}

// What is already in `folder` in the way of a member: a link on its path, a
// file where it needs a folder, or something that is not a regular file (or
// is the archive) where its file goes. Checked for every member before
// anything is written.
void CheckTargets(const fs::path& folder, const std::vector<PlannedMember>& planned,
                  const std::string& archive_path) {
  for (const PlannedMember& p : planned) {
    const std::vector<std::string> parts = NameParts(p.PathName);
    fs::path path = folder;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      path /= PathFromUtf8(parts[i]);
      if (const auto problem = FolderProblem(path)) throw CannotExtract(p.PathName, *problem);
    }
    if (const auto problem = TargetProblem(MemberPath(folder, p.PathName), archive_path)) {
      throw CannotExtract(p.PathName, *problem);
    }
  }
}

// Makes the folders of `name` below `folder` one by one, each a real
// folder, so that none of them leads elsewhere through a link made since the
// check.
void MakeMemberFolders(const fs::path& folder, const std::string& name) {
  const std::vector<std::string> parts = NameParts(name);
  fs::path path = folder;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    path /= PathFromUtf8(parts[i]);
    std::error_code error;
    fs::create_directory(path, error);
    if (const auto problem = FolderProblem(path)) throw CannotExtract(name, *problem);
    if (error)
      throw CannotExtract(name, "cannot create the folder " + Printable(Utf8FromPath(path)));
  }
}

void MakeFolder(const std::string& folder) {
  std::error_code error;
  fs::create_directories(PathFromUtf8(folder), error);
  if (error || !fs::is_directory(PathFromUtf8(folder), error)) {
    throw ToolError("cannot create the folder " + folder);
  }
}

// Extracts the planned members into `folder`, in archive order, each into a
// file of its own.
void ExtractPlanned(TVSInstCompress& component, const std::string& archive_path,
                    const std::string& folder, const std::vector<PlannedMember>& planned,
                    ProgressBar& bar) {
  TFileStream archive(archive_path, TFileMode::OpenReadExclusive);
  const ArchiveInfo info = ReadArchiveInfo(component, archive);
  for (const PlannedMember& p : planned) {
    const ArchiveMember& m = p.Member;
    MakeMemberFolders(PathFromUtf8(folder), p.PathName);
    bar.Start(p.PathName);
    try {
      WriteOutputFile(Utf8FromPath(MemberPath(PathFromUtf8(folder), p.PathName)),
                      OutputLinks::kReplaceEntry, [&](TStream& dest) {
                        archive.SetPosition(m.DataPosition);
                        component.ExpandEntry(dest, archive, m.Entry.CompressedSize,
                                              m.Entry.ExpandedSize, m.Entry.Checksum,
                                              m.Entry.Method, info.MethodId, m.Entry.KeyFlag);
                      });
    } catch (...) {
      bar.Finish();
      std::fflush(stdout);
      std::fprintf(stderr,
                   "vskarc: extracting \"%s\" failed; the members before it are extracted\n",
                   Printable(p.PathName).c_str());
      throw;
    }
    bar.Finish();
  }
}

// extract ARCHIVE [MEMBER] -C DIR: each member into a file of its own below
// DIR. Names and what is in the way are checked for every member first;
// only then is anything written.
int ExtractIntoFolder(const ParsedArgs& args) {
  if (args.positional.empty() || args.positional.size() > 2) {
    throw UsageError("wrong number of arguments");
  }
  if (args.Has("output")) throw UsageError("-C and -o cannot be combined");
  const std::string& path = args.positional[0];
  const std::string folder = *args.Value("directory");
  std::optional<std::string> wanted;
  if (args.positional.size() == 2) wanted = args.positional[1];
  TVSInstCompress component;
  component.Key = KeyOption(args);
  AttachLzmaMembers(component);
  std::vector<PlannedMember> planned = PlanMembers(path, wanted);
  if (wanted && planned.empty()) {
    throw ToolError("no member \"" + args.positional[1] + "\" in " + path);
  }
  CheckMemberNames(planned);
  SpellFoldersAsFirstMade(planned);
  CheckTargets(PathFromUtf8(folder), planned, path);
  MakeFolder(folder);
  ProgressBar bar(stderr, WantProgress(args));
  AttachProgress(component, bar);
  ExtractPlanned(component, path, folder, planned, bar);
  return 0;
}

}  // namespace

int RunExtract(const ParsedArgs& args) {
  if (args.Has("directory")) return ExtractIntoFolder(args);
  const std::string& path = Positional(args, 2, 0);
  const std::string& given = Positional(args, 2, 1);
  // Members are matched by their names decoded to UTF-8, as `given` is.
  const std::string& name = given;
  TVSInstCompress component;
  component.Key = KeyOption(args);
  AttachLzmaMembers(component);
  // Refuse before touching the destination, so a typo leaves no empty file.
  if (CountMatches(path, name) == 0) {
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

namespace {

// More threads than this find no more independent streams to test.
constexpr std::size_t kMaxTestThreads = 8;

// What testing one member came to: nothing (it passed) or its failure.
struct MemberOutcome {
  std::optional<Exception> failure;
};

// Tests `member` of an archive already open, into nothing.
MemberOutcome TestMember(TVSInstCompress& component, TStream& archive, const ArchiveInfo& info,
                         const ArchiveMember& m) {
  TNullStream sink;
  archive.SetPosition(m.DataPosition);
  try {
    component.ExpandEntry(sink, archive, m.Entry.CompressedSize, m.Entry.ExpandedSize,
                          m.Entry.Checksum, m.Entry.Method, info.MethodId, m.Entry.KeyFlag);
    return {};
  } catch (const Exception& failure) {
    return {failure};
  }
}

// True when the member continues the LZMA stream of the member before it,
// and so must be decoded after it.
bool ContinuesStream(TStream& archive, const ArchiveMember& m) {
  try {
    const std::optional<LzmaFrame> frame = LzmaFrameOf(archive, m);
    return frame && frame->Continues;
  } catch (const Exception&) {
    return false;  // its test reports the damage
  }
}

// Runs of members that decode independently of each other: an LZMA member
// that continues a stream joins the run of the member before it.
std::vector<std::vector<std::size_t>> IndependentRuns(TStream& archive,
                                                      const std::vector<ArchiveMember>& members) {
  std::vector<std::vector<std::size_t>> runs;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (runs.empty() || !ContinuesStream(archive, members[i])) runs.emplace_back();
    runs.back().push_back(i);
  }
  return runs;
}

// Tests the archive's members, the independent runs side by side on up to
// `threads` threads, each with a component and an open archive of its own;
// `report` gets every outcome in archive order, as soon as it is known.
void TestInParallel(const std::string& path, std::int32_t key, const ArchiveInfo& info,
                    const std::vector<ArchiveMember>& members,
                    std::vector<std::vector<std::size_t>> runs, unsigned threads,
                    const std::function<void(std::size_t, const MemberOutcome&)>& report) {
  // The largest runs first, so that no thread is left with a long one at the end.
  const auto stored = [&](const std::vector<std::size_t>& run) {
    std::int64_t bytes = 0;
    for (const std::size_t i : run)
      bytes += members[i].Entry.CompressedSize;
    return bytes;
  };
  std::stable_sort(runs.begin(), runs.end(),
                   [&](const auto& a, const auto& b) { return stored(a) > stored(b); });
  std::vector<std::optional<MemberOutcome>> outcomes(members.size());
  std::mutex mutex;
  std::condition_variable ready;
  std::size_t next_run = 0;
  const auto work = [&] {
    TVSInstCompress component;
    component.Key = key;
    AttachLzmaMembers(component);
    TFileStream archive(path, TFileMode::OpenReadExclusive);
    for (;;) {
      std::unique_lock lock(mutex);
      if (next_run == runs.size()) return;
      const std::vector<std::size_t>& run = runs[next_run++];
      lock.unlock();
      for (const std::size_t i : run) {
        MemberOutcome outcome = TestMember(component, archive, info, members[i]);
        lock.lock();
        outcomes[i] = std::move(outcome);
        lock.unlock();
        ready.notify_all();
      }
    }
  };
  std::vector<std::jthread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back(work);
  for (std::size_t i = 0; i < members.size(); ++i) {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return outcomes[i].has_value(); });
    const MemberOutcome outcome = *outcomes[i];
    lock.unlock();
    report(i, outcome);
  }
}

}  // namespace

int RunTest(const ParsedArgs& args) {
  const std::string& path = Positional(args, 1, 0);
  TVSInstCompress component;
  component.Key = KeyOption(args);
  AttachLzmaMembers(component);
  ProgressBar bar(stderr, WantProgress(args));
  TFileStream archive(path, TFileMode::OpenReadExclusive);
  const ArchiveInfo info = ReadArchiveInfo(component, archive);
  const std::int32_t first_member = archive.Position();
  int members = 0;
  int failed = 0;
  std::optional<Exception> first_failure;
  const auto report = [&](const ArchiveMember& m, const MemberOutcome& outcome) {
    ++members;
    const std::string shown = Printable(NameAsUtf8(m, info));
    if (!outcome.failure) {
      std::printf("OK      %s\n", shown.c_str());
    } else {
      ++failed;
      if (!first_failure) first_failure = outcome.failure;
      std::printf("FAILED  %s: %s: %s\n", shown.c_str(), outcome.failure->ClassName().c_str(),
                  Printable(outcome.failure->Message()).c_str());
    }
    std::fflush(stdout);
  };

  // Solid LZMA streams and the members outside them decode independently:
  // with more than one, they are tested side by side. A walk that fails
  // part-way is left to the plain walk below, which reports the members
  // before the failure first.
  std::vector<ArchiveMember> listed;
  std::vector<std::vector<std::size_t>> runs;
  try {
    WalkMembers(component, archive, info, [&](const ArchiveMember& m) { listed.push_back(m); });
    runs = IndependentRuns(archive, listed);
  } catch (const Exception&) {
    runs.clear();
  }
  const auto threads = static_cast<unsigned>(std::min<std::size_t>(
      {std::max(std::thread::hardware_concurrency(), 1u), runs.size(), kMaxTestThreads}));
  if (threads > 1) {
    TestInParallel(path, component.Key, info, listed, std::move(runs), threads,
                   [&](std::size_t i, const MemberOutcome& outcome) {
                     bar.Start(NameAsUtf8(listed[i], info));
                     bar.Finish();
                     report(listed[i], outcome);
                   });
  } else {
    AttachProgress(component, bar);
    archive.SetPosition(first_member);
    WalkMembers(component, archive, info, [&](const ArchiveMember& m) {
      bar.Start(NameAsUtf8(m, info));
      const MemberOutcome outcome = TestMember(component, archive, info, m);
      bar.Finish();
      report(m, outcome);
    });
  }
  std::printf("%d member%s tested, %d failed\n", members, members == 1 ? "" : "s", failed);
  if (first_failure) throw *first_failure;
  return 0;
}

}  // namespace vsk::tools
