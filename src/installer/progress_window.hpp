// The installer's window when it is not silent: the product name, a
// progress bar and a Cancel button, laid out for the DPI of the monitor it
// is on (the program is per-monitor DPI aware). Plain Win32 on the installer's only
// thread: the install pumps the window's messages whenever it reports
// progress, so Cancel is seen between two refills of the decoder's input.
#pragma once

#include <windows.h>

#include <string>

namespace vsk::installer {

class ProgressWindow {
 public:
  ProgressWindow() = default;
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;
  ~ProgressWindow();

  // Shows the window; false when it cannot be made.
  bool Open(const std::wstring& product_name);
  // Moves the bar to `percent` (0 to 100) and handles pending messages.
  void Show(int percent);
  // Handles pending messages (a click on Cancel among them).
  void PumpMessages();
  bool CancelRequested() const { return cancel_requested_; }
  HWND handle() const { return window_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  void Layout(int dpi);

  HWND window_ = nullptr;
  HWND children_[3] = {};  // the caption, the progress bar, Cancel
  HFONT font_ = nullptr;
  int shown_percent_ = -1;
  bool cancel_requested_ = false;
};

}  // namespace vsk::installer
