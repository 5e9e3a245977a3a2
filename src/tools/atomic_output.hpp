// An output file that appears under its name only when complete: bytes go to
// a temporary file beside the target, which replaces the target on Commit().
// Without Commit() the temporary file is removed and the target is untouched.
// The temporary file is created exclusively under a random name (a fresh one
// after a collision): whatever exists under such a name, a planted symbolic
// link included, is never opened. On POSIX the finished file has the
// permission bits of the file it replaces; a new file gets the usual 0666
// less the umask.
// A symbolic link stays in place: the file it names is replaced. A target
// that exists but is no regular file (a device such as /dev/null, a FIFO)
// cannot be replaced by a rename without destroying it, so it is written
// directly. Both are what a user who names the output asks for; outputs
// whose names come from an archive take OutputLinks::kReplaceEntry instead,
// and write through nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vsk/file_stream.hpp"

namespace vsk::tools {

// The random part of a temporary file's name. Tests substitute a source
// whose names they know in advance.
using TemporarySuffixSource = std::function<std::string()>;

// 16 hexadecimal digits from the system's random source: 64 bits that
// nobody can guess in order to plant a file under the name in advance.
std::string RandomTemporarySuffix();

// True when both names lead to one existing file: the same name, a hard
// link or a symbolic link to it (device and inode on POSIX, volume serial
// number and file index on Windows).
bool SameFile(const std::string& a, const std::string& b);

// Raises ToolError ("the output file OUT is ROLE itself") when `output` is
// the same file as `input`: writing it would destroy an input. Commands call
// it for each input before they write anything.
void RefuseOutputOverInput(const std::string& output, const std::string& input,
                           std::string_view role);

// What becomes of a symbolic link or special file under the target's name.
enum class OutputLinks {
  // A link stays and the file it names is replaced; a special file is
  // written directly; a replaced file's permission bits are kept.
  kFollow,
  // The name itself is replaced by the new file, whatever it was: nothing
  // is written through a link or into a device, and the new file gets the
  // usual permissions.
  kReplaceEntry,
};

class AtomicOutputFile {
 public:
  // Raises EFCreateError when the temporary file cannot be created, and
  // ToolError when every name tried was taken or the permissions cannot be
  // set.
  explicit AtomicOutputFile(std::string target,
                            const TemporarySuffixSource& suffixes = RandomTemporarySuffix,
                            OutputLinks links = OutputLinks::kFollow);
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
  ~AtomicOutputFile();

  TStream& Stream() { return *stream_; }
  // Closes the file and moves it over the target; raises ToolError on failure.
  void Commit();

 private:
  void CreateTemporary(const TemporarySuffixSource& suffixes);
  // Closes and removes the temporary file, if any.
  void Discard();

  std::string target_;
  std::string temporary_;  // empty when the target is written directly
  std::unique_ptr<TFileStream> stream_;
  bool committed_ = false;
};

}  // namespace vsk::tools
