// A stream over a named file, named in UTF-8 (on Windows it is opened with
// CreateFileW; a name that is not UTF-8 cannot be opened there). On Windows
// it is a file handle with the share mode the caller asks for; elsewhere a
// POSIX descriptor (which has no share modes: OpenReadExclusive then behaves
// like OpenReadShared). A name with a zero byte inside names no file.
#pragma once

#include <cstdint>
#include <string>

#include "vsk/stream.hpp"

namespace vsk {

enum class TFileMode {
  // Existing file, read only; others may read it too, but nobody may write,
  // rename or delete it while it is open. (Readers are let in so that an
  // installer can read the archive copy that its launcher holds open.)
  OpenReadExclusive,
  OpenReadShared,  // existing file, read only, others may read and write
  Create,          // create anew (replacing), read and write, no sharing
  // Create a new file, read and write, no sharing; fails when anything
  // exists under the name, a symbolic link included (dangling or not), so
  // that nothing planted there in advance is followed or truncated.
  CreateExclusive,
};

class TFileStream : public TStream {
 public:
  // Raises EFOpenError or EFCreateError with the path.
  TFileStream(const std::string& path, TFileMode mode);
  // Takes over a handle (HANDLE on Windows, descriptor elsewhere) that the
  // caller opened; `path` is what messages name.
  TFileStream(std::string path, std::intptr_t adopted_handle);
  ~TFileStream() override;

  // The handle this stream reads and writes through (HANDLE on Windows, file
  // descriptor elsewhere), for what the stream itself does not do, such as
  // setting permissions; it stays owned here.
  std::intptr_t Handle() const { return handle_; }
  // Closes the current handle and goes on with `adopted_handle`, an open of
  // the same file with other access or sharing (its position is its own).
  void ReplaceHandle(std::intptr_t adopted_handle);

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int32_t Seek(std::int32_t offset, TSeekOrigin origin) override;
  std::int32_t Size() override;

  const std::string& FileName() const { return path_; }

 private:
  std::string path_;
  std::intptr_t handle_;  // HANDLE on Windows, file descriptor elsewhere
};

}  // namespace vsk
