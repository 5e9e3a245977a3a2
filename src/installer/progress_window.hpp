// What an install or uninstall run reports to while it works, when it has a
// window: the wizard's progress page (wizard.hpp). Plain Win32 on the
// installer's only thread: the run pumps the window's messages whenever it
// reports progress, so Cancel is seen between two refills of the decoder's
// input.
#pragma once

#include <windows.h>

#include <string_view>

namespace vsk::installer {

class ProgressWindow {
 public:
  // Moves the bar to `percent` (0 to 100) and handles pending messages.
  virtual void Show(int percent) = 0;
  // Names the file being written (below the install folder) and lists it
  // among the details.
  virtual void ShowFile(std::wstring_view name) = 0;
  // Handles pending messages (a click on Cancel among them).
  virtual void PumpMessages() = 0;
  // Whether the user cancelled (and confirmed it).
  virtual bool CancelRequested() const = 0;
  // The window a message box is to stay above.
  virtual HWND handle() const = 0;

 protected:
  ~ProgressWindow() = default;
};

}  // namespace vsk::installer
