// Whether the system can store a file under a given name. Windows' own file
// systems take every UTF-16 name the member name check lets through, but a
// system that maps names onto another file system (Wine under a plain C
// locale, whose Unix side has no encoding for non-ASCII characters) cannot:
// there the install would fail half-way. The probe finds out before
// anything is written.
#pragma once

#include <string>
#include <string_view>

namespace vsk::installer {

class NameProbe {
 public:
  explicit NameProbe(bool elevated) : elevated_(elevated) {}

  // True when every character of `name` can be stored in a file name. Only
  // characters outside ASCII are probed, each until it has been stored once,
  // so that an archive costs a probe per name that brings new ones.
  bool CanStore(std::wstring_view name);

 private:
  bool ProbeFile(std::wstring_view characters);

  bool elevated_;
  std::wstring folder_;  // where probe files are made; empty until needed
  std::wstring proven_;  // characters outside ASCII already stored once
  unsigned probes_made_ = 0;
};

}  // namespace vsk::installer
