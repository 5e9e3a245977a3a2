#include "atomic_output.hpp"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "io/win32/file_identity.hpp"
#include "vsk/unicode.hpp"
#else
#include <sys/stat.h>
#endif

#include "commands.hpp"
#include "utf8_path.hpp"
#include "vsk/exceptions.hpp"

namespace vsk::tools {

namespace {

namespace fs = std::filesystem;

// Names are 64 random bits: a collision means a file was planted or left
// behind, and a few fresh names are plenty; past them something is wrong.
constexpr int kTemporaryNameTries = 16;

// Something that exists and is neither a regular file nor a link to one.
bool IsSpecialFile(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);  // follows links
  return !error && fs::exists(status) && !fs::is_regular_file(status);
}

// Whether anything, a dangling symbolic link included, exists under `path`.
bool NameIsTaken(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(PathFromUtf8(path), error));
}

// The file a symbolic link finally names, so that the link survives the
// rename; any other path as it is.
std::string ResolvedTarget(const std::string& target) {
  const fs::path path = PathFromUtf8(target);
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(path, error))) return target;
  const fs::path resolved = fs::canonical(path, error);
  return error ? target : Utf8FromPath(resolved);
}

#ifndef _WIN32
// The permission bits (rwx for owner, group, others) of the regular file
// the output replaces. Set-user-ID, set-group-ID and sticky bits are not
// carried over: they were granted to the old contents.
std::optional<mode_t> ReplacedPermissions(const std::string& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return info.st_mode & 0777;
}

void ApplyPermissions(const TFileStream& file, mode_t permissions) {
  const int fd = static_cast<int>(file.Handle());
  struct stat info {};
  // Only when they differ: some file systems refuse any change at all.
  if (::fstat(fd, &info) == 0 && (info.st_mode & 0777) == permissions) return;
  if (::fchmod(fd, permissions) != 0) {
    throw ToolError("cannot give " + file.FileName() + " the permissions of the file it replaces");
  }
}
#endif

}  // namespace

#ifdef _WIN32
namespace {

// Which file `path` leads to (volume and file index: the same through every
// hard link and symbolic link).
std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
  const auto wide = Utf8ToWide(path);
  if (!wide) return std::nullopt;
  // No access asked for, every sharing allowed: this open disturbs no one.
  const HANDLE file =
      CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto identity = IdentityOf(file);
  CloseHandle(file);
  return identity;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  const auto first = IdentityOfPath(a);
  return first && first == IdentityOfPath(b);
}
#else
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(PathFromUtf8(a), PathFromUtf8(b), error) && !error;
}
#endif

void RefuseOutputOverInput(const std::string& output, const std::string& input,
                           std::string_view role) {
  if (SameFile(output, input)) {
    throw ToolError("the output file " + output + " is " + std::string(role) + " itself");
  }
}

std::string RandomTemporarySuffix() {
  std::random_device source;
  const std::uint64_t bits = std::uint64_t{source()} << 32 | source();
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, bits);
  return text;
}

AtomicOutputFile::AtomicOutputFile(std::string target, const TemporarySuffixSource& suffixes,
                                   OutputLinks links)
    : target_(links == OutputLinks::kFollow ? ResolvedTarget(target) : std::move(target)) {
  if (links == OutputLinks::kReplaceEntry) {
    CreateTemporary(suffixes);
    return;
  }
  if (IsSpecialFile(PathFromUtf8(target_))) {
    stream_ = std::make_unique<TFileStream>(target_, TFileMode::Create);
    return;
  }
#ifndef _WIN32
  const std::optional<mode_t> permissions = ReplacedPermissions(target_);
#endif
  CreateTemporary(suffixes);
#ifndef _WIN32
  try {
    if (permissions) ApplyPermissions(*stream_, *permissions);
  } catch (...) {
    Discard();
    throw;
  }
#endif
}

AtomicOutputFile::~AtomicOutputFile() {
  if (!committed_) Discard();
}

void AtomicOutputFile::CreateTemporary(const TemporarySuffixSource& suffixes) {
  for (int tried = 0; tried < kTemporaryNameTries; ++tried) {
    std::string name = target_ + ".partial-" + suffixes();
    try {
      stream_ = std::make_unique<TFileStream>(name, TFileMode::CreateExclusive);
      temporary_ = std::move(name);
      return;
    } catch (const EFCreateError&) {
      // Anything else (a missing folder, no permission) is no collision.
      if (!NameIsTaken(name)) throw;
    }
  }
  throw ToolError("cannot create a temporary file beside " + target_ + ": the " +
                  std::to_string(kTemporaryNameTries) + " names tried were all taken");
}

void AtomicOutputFile::Discard() {
  stream_.reset();
  if (temporary_.empty()) return;
  std::error_code ignored;
  fs::remove(PathFromUtf8(temporary_), ignored);
}

void AtomicOutputFile::Commit() {
  stream_.reset();
  committed_ = temporary_.empty();
  if (committed_) return;
  std::error_code error;
  // Replaces an existing target (MoveFileEx with MOVEFILE_REPLACE_EXISTING on Windows).
  fs::rename(PathFromUtf8(temporary_), PathFromUtf8(target_), error);
  if (error) {
    Discard();
    throw ToolError("cannot write " + target_ + ": " + error.message());
  }
  committed_ = true;
}

}  // namespace vsk::tools
