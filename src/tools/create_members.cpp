#include "create_members.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "atomic_output.hpp"
#include "commands.hpp"
#include "utf8_path.hpp"
#include "vsk/archive_writer.hpp"
#include "vsk/file_stream.hpp"
#include "vsk/name_encoding.hpp"

namespace vsk::tools {

namespace {

namespace fs = std::filesystem;

constexpr char kNameSeparator = '\\';

std::string Shortened(const std::string& name) {
  constexpr std::size_t kShown = 60;
  return name.size() <= kShown ? name : name.substr(0, kShown) + "...";
}

// Both are separators to the installers that extract the names (Windows).
constexpr bool IsSeparator(char c) {
  return c == '/' || c == kNameSeparator;
}

constexpr bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr bool StartsWithDrive(std::string_view text) {
  return text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':';
}

// Turns paths into member names that stay inside the folder an installer
// extracts them to; notes on standard error what it drops, once per kind.
class MemberNamer {
 public:
  // `text` (a FILE argument, or a name found below one) as a member name:
  // its components joined by "\", without a leading root ("/", "\") or
  // drive ("C:", also where dropped "." components leave one in front) and
  // without "." or empty components. Raises ToolError for a ".." component.
  std::string NameOf(const std::string& text) {
    std::string_view rest = text;
    const std::size_t root = rest.find_first_not_of("/\\");
    if (root != 0 && !rest.empty()) {
      Note(kRoot, "removing leading '" + std::string(rest.substr(0, root)) + "' from member names");
    }
    std::string name;
    while (!rest.empty()) {
      std::size_t end = 0;
      while (end < rest.size() && !IsSeparator(rest[end]))
        ++end;
      AppendComponent(name, rest.substr(0, end), text);
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return name;
  }

 private:
  enum Dropped { kRoot, kDrive, kDot, kKinds };

  void AppendComponent(std::string& name, std::string_view component, const std::string& text) {
    while (name.empty() && StartsWithDrive(component)) {
      Note(kDrive,
           "removing leading '" + std::string(component.substr(0, 2)) + "' from member names");
      component.remove_prefix(2);
    }
    if (component.empty()) return;  // "a//b" is "a/b"
    if (component == ".") {
      Note(kDot, "removing '.' components from member names");
      return;
    }
    if (component == "..") {
      throw ToolError("member name " + Shortened(text) +
                      " holds a '..' component: it would lead out of the folder it is "
                      "extracted to");
    }
    if (!name.empty()) name += kNameSeparator;
    name += component;
  }

  void Note(Dropped kind, const std::string& text) {
    if (noted_[kind]) return;
    noted_[kind] = true;
    std::fprintf(stderr, "vskarc: %s\n", Printable(text).c_str());
  }

  std::array<bool, kKinds> noted_{};
};

class MemberPlanner {
 public:
  explicit MemberPlanner(const std::string& archive) : archive_name_(archive) {}

  // A FILE argument that is the archive itself is a mistake (such as a
  // swapped pair of arguments): writing the archive would destroy it.
  void AddArgument(const std::string& file, const fs::path& path) {
    if (IsTheArchive(path)) {
      throw ToolError("the archive " + archive_name_ + " is one of the files to pack (" + file +
                      ")");
    }
    Add(namer_.NameOf(file), path, file);
  }

  std::vector<PlannedMember> Take() { return std::move(members_); }

 private:
  // The name as the archive stores it: UTF-8, which the archive declares,
  // from every host alike; checked against the format's limit. A file name
  // that is not UTF-8 (bytes a Linux file system allows) cannot be stored.
  static std::string ArchiveName(const std::string& name) {
    const auto stored = MemberNameFromUtf8(name, NameEncoding::kUtf8);
    if (!stored) {
      throw ToolError("member name " + Shortened(name) + " is not UTF-8 text: rename the file");
    }
    CheckName(*stored);
    return *stored;
  }

  static void CheckName(const std::string& name) {
    if (static_cast<std::int64_t>(name.size()) > kMaxMemberNameLength) {
      throw ToolError("member name longer than " + std::to_string(kMaxMemberNameLength) +
                      " bytes: " + Shortened(name));
    }
  }

  // The archive being replaced would otherwise be packed into its successor;
  // found while walking a directory, it is left out with a warning.
  bool IsTheArchive(const fs::path& path) const {
    return SameFile(Utf8FromPath(path), archive_name_);
  }

  void AddFile(const std::string& name, const fs::path& path) {
    if (IsTheArchive(path)) {
      std::fprintf(stderr, "vskarc: warning: %s is the archive itself; not packed\n",
                   Printable(name).c_str());
      return;
    }
    std::error_code error;
    const auto size = static_cast<std::int64_t>(fs::file_size(path, error));
    if (error) throw ToolError("cannot read " + Utf8FromPath(path) + ": " + error.message());
    total_size_ += size;
    if (total_size_ > kMaxArchiveBytes) {
      throw ToolError("the files add up to more than " + std::to_string(kMaxArchiveBytes) +
                      " bytes, the most one archive can hold");
    }
    // Unreadable files fail now, before any compression work.
    TFileStream probe(Utf8FromPath(path), TFileMode::OpenReadShared);
    // A file found in a folder may bring what its argument did not: on
    // POSIX, "\" is a plain character of file names ("..\x").
    const std::string member_name = namer_.NameOf(name);
    if (member_name.empty()) throw ToolError("no member name is left of " + Utf8FromPath(path));
    members_.push_back({ArchiveName(member_name), Utf8FromPath(path), size});
  }

  void AddDirectory(const std::string& name, const fs::path& path) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
      entries.push_back(*it);
    if (error) {
      throw ToolError("cannot read directory " + Utf8FromPath(path) + ": " + error.message());
    }
    // Byte order of the names, the same on every system and every run.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return Utf8FromPath(a.path().filename()) < Utf8FromPath(b.path().filename());
    });
    const std::string prefix = name.empty() ? name : name + kNameSeparator;
    for (const auto& entry : entries) {
      const std::string child = prefix + Utf8FromPath(entry.path().filename());
      if (entry.is_symlink() && entry.is_directory()) {
        // As tar does: a linked directory could lead back into the walk.
        std::fprintf(stderr, "vskarc: warning: not following the directory link %s\n",
                     Printable(child).c_str());
        continue;
      }
      Add(child, entry.path(), Utf8FromPath(entry.path()));
    }
  }

  // `shown` names the file in messages: the argument as given, or the path
  // found in a directory.
  void Add(const std::string& name, const fs::path& path, const std::string& shown) {
    // Before touching the disk: such a path may be too long to open at all.
    CheckName(name);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) throw ToolError("cannot read " + shown + ": " + error.message());
    if (fs::is_directory(status)) {
      AddDirectory(name, path);
    } else if (fs::is_regular_file(status)) {
      AddFile(name, path);
    } else {
      throw ToolError("not a regular file or directory: " + shown);
    }
  }

  MemberNamer namer_;
  std::string archive_name_;
  std::vector<PlannedMember> members_;
  std::int64_t total_size_ = 0;
};

}  // namespace

std::vector<PlannedMember> PlanMembers(std::span<const std::string> files,
                                       const std::optional<std::string>& base_dir,
                                       const std::string& archive_path) {
  MemberPlanner planner(archive_path);
  for (const std::string& file : files) {
    planner.AddArgument(
        file, base_dir ? PathFromUtf8(*base_dir) / PathFromUtf8(file) : PathFromUtf8(file));
  }
  return planner.Take();
}

}  // namespace vsk::tools
