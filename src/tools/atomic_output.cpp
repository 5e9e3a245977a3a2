#include "atomic_output.hpp"

#include <filesystem>
#include <random>
#include <system_error>

#include "commands.hpp"
#include "utf8_path.hpp"

namespace vsk::tools {

namespace {

std::string TemporaryNameFor(const std::string& target) {
  std::random_device seed;
  return target + ".partial-" + std::to_string(seed() % 1000000u);
}

namespace fs = std::filesystem;

// Something that exists and is neither a regular file nor a link to one.
bool IsSpecialFile(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);  // follows links
  return !error && fs::exists(status) && !fs::is_regular_file(status);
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

}  // namespace

AtomicOutputFile::AtomicOutputFile(std::string target) : target_(ResolvedTarget(target)) {
  if (IsSpecialFile(PathFromUtf8(target_))) {
    stream_ = std::make_unique<TFileStream>(target_, TFileMode::Create);
    return;
  }
  temporary_ = TemporaryNameFor(target_);
  stream_ = std::make_unique<TFileStream>(temporary_, TFileMode::Create);
}

AtomicOutputFile::~AtomicOutputFile() {
  if (committed_ || temporary_.empty()) return;
  stream_.reset();
  std::error_code ignored;
  std::filesystem::remove(PathFromUtf8(temporary_), ignored);
}

void AtomicOutputFile::Commit() {
  stream_.reset();
  committed_ = temporary_.empty();
  if (committed_) return;
  std::error_code error;
  // Replaces an existing target (MoveFileEx with MOVEFILE_REPLACE_EXISTING on Windows).
  std::filesystem::rename(PathFromUtf8(temporary_), PathFromUtf8(target_), error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(PathFromUtf8(temporary_), ignored);
    throw ToolError("cannot write " + target_ + ": " + error.message());
  }
  committed_ = true;
}

}  // namespace vsk::tools
