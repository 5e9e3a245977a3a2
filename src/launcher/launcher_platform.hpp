// What the launcher's main flow needs from the operating system. The Win32
// implementation is the real one; tests substitute a fake.
//
// The launcher runs elevated, while every other program of the same user may
// be hostile. So it never opens a file twice by its name: each file it reads
// or starts is held from the moment it is opened or created until the
// installer has ended, and what others could have touched in between is
// compared with what the launcher wrote.
//
// Failures are raised with vsk::Raise and end the run with the error report.
// Setup.exe is built without exceptions, so a raised failure cannot be
// recovered from: what the flow recovers from (an installer file it cannot
// create, seal or keep in the Windows directory) comes back as a value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vsk/exceptions.hpp"
#include "vsk/stream.hpp"

namespace vsk::launcher {

// What the top-level error report shows.
struct ErrorReport {
  std::string class_name;
  std::string message;
  const void* address = nullptr;  // where the failure was raised, as far as known
};

// Another program wrote to, or holds for writing, a file that the launcher
// created and needs unchanged.
class EFileChanged : public Exception {
 public:
  explicit EFileChanged(const std::string& path)
      : Exception("EFileChanged", "Another program changed the file " + path) {}
};

// The file at the launcher's own path is not the file the system started.
class EImageReplaced : public Exception {
 public:
  explicit EImageReplaced(const std::string& path)
      : Exception("EImageReplaced",
                  "The setup file " + path + " was replaced after it was started") {}
};

// The launcher's own file, held open so that nobody can write, rename or
// delete it while the launcher runs.
struct OwnFile {
  std::string path;
  std::unique_ptr<TStream> stream;
};

// A file the launcher created for this run. It is held open from creation on
// (others may read it, nobody else may write, rename or delete it), and goes
// with this object: it is deleted, or, while another program still uses it,
// left for the system to delete at the next restart when elevated.
class CreatedFile {
 public:
  virtual ~CreatedFile() = default;
  virtual const std::string& Path() const = 0;
  // Reads and writes the file through the handle held.
  virtual TStream& Stream() = 0;
  // Ends writing: from here on the launcher only reads through Stream(),
  // and other programs may read the file too, as the installer must. False
  // when another program holds it for writing. (Between the last write and
  // the seal others could write into it where the system grants them
  // access: callers compare the contents afterwards.)
  [[nodiscard]] virtual bool Seal() = 0;
};

// A folder of the launcher's own, made for this run in one step with rights
// that let only administrators and the system write it, and held until this
// object goes (nobody can rename or delete it meanwhile); then it is
// removed. Files in it are created relative to the folder held, never by a
// path that a link on the way could lead elsewhere.
class PrivateFolder {
 public:
  virtual ~PrivateFolder() = default;
  // Ends in "\".
  virtual const std::string& Path() const = 0;
  // Creates the new file `name` in this folder, held as the launcher's
  // created files are; null when it cannot.
  virtual std::unique_ptr<CreatedFile> CreateFileIn(const std::string& name) = 0;
};

// Two inherited handles, as the installer's command line names them.
struct HandedHandles {
  std::uint64_t setup = 0;  // the setup's own file
  std::uint64_t data = 0;   // the archive copy
};

// What the launcher hands the installer it starts.
struct InstallerStart {
  const std::string& program;    // the installer file, which the launcher holds
  const std::string& directory;  // its current folder: the installer's own
  const OwnFile& setup;          // "/SOURCE="
  CreatedFile& data;             // "/DATA="
  const std::string& arguments;  // the caller's own arguments, verbatim
};

class LauncherPlatform {
 public:
  virtual ~LauncherPlatform() = default;

  // Opens the launcher's own executable file once, denying writing,
  // renaming and deleting, and makes sure that the file held is the running
  // image's own file and not another that now stands at its path. Raises
  // EFOpenError when it cannot be opened, EImageReplaced when it is not the
  // running image's file.
  virtual OwnFile OpenOwnFile() = 0;
  // Whether the launcher runs with an administrator's full token. When it
  // cannot be told, true: the stricter choice.
  virtual bool Elevated() = 0;
  // For an elevated launcher: its PrivateFolder, in the Windows directory's
  // Temp folder (never a folder named by the user's environment). Raises
  // EFCreateError when it cannot be made.
  virtual std::unique_ptr<PrivateFolder> MakePrivateFolder() = 0;
  // For a launcher that runs as the user: a new file with a name of its own
  // in the temporary directory ("VSK" prefix, ".tmp"), never one that
  // exists already. Raises EFCreateError when it cannot.
  virtual std::unique_ptr<CreatedFile> CreateDataCopy() = 0;
  // The Windows directory, ending in "\".
  virtual std::string GetWindowsDirSlash() = 0;
  // What the setup's command line holds after its program name, as given
  // (quotes included), without the blanks in front: "" when the setup was
  // started without arguments.
  virtual std::string OwnArguments() = 0;
  // Creates (replaces) the installer file at `path` for a launcher that
  // runs as the user; null when it cannot, for example while another
  // program has it open.
  virtual std::unique_ptr<CreatedFile> CreateInstallerFile(const std::string& path) = 0;
  // Starts the installer and waits until it has ended. It gets the setup
  // and the archive copy by their final paths (no link left on the way)
  // and, inherited, by the handles the launcher holds, and no other handle
  // (MakeInstallerParameters). Returns its exit code, or nullopt when it
  // could not be started or its exit code could not be read.
  virtual std::optional<std::uint32_t> RunInstaller(const InstallerStart& start) = 0;
  // MessageBeep(0).
  virtual void Beep() = 0;
  // From here on nothing is shown: a silent run (/S) reports through its
  // exit code only.
  virtual void Silence() = 0;
  // The task-modal "Application Error" box, unless silenced.
  virtual void ShowErrorReport(const ErrorReport& report) = 0;
  // A task-modal error box with `text`, unless silenced.
  virtual void ShowError(const std::string& text) = 0;
};

}  // namespace vsk::launcher
