/*
 * Shows a small window with a caption, a progress bar and Cancel while an install runs. Open
 * registers the class, creates the window and its three children, sizes them for the monitor's DPI
 * and stores `this` in the window's user data, so that Procedure can reach the object. Show moves
 * the bar and drains the message queue; only there are Cancel clicks and DPI changes handled.
 * Procedure turns Cancel and the close box into cancel_requested_ and lays the controls out again
 * on a DPI change.
 */
#include "progress_window.hpp"

#include <commctrl.h>

#include "files.hpp"
#include "product_info.hpp"

namespace vsk::installer {
namespace {

constexpr wchar_t kWindowClass[] = L"VskInstallerWindow";
constexpr int kCancelId = 1;
// Client area and controls, in pixels at 96 DPI; scaled to the window's.
constexpr int kWidth = 360;
constexpr int kMargin = 12;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 24;
// 36 + 20 + 18 + 24 + 12 = 110: the Cancel row starts at 74 (three margins plus caption and bar)
// and ends at 98, with one margin below.
constexpr int kHeight = 3 * kMargin + 20 + 18 + kButtonHeight + kMargin;
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;

struct Place {
  int x, y, width, height;
};
// The caption, the bar and Cancel.
constexpr Place kPlaces[] = {
    {kMargin, kMargin, kWidth - 2 * kMargin, 20},
    {kMargin, 2 * kMargin + 20, kWidth - 2 * kMargin, 18},
    {kWidth - kMargin - kButtonWidth, 3 * kMargin + 38, kButtonWidth, kButtonHeight},
};

// comctl32 is no KnownDLL: it is loaded from the system folder by full
// search path, never from beside the installer, before the bar is made.
bool LoadProgressBarClass() {
  using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  const auto init =
      reinterpret_cast<InitFn>(SystemFunction(L"comctl32.dll", "InitCommonControlsEx"));
  // Only the progress bar class is requested; STATIC and BUTTON need no common controls.
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
  return init != nullptr && init(&classes);
}

// The system's DPI, which the system's metrics are given for.
int SystemDpi() {
  const HDC screen = GetDC(nullptr);
  // The screen's LOGPIXELSY; Layout divides the window's DPI by it to rescale the system font.
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

// The DPI of the monitor the window is on (GetDpiForWindow, Windows 10
// 1607 on), else the system's.
int DpiOf(HWND window) {
  using GetDpiFn = UINT(WINAPI*)(HWND);
  const auto get_dpi = reinterpret_cast<GetDpiFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  // Without GetDpiForWindow, the system DPI is used even on a monitor with other scaling.
  return get_dpi != nullptr ? static_cast<int>(get_dpi(window)) : SystemDpi();
}

}  // namespace

ProgressWindow::~ProgressWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
  if (font_ != nullptr) DeleteObject(font_);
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
  const std::wstring title = Cat({product_name, L" Setup"});
  // Created at the unscaled 96-DPI size; the real size is set below, once the monitor's DPI is
  // known.
  window_ = CreateWindowExW(0, kWindowClass, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                            kWidth, kHeight, nullptr, nullptr, instance, nullptr);
  if (window_ == nullptr) return false;
  // Set after creation: messages sent during CreateWindowExW find no pointer and go to
  // DefWindowProcW.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  const std::wstring caption = Cat({L"Installing ", product_name, L"..."});
  const struct {
    const wchar_t* window_class;
    const wchar_t* text;
    DWORD style;
  } kinds[] = {{L"STATIC", caption.c_str(), SS_LEFT},
               {PROGRESS_CLASSW, L"", 0},
               {L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP}};
  for (int i = 0; i < 3; ++i) {
    // Created at zero size, for Layout to place; only Cancel gets kCancelId, which WM_COMMAND
    // reports in LOWORD.
    children_[i] = CreateWindowExW(
        0, kinds[i].window_class, kinds[i].text, WS_CHILD | WS_VISIBLE | kinds[i].style, 0, 0, 0, 0,
        window_, reinterpret_cast<HMENU>(i == 2 ? kCancelId : 0), instance, nullptr);
    if (children_[i] == nullptr) return false;
  }
  const int dpi = DpiOf(window_);
  // Scales the client area, then AdjustWindowRect adds caption and borders: at 144 DPI the client
  // area is 540 by 165.
  RECT frame{0, 0, MulDiv(kWidth, dpi, 96), MulDiv(kHeight, dpi, 96)};
  AdjustWindowRect(&frame, kStyle, FALSE);
  SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Layout(dpi);
  // A range of 0 to 100, so Show takes a percentage.
  SendMessageW(children_[1], PBM_SETRANGE32, 0, 100);
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  return true;
}

// Places the controls and gives them the system's message font, for `dpi`.
void ProgressWindow::Layout(int dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  // Message font heights are given for the system DPI: -12 at 96 becomes -18 on a 144-DPI monitor.
  metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, SystemDpi());
  const HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
  for (int i = 0; i < 3; ++i) {
    const Place& place = kPlaces[i];
    MoveWindow(children_[i], MulDiv(place.x, dpi, 96), MulDiv(place.y, dpi, 96),
               MulDiv(place.width, dpi, 96), MulDiv(place.height, dpi, 96), TRUE);
    SendMessageW(children_[i], WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  // The old font is deleted only after every control has the new one, so none keeps drawing with a
  // deleted font.
  if (font_ != nullptr) DeleteObject(font_);
  font_ = font;
}

void ProgressWindow::Show(int percent) {
  // A new position is sent only when the percentage changes, but messages are pumped on every
  // call.
  if (percent != shown_percent_) {
    shown_percent_ = percent;
    SendMessageW(children_[1], PBM_SETPOS, static_cast<WPARAM>(percent), 0);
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
    // Returning 0 keeps WM_CLOSE from DefWindowProcW, which would destroy the window; before
    // `this` is stored, a close still falls through to it.
    self->cancel_requested_ = true;
    return 0;
  }
  // Moved to a monitor of another DPI: the system suggests the frame.
  if (message == WM_DPICHANGED && self != nullptr) {
    const RECT& frame = *reinterpret_cast<const RECT*>(l);
    SetWindowPos(window, nullptr, frame.left, frame.top, frame.right - frame.left,
                 frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // HIWORD of wParam is the new vertical DPI; Layout rescales positions and font to it.
    self->Layout(HIWORD(w));
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace vsk::installer
