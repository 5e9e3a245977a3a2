#include "progress_window.hpp"

#include <commctrl.h>

#include "product_info.hpp"

namespace vsk::installer {
namespace {

constexpr wchar_t kWindowClass[] = L"VskInstallerWindow";
constexpr int kCancelId = 1;
// Client area and controls, in pixels.
constexpr int kWidth = 360;
constexpr int kMargin = 12;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 24;

// comctl32 is no KnownDLL: it is loaded from the system folder by full
// search path, never from beside the installer, before the bar is made.
bool LoadProgressBarClass() {
  using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  const auto init =
      reinterpret_cast<InitFn>(SystemFunction(L"comctl32.dll", "InitCommonControlsEx"));
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
  return init != nullptr && init(&classes);
}

}  // namespace

ProgressWindow::~ProgressWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
}

bool ProgressWindow::Open(const std::wstring& product_name) {
  if (!LoadProgressBarClass()) return false;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = Procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kWindowClass;
  RegisterClassW(&window_class);
  constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  RECT frame{0, 0, kWidth, 3 * kMargin + 20 + 18 + kButtonHeight + kMargin};
  AdjustWindowRect(&frame, kStyle, FALSE);
  const std::wstring title = product_name + L" Setup";
  window_ = CreateWindowExW(0, kWindowClass, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                            frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                            instance, nullptr);
  if (window_ == nullptr) return false;
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  const std::wstring caption = L"Installing " + product_name + L"...";
  AddChild(L"STATIC", caption.c_str(), SS_LEFT, kMargin, kMargin, kWidth - 2 * kMargin, 20, 0);
  bar_ = AddChild(PROGRESS_CLASSW, L"", 0, kMargin, 2 * kMargin + 20, kWidth - 2 * kMargin, 18, 0);
  AddChild(L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, kWidth - kMargin - kButtonWidth,
           3 * kMargin + 38, kButtonWidth, kButtonHeight, kCancelId);
  if (bar_ == nullptr) return false;
  SendMessageW(bar_, PBM_SETRANGE32, 0, 100);
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  return true;
}

HWND ProgressWindow::AddChild(const wchar_t* window_class, const wchar_t* text, DWORD style, int x,
                              int y, int width, int height, int id) {
  const HWND child =
      CreateWindowExW(0, window_class, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                      window_, reinterpret_cast<HMENU>(id), GetModuleHandleW(nullptr), nullptr);
  if (child != nullptr) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 FALSE);
  }
  return child;
}

void ProgressWindow::Show(int percent) {
  if (percent != shown_percent_) {
    shown_percent_ = percent;
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  }
  PumpMessages();
}

void ProgressWindow::PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

LRESULT CALLBACK ProgressWindow::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // The close box cancels too; the install ends the window itself.
  const bool cancel = (message == WM_COMMAND && LOWORD(w) == kCancelId) || message == WM_CLOSE;
  if (cancel && self != nullptr) {
    self->cancel_requested_ = true;
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace vsk::installer
