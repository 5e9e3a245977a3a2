/*
 * Runs the setup wizard, the uninstall confirmation and the progress and last pages in one window.
 * The window is a dialog made from an empty template. Three buttons (Back, Next, Cancel) live as
 * long as the window; each page's controls are made by a Build function and destroyed by
 * ClearPage. Run, OpenProgress or ConfirmUninstall open the window. Wait then dispatches messages
 * until OnCommand sets outcome_; during the work Show and ShowFile pump messages, and Finish shows
 * the last page and closes the window. Sizes are kept in 96-DPI units and scaled in Layout, which
 * runs again with new fonts and icons when the DPI changes.
 */
#include "wizard.hpp"

#include <commctrl.h>
#include <shlobj.h>

#include "files.hpp"
#include "wizard_rules.hpp"

namespace vsk::installer {
namespace {

// The client area and its parts, in pixels at 96 DPI.
constexpr int kWidth = 497;
// With kWidth, the client area at 96 DPI; Open passes both through Scale before sizing the frame.
constexpr int kHeight = 360;
constexpr int kHeaderHeight = 58;
constexpr int kMargin = 24;
// 497 - 2 * 24 = 449: the width of most page controls, flush with both margins.
constexpr int kContentWidth = kWidth - 2 * kMargin;
constexpr int kContentTop = 70;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
// 360 - 35 = 325: the buttons, 23 high, end at 348, which leaves 12 below them.
constexpr int kButtonTop = kHeight - 35;
// 360 - 47 = 313: the line lies 12 above the buttons, and the white pages' fill ends at it.
constexpr int kFooterLine = kHeight - 47;  // the separator above the buttons
// Welcome and finish pages: white down to the footer, the text beside the icon.
constexpr int kBesideIcon = 88;
// 497 - 88 - 24 = 385: the text reaches the right margin.
constexpr int kBesideIconWidth = kWidth - kBesideIcon - kMargin;

// Shared by CreateDialogIndirectParamW's template and AdjustWindowRectEx, so the frame computed
// for the client size matches the real window.
constexpr DWORD kWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;

// 3 keeps Back clear of IDOK (1) and IDCANCEL (2), which Next and Cancel use. The page controls
// count up from 10; controls with no commands get 0.
enum ControlId : int {
  kBackId = 3,
  kAcceptId = 10,
  kFolderEditId,
  kBrowseId,
  kListId,
  kStartMenuEditId,
  kNoShortcutsId,
  kDetailsId,
};

// comctl32 is no KnownDLL: it is loaded from the system folder by full
// search path, never from beside the installer, before its classes are used.
bool LoadCommonControls() {
  using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  // nullptr when the function cannot be found; the wizard then does not open.
  const auto init =
      reinterpret_cast<InitFn>(SystemFunction(L"comctl32.dll", "InitCommonControlsEx"));
  // The progress bar and list view classes used by BuildProgress and BuildComponents.
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX),
                                     ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
  return init != nullptr && init(&classes);
}

// The system's DPI, which the system's metrics are given for.
int SystemDpi() {
  // LOGPIXELSY of the screen's device context; the DC is released at once.
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

// The DPI of the monitor the window is on (GetDpiForWindow, Windows 10
// 1607 on), else the system's.
int DpiOf(HWND window) {
  using GetDpiFn = UINT(WINAPI*)(HWND);
  // Looked up at run time so the program still starts where user32 lacks the function; a result of
  // 0 also falls back to the system DPI.
  const auto get_dpi = reinterpret_cast<GetDpiFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const int dpi = get_dpi != nullptr ? static_cast<int>(get_dpi(window)) : 0;
  return dpi > 0 ? dpi : SystemDpi();
}

// Goes to LoadFirstIcon through its LONG_PTR: `size` in, `icon` out.
struct IconRequest {
  int size;
  HICON icon;
};

// Loads the first icon group it is called for, while its name is valid.
BOOL CALLBACK LoadFirstIcon(HMODULE module, LPCWSTR, LPWSTR name, LONG_PTR request) {
  // `name` may be a string that is valid only during this call, so the icon is loaded here, not
  // kept for later.
  auto& wanted = *reinterpret_cast<IconRequest*>(request);
  wanted.icon = static_cast<HICON>(
      LoadImageW(module, name, IMAGE_ICON, wanted.size, wanted.size, LR_DEFAULTCOLOR));
  // FALSE stops the enumeration after the first group.
  return FALSE;
}

// The first icon group of the program `path`, at `size` pixels; nullptr
// when it has none or cannot be read. Loaded as data: nothing of it runs.
HICON LoadIconOf(const std::wstring& path, int size) {
  if (path.empty()) return nullptr;
  // Loaded as data and as an image resource: its entry point and imports are not run.
  const HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return nullptr;
  IconRequest request{size, nullptr};
  // When the module has no icon group, the callback never runs and request.icon stays nullptr.
  EnumResourceNamesW(module, MAKEINTRESOURCEW(14), LoadFirstIcon,  // RT_GROUP_ICON
                     reinterpret_cast<LONG_PTR>(&request));
  // The icon was loaded without LR_SHARED, so it is the caller's; ~Wizard and LoadIcons destroy
  // it.
  FreeLibrary(module);
  return request.icon;
}

// A control's text as it reads in a summary: without its access key, "&X"
// or, in East Asian texts, "(&X)".
std::wstring WithoutAccessKey(std::wstring text) {
  // "Icon(&D)" loses its four characters "(&D)" and becomes "Icon".
  const std::size_t bracket = text.find(L"(&");
  if (bracket != std::wstring::npos) return text.erase(bracket, 4);
  // Only the first "&" goes: "&Desktop icon" becomes "Desktop icon".
  const std::size_t ampersand = text.find(L'&');
  if (ampersand != std::wstring::npos) text.erase(ampersand, 1);
  return text;
}

// `text` for a control that shows "&" as an access key: each "&" doubled.
std::wstring Literal(std::wstring_view text) {
  // "A&B" becomes "A&&B", so a product name shows literally in a check box or radio button label,
  // which reads "&" as an access key.
  std::wstring result;
  for (const wchar_t c : text) {
    if (c == L'&') result += L'&';
    result += c;
  }
  return result;
}

std::wstring TextOf(HWND control) {
  // GetWindowTextLengthW excludes the terminator; the size + 1 passed below lets GetWindowTextW
  // write it into the string's own terminator slot.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)), L'\0');
  GetWindowTextW(control, text.data(), static_cast<int>(text.size() + 1));
  return text;
}

// Without blanks around it.
std::wstring Trimmed(std::wstring text) {
  // Only spaces are trimmed, not tabs: "  C:\App  " gives "C:\App", and all blanks give an empty
  // string.
  while (!text.empty() && text.back() == L' ')
    text.pop_back();
  const std::size_t start = text.find_first_not_of(L' ');
  return start == std::wstring::npos ? std::wstring() : text.substr(start);
}

// Line ends as an edit control wants them: "\r\n".
std::wstring ForEdit(std::wstring_view text) {
  // "a\nb" becomes "a\r\nb"; an existing "\r\n" is left as it is.
  std::wstring result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The check of i == 0 keeps text[i - 1] in range when the text starts with "\n".
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) result += L'\r';
    result += text[i];
  }
  return result;
}

bool IsChecked(HWND box) {
  // A null box reads as unchecked, so Finish and LeaveStartMenu can ask about boxes the page never
  // made.
  return box != nullptr && SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Check(HWND box, bool checked) {
  SendMessageW(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool IsEditControl(HWND control) {
  // Holds up to 7 characters and the terminator, enough for "Edit"; longer class names come back
  // truncated and do not match.
  wchar_t name[8] = {};
  GetClassNameW(control, name, 8);
  // Controls are made with class "EDIT"; the name is compared through SameName, not by exact case.
  return SameName(name, L"Edit");
}

}  // namespace

// `language` selects the strings; `icon_source` is the program whose first icon the window shows.
Wizard::Wizard(std::size_t language, std::wstring icon_source)
    : strings_(language), icon_source_(std::move(icon_source)) {}

// The dialog, its three fonts and its two icons belong to the wizard, even when Finish was never
// called.
Wizard::~Wizard() {
  if (dialog_ != nullptr) DestroyWindow(dialog_);
  for (const HGDIOBJ font : {font_, bold_font_, big_font_})
    if (font != nullptr) DeleteObject(font);
  for (const HICON icon : {big_icon_, small_icon_})
    if (icon != nullptr) DestroyIcon(icon);
}

void Wizard::SetSizes(std::uint64_t always, std::vector<std::uint64_t> per_component) {
  // component_bytes_ is indexed like settings->components; Run resizes it to that count, padding
  // with 0.
  always_bytes_ = always;
  component_bytes_ = std::move(per_component);
}

std::optional<InstallChoices> Wizard::Run(const SetupSettings& settings, const ProductInfo& product,
                                          InstallChoices defaults, std::wstring license_text) {
  // Kept as pointers: settings and product must outlive the wizard, since Finish, Summary and the
  // pages read them.
  settings_ = &settings;
  product_ = &product;
  choices_ = std::move(defaults);
  // Every component index is then valid in choices_.components; added entries start unticked.
  choices_.components.resize(settings_->components.size(), false);
  component_bytes_.resize(settings_->components.size(), 0);
  license_ = ForEdit(license_text);
  // The default folder's last part, which Browse adds to a chosen folder.
  default_leaf_ = std::wstring(FileNameOf(choices_.target));
  // With a licence, one visible component and a Start menu folder the pages are Welcome, License,
  // Folder, Components, StartMenu, Ready.
  pages_ = {Page::kWelcome};
  if (!license_.empty()) pages_.push_back(Page::kLicense);
  pages_.push_back(Page::kFolder);
  // The components page comes only when at least one component is visible; the loop stops at the
  // first one.
  for (const Component& component : settings_->components) {
    if (component.hidden) continue;
    pages_.push_back(Page::kComponents);
    break;
  }
  // The StartMenu page also carries the desktop shortcut and PATH choices, so any one of the three
  // brings it.
  if (settings_->start_menu_folder || settings_->desktop_shortcut ||
      !settings_->modify_path.empty())
    pages_.push_back(Page::kStartMenu);
  pages_.push_back(Page::kReady);
  // A window that cannot be opened counts as a cancel.
  if (!Open(strings_.Format(Text::kSetupTitle, {product_->name}))) return std::nullopt;
  page_index_ = 0;
  ShowPage(pages_[0]);
  // kNext comes only from Next on the last page. On cancel the window closes; otherwise it stays
  // open, showing the progress page.
  if (Wait() != Outcome::kNext) {
    DestroyWindow(dialog_);
    dialog_ = nullptr;
    return std::nullopt;
  }
  ShowPage(Page::kProgress);
  return choices_;
}

// Opens straight to the progress page. settings_ keeps whatever it held, so when Run never ran
// Finish offers no run or readme boxes.
bool Wizard::OpenProgress(const ProductInfo& product) {
  product_ = &product;
  if (!Open(strings_.Format(Text::kSetupTitle, {product_->name}))) return false;
  ShowPage(Page::kProgress);
  return true;
}

bool Wizard::ConfirmUninstall(const ProductInfo& product, const std::wstring& folder) {
  product_ = &product;
  uninstall_folder_ = folder;
  // Switches the progress page's titles, disables its Cancel, and gives Finish the uninstall texts
  // and a Close button.
  uninstalling_ = true;
  if (!Open(strings_.Format(Text::kUninstallWindowTitle, {product_->name}))) return false;
  ShowPage(Page::kUninstall);
  // kNext here comes from the Uninstall button; Cancel or closing the window return false and
  // close it.
  if (Wait() != Outcome::kNext) {
    DestroyWindow(dialog_);
    dialog_ = nullptr;
    return false;
  }
  ShowPage(Page::kProgress);
  return true;
}

FinishChoices Wizard::Finish(bool succeeded, const std::wstring& message) {
  FinishChoices ticked;
  // Nothing to show for a silent run or a window already closed: every box reads as unticked.
  if (dialog_ == nullptr) return ticked;
  // The progress page left Next disabled; enabling it first lets ClearPage move the focus onto it.
  EnableWindow(buttons_[1], TRUE);
  ClearPage();
  page_ = Page::kFinish;
  // A failure takes kFailedTitle whether installing or uninstalling.
  const Text title = !succeeded      ? Text::kFailedTitle
                     : uninstalling_ ? Text::kUninstallWindowTitle
                                     : Text::kFinishTitle;
  const Text body = uninstalling_ ? Text::kUninstallDone : Text::kFinishText;
  Add(L"STATIC", strings_.Format(title, {product_->name}), SS_NOPREFIX,
      {kBesideIcon, 20, kBesideIconWidth, 56}, 0, true);
  std::wstring text = strings_.Format(body, {product_->name});
  // A failure shows only `message`; on success a non-empty message follows the usual text after a
  // blank line.
  if (!succeeded) {
    text = message;
  } else if (!message.empty()) {
    text = Cat({text, L"\n\n", message});
  }
  AddLabel(text, {kBesideIcon, 84, kBesideIconWidth, 140});
  // Below the text, which ends at 84 + 140 = 224; a second box goes 26 lower.
  int y = 236;
  if (succeeded && settings_ != nullptr && !settings_->run.empty()) {
    run_check_ = Add(L"BUTTON", strings_.Format(Text::kRunProduct, {Literal(product_->name)}),
                     BS_AUTOCHECKBOX | WS_TABSTOP, {kBesideIcon, y, kBesideIconWidth, 20});
    Check(run_check_, true);
    y += 26;
  }
  if (succeeded && settings_ != nullptr && !settings_->readme.empty()) {
    readme_check_ = Add(L"BUTTON", strings_.Get(Text::kShowReadme), BS_AUTOCHECKBOX | WS_TABSTOP,
                        {kBesideIcon, y, kBesideIconWidth, 20});
  }
  // On the finish page SetButtons hides Back and Cancel, leaving only this button.
  SetButtons(uninstalling_ || !succeeded ? Text::kClose : Text::kFinish, false, false);
  Layout();
  SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(buttons_[1]), TRUE);
  // Ends on this button, Esc or closing the window, each handled as kNext for the finish page.
  Wait();
  // Read before DestroyWindow; a box never made is null and reads as unticked.
  ticked.run = IsChecked(run_check_);
  ticked.show_readme = IsChecked(readme_check_);
  DestroyWindow(dialog_);
  dialog_ = nullptr;
  return ticked;
}

void Wizard::Show(int percent) {
  // Sending only on a change spares the bar a redraw per call; BuildProgress sets shown_percent_
  // to -1 so the first value is always sent.
  if (percent != shown_percent_ && bar_ != nullptr) {
    shown_percent_ = percent;
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  }
  // Pumped on every call, even with an unchanged percentage, so the window stays responsive and a
  // Cancel click reaches OnCommand while the work runs.
  PumpMessages();
}

void Wizard::ShowFile(std::wstring_view name) {
  // Does nothing until a progress page exists.
  if (file_label_ == nullptr) return;
  const std::wstring text(name);
  SetWindowTextW(file_label_, text.c_str());
  // Each name is added to the details list even while it is hidden, and the list scrolls to the
  // new row.
  const LRESULT row =
      SendMessageW(details_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(details_, LB_SETTOPINDEX, static_cast<WPARAM>(row), 0);
}

void Wizard::PumpMessages() {
  MSG message;
  // Returns as soon as the queue is empty; IsDialogMessageW gives Tab, Enter and Esc their dialog
  // meaning here too.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (dialog_ != nullptr && IsDialogMessageW(dialog_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

Wizard::Outcome Wizard::Wait() {
  outcome_ = Outcome::kPending;
  MSG message;
  while (outcome_ == Outcome::kPending) {
    // WM_QUIT (0) or an error (-1) end the wait as a cancel.
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) return Outcome::kCancel;
    if (IsDialogMessageW(dialog_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return outcome_;
}

bool Wizard::ConfirmCancel() {
  const std::wstring question = strings_.Format(Text::kConfirmCancel, {product_->name});
  // The window's current title serves as the message box's caption.
  std::wstring caption(GetWindowTextLengthW(dialog_), L'\0');
  GetWindowTextW(dialog_, caption.data(), static_cast<int>(caption.size() + 1));
  // MB_DEFBUTTON2 makes No the default, so an Enter does not cancel.
  return MessageBoxW(dialog_, question.c_str(), caption.c_str(),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// ---- The window --------------------------------------------------------

bool Wizard::Open(const std::wstring& title) {
  // The common controls are registered first; without them there is no window.
  if (!LoadCommonControls()) return false;
  // An empty dialog: the dialog manager gives Tab, Enter, Esc and access
  // keys their meaning; the controls are made per page.
  struct alignas(4) Template {
    // The template holds the header and three WORDs: no menu, the default dialog class and an
    // empty title. With no items and a zero size, it is sized later. alignas(4) is there because a
    // dialog template must start on a DWORD boundary.
    DLGTEMPLATE dialog;
    WORD menu, window_class, title;
  } const empty{{kWindowStyle, kWindowExStyle, 0, 0, 0, 0, 0}, 0, 0, 0};
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  // WM_INITDIALOG arrives during this call, and Procedure stores `this` there.
  dialog_ = CreateDialogIndirectParamW(instance, &empty.dialog, nullptr, Procedure,
                                       reinterpret_cast<LPARAM>(this));
  if (dialog_ == nullptr) return false;
  SetWindowTextW(dialog_, title.c_str());
  // A system colour brush; the wizard does not own it and does not delete it.
  white_ = GetSysColorBrush(COLOR_WINDOW);
  // Needed before MakeFonts and LoadIcons, which both size by it.
  dpi_ = DpiOf(dialog_);
  MakeFonts();
  LoadIcons();
  // buttons_[0], [1] and [2] are Back, Next and Cancel. The dialog manager sends IDOK for Enter
  // and IDCANCEL for Esc, so the keys and the buttons reach the same code in OnCommand.
  const Text texts[] = {Text::kBack, Text::kNext, Text::kCancel};
  const int ids[] = {kBackId, IDOK, IDCANCEL};
  for (int i = 0; i < 3; ++i) {
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 1 ? BS_DEFPUSHBUTTON : 0);
    buttons_[i] =
        CreateWindowExW(0, L"BUTTON", strings_.Get(texts[i]).c_str(), style, 0, 0, 0, 0, dialog_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(ids[i])), instance, nullptr);
  }
  // The client area for this DPI, centred in the work area of the monitor
  // the window is on.
  RECT frame{0, 0, Scale(kWidth), Scale(kHeight)};
  // Grows the client rectangle by the caption and border to the window's size.
  AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // A window not on any monitor is placed on the primary one.
  GetMonitorInfoW(MonitorFromWindow(dialog_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcWork;
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // Centred: on a work area 1920 wide, a window 511 wide starts at (1920 - 511) / 2 = 704.
  SetWindowPos(dialog_, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(dialog_, SW_SHOWNORMAL);
  SetForegroundWindow(dialog_);
  return true;
}

void Wizard::LoadIcons() {
  // Any earlier icon is destroyed first, so the call is repeated when the DPI changes.
  for (HICON* icon : {&big_icon_, &small_icon_}) {
    if (*icon != nullptr) DestroyIcon(*icon);
    // 32 and 16 pixels at 96 DPI, scaled for the window.
    const int size = Scale(icon == &big_icon_ ? 32 : 16);
    *icon = LoadIconOf(icon_source_, size);
    if (*icon == nullptr) {
      *icon = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(32512), IMAGE_ICON, size,
                                            size, LR_SHARED));  // IDI_APPLICATION
    }
  }
  // The big icon also serves Paint, at 48 pixels on the white pages and 32 in the header.
  SendMessageW(dialog_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon_));
  SendMessageW(dialog_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_));
}

// The system's message font at the window's DPI, in bold for the header's
// title, and larger for the welcome and finish pages' titles.
void Wizard::MakeFonts() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  LOGFONTW font = metrics.lfMessageFont;
  // lfHeight is given for the system's DPI: -12 at a system DPI of 96 becomes -18 on a 144-DPI
  // window.
  font.lfHeight = MulDiv(font.lfHeight, dpi_, SystemDpi());
  HFONT made[3];
  made[0] = CreateFontIndirectW(&font);
  // Bold is set before the big font is made, so the big font is bold too.
  font.lfWeight = FW_BOLD;
  made[1] = CreateFontIndirectW(&font);
  // Half again: -18 becomes -27.
  font.lfHeight = font.lfHeight * 3 / 2;
  made[2] = CreateFontIndirectW(&font);
  HFONT* kept[] = {&font_, &bold_font_, &big_font_};
  for (int i = 0; i < 3; ++i) {
    // The old fonts are deleted only once all new ones exist; Layout then hands the new ones to
    // the controls.
    if (*kept[i] != nullptr) DeleteObject(*kept[i]);
    *kept[i] = made[i];
  }
}

// Places every control for the window's DPI, with its font.
void Wizard::Layout() {
  // Back at 250 and Next at 325 touch, and Cancel stands 11 further on, at 411, 11 from the edge
  // (497 wide, buttons 75 wide).
  const int lefts[] = {kWidth - 11 - 3 * kButtonWidth - 11, kWidth - 11 - 2 * kButtonWidth - 11,
                       kWidth - 11 - kButtonWidth};
  for (int i = 0; i < 3; ++i) {
    MoveWindow(buttons_[i], Scale(lefts[i]), Scale(kButtonTop), Scale(kButtonWidth),
               Scale(kButtonHeight), TRUE);
    SendMessageW(buttons_[i], WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  if (component_list_ != nullptr) {
    // Column widths are in pixels, so they are set again for the new DPI.
    SendMessageW(component_list_, LVM_SETCOLUMNWIDTH, 0, Scale(kContentWidth - 110));
    SendMessageW(component_list_, LVM_SETCOLUMNWIDTH, 1, Scale(80));
  }
  for (const Control& control : controls_) {
    // Each box stays in 96-DPI units in controls_ and is scaled only here.
    MoveWindow(control.window, Scale(control.box.x), Scale(control.box.y), Scale(control.box.width),
               Scale(control.box.height), TRUE);
    SendMessageW(control.window, WM_SETFONT,
                 reinterpret_cast<WPARAM>(control.big_font ? big_font_ : font_), TRUE);
  }
  // Includes the window's own painted header, which Paint redraws at the new size.
  RedrawWindow(dialog_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

INT_PTR CALLBACK Wizard::Procedure(HWND dialog, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_INITDIALOG) {
    // Messages that come before WM_INITDIALOG find no pointer and get FALSE, the default handling.
    SetWindowLongPtrW(dialog, DWLP_USER, l);
    reinterpret_cast<Wizard*>(l)->dialog_ = dialog;
    // FALSE: the dialog manager sets no focus; ShowPage sets it.
    return FALSE;
  }
  auto* self = reinterpret_cast<Wizard*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return self != nullptr ? self->Handle(message, w, l) : FALSE;
}

INT_PTR Wizard::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      // LOWORD is the control's id, HIWORD the notification code, such as EN_CHANGE.
      OnCommand(LOWORD(w), HIWORD(w));
      return TRUE;
    case WM_CLOSE:
      // The title bar's close button and Alt+F4 go the way of Cancel, with its confirmation.
      OnCommand(IDCANCEL, BN_CLICKED);
      return TRUE;
    case WM_PAINT:
      Paint();
      return TRUE;
    case WM_CTLCOLORSTATIC: {
      // The white pages' texts, and the read-only texts (licence, summary),
      // stand on the window's colour.
      const auto control = reinterpret_cast<HWND>(l);
      // Read-only edit controls send WM_CTLCOLORSTATIC, so the licence and summary become white on
      // every page.
      const bool white =
          page_ == Page::kWelcome || page_ == Page::kFinish || IsEditControl(control);
      // FALSE keeps the dialog's normal colours for the other texts.
      if (!white) return FALSE;
      SetBkColor(reinterpret_cast<HDC>(w), GetSysColor(COLOR_WINDOW));
      SetTextColor(reinterpret_cast<HDC>(w), GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<INT_PTR>(white_);
    }
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(l);
      if (header.hwndFrom != component_list_ || component_list_ == nullptr) return FALSE;
      // A dialog procedure's return value only says the message was handled; the list view's
      // answer goes through DWLP_MSGRESULT.
      SetWindowLongPtrW(dialog_, DWLP_MSGRESULT, OnListNotify(header));
      return TRUE;
    }
    case WM_DPICHANGED: {
      // Moved to a monitor of another DPI: the system suggests the frame.
      const RECT& frame = *reinterpret_cast<const RECT*>(l);
      SetWindowPos(dialog_, nullptr, frame.left, frame.top, frame.right - frame.left,
                   frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
      // The high and low words both hold the new DPI.
      dpi_ = HIWORD(w);
      MakeFonts();
      LoadIcons();
      Layout();
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// The header band (or, on the welcome and finish pages, the white page with
// the product's icon) and the separators above the content and the buttons.
void Wizard::Paint() {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(dialog_, &paint);
  RECT client;
  GetClientRect(dialog_, &client);
  const bool white_page = page_ == Page::kWelcome || page_ == Page::kFinish;
  // White pages are white down to the footer line at 313; the others only through the 58-pixel
  // header.
  RECT band{0, 0, client.right, Scale(white_page ? kFooterLine : kHeaderHeight)};
  FillRect(dc, &band, white_);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  if (white_page) {
    // 48 pixels at x 24 end at 72; the text beside it starts at kBesideIcon, 88.
    DrawIconEx(dc, Scale(kMargin), Scale(22), big_icon_, Scale(48), Scale(48), 0, nullptr,
               DI_NORMAL);
  } else {
    const int icon = Scale(32);
    // A 32-pixel icon 16 from the right edge, centred in the band's height.
    DrawIconEx(dc, client.right - Scale(16) - icon, (band.bottom - icon) / 2, big_icon_, icon, icon,
               0, nullptr, DI_NORMAL);
    // The header's texts end 12 pixels before the icon.
    const int text_right = client.right - Scale(16 + 32 + 12);
    RECT title{Scale(16), Scale(9), text_right, Scale(26)};
    const HGDIOBJ old = SelectObject(dc, bold_font_);
    // One bold line, cut with an ellipsis; the subtitle below is indented to 26 and may wrap.
    DrawTextW(dc, header_title_.c_str(), -1, &title, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, font_);
    RECT subtitle{Scale(26), Scale(27), text_right, band.bottom - Scale(2)};
    DrawTextW(dc, header_subtitle_.c_str(), -1, &subtitle,
              DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, old);
  }
  // The etched line under the band, on every page.
  RECT line{0, band.bottom, client.right, band.bottom + 2};
  DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
  // The white pages have no footer line of their own: their white ends there.
  if (!white_page) {
    line = {0, Scale(kFooterLine), client.right, Scale(kFooterLine) + 2};
    DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
  }
  EndPaint(dialog_, &paint);
}

// ---- Pages -------------------------------------------------------------

void Wizard::ClearPage() {
  // The focus leaves the controls that go for a button that stays: a
  // focused window destroyed or hidden would take the window's activation
  // with it, and the keyboard would reach nothing.
  for (const int button : {1, 2, 0}) {
    // Tries Next, then Cancel, then Back; the first one enabled and visible gets the focus.
    if (!IsWindowEnabled(buttons_[button]) || !IsWindowVisible(buttons_[button])) continue;
    SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(buttons_[button]), TRUE);
    break;
  }
  for (const Control& control : controls_)
    DestroyWindow(control.window);
  controls_.clear();
  // The windows are destroyed, so the handles are cleared: ShowFile, UpdateSpace, IsChecked and
  // LeaveStartMenu take a null as a control the page lacks.
  for (HWND* control :
       {&accept_, &folder_edit_, &space_label_, &component_list_, &description_, &start_menu_edit_,
        &no_shortcuts_, &desktop_, &path_options_[0], &path_options_[1], &path_options_[2],
        &file_label_, &bar_, &details_button_, &details_, &run_check_, &readme_check_})
    *control = nullptr;
}

HWND Wizard::Add(const wchar_t* window_class, const std::wstring& text, DWORD style, Box box,
                 int id, bool big_font) {
  const std::wstring_view name(window_class);
  // Edits, list boxes and list views get the sunken client edge.
  const bool framed = name == L"EDIT" || name == L"LISTBOX" || name == WC_LISTVIEWW;
  // Made at zero size; Layout gives it `box`. Creation order is the Tab order.
  const HWND control = CreateWindowExW(framed ? WS_EX_CLIENTEDGE : 0, window_class, text.c_str(),
                                       WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, dialog_,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                       GetModuleHandleW(nullptr), nullptr);
  controls_.push_back({control, box, big_font});
  return control;
}

HWND Wizard::AddLabel(const std::wstring& text, Box box) {
  // SS_NOPREFIX: an "&" in the text shows as it is.
  return Add(L"STATIC", text, SS_LEFT | SS_NOPREFIX, box);
}

void Wizard::SetHeader(Text title, Text subtitle) {
  // Drawn by Paint, not by a control; the RedrawWindow in Layout shows the new texts.
  header_title_ = strings_.Format(title, {product_->name});
  header_subtitle_ = strings_.Format(subtitle, {product_->name});
}

void Wizard::SetButtons(Text next, bool back, bool cancel) {
  SetWindowTextW(buttons_[1], strings_.Get(next).c_str());
  // Back is shown only while choices are being gathered, not on the finish or uninstall pages.
  const bool gathering = page_ != Page::kFinish && page_ != Page::kUninstall;
  ShowWindow(buttons_[0], gathering ? SW_SHOW : SW_HIDE);
  EnableWindow(buttons_[0], back);
  // Next is disabled throughout the progress page, so the work cannot be left by Enter.
  EnableWindow(buttons_[1], page_ != Page::kProgress);
  EnableWindow(buttons_[2], cancel);
  ShowWindow(buttons_[2], page_ == Page::kFinish ? SW_HIDE : SW_SHOW);
}

void Wizard::ShowPage(Page page) {
  ClearPage();
  page_ = page;
  // Measured in pages_; for the progress and uninstall pages the branches below do not use these.
  const bool first = page_index_ == 0;
  const bool last = page_index_ + 1 == pages_.size();
  switch (page) {
    case Page::kWelcome:
      BuildWelcome();
      break;
    case Page::kLicense:
      BuildLicense();
      break;
    case Page::kFolder:
      BuildFolder();
      break;
    case Page::kComponents:
      BuildComponents();
      break;
    case Page::kStartMenu:
      BuildStartMenu();
      break;
    case Page::kReady:
      BuildReady();
      break;
    case Page::kProgress:
      if (uninstalling_) {
        BuildProgress(Text::kUninstallingTitle, Text::kUninstallingSubtitle);
      } else {
        BuildProgress(Text::kProgressTitle, Text::kProgressSubtitle);
      }
      break;
    case Page::kFinish:
      // Finish builds this page itself.
      break;
    case Page::kUninstall:
      BuildUninstall();
      break;
  }
  if (page == Page::kProgress) {
    // Cancel works during an install only; an uninstall cannot be stopped.
    SetButtons(Text::kNext, false, !uninstalling_);
  } else if (page == Page::kUninstall) {
    SetButtons(Text::kUninstallButton, false, true);
  } else {
    // Next reads Install on the last page; Back is disabled on the first.
    SetButtons(last ? Text::kInstall : Text::kNext, !first, true);
  }
  // The licence keeps its tick (accepted_) across Back and Next, and Next follows it.
  if (page == Page::kLicense) EnableWindow(buttons_[1], IsChecked(accept_));
  // The buttons come last in the Tab order, after the page's controls.
  for (const HWND button : buttons_)
    SetWindowPos(button, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Layout();
  // Focus on Next, where Enter goes anyway; else on the page's first control.
  HWND focus = IsWindowEnabled(buttons_[1]) ? buttons_[1] : nullptr;
  if (page == Page::kLicense) focus = accept_;
  if (page == Page::kFolder) focus = folder_edit_;
  if (page == Page::kComponents) focus = component_list_;
  if (page == Page::kStartMenu && start_menu_edit_ != nullptr && IsWindowEnabled(start_menu_edit_))
    focus = start_menu_edit_;
  // Next is disabled there, so Esc and Enter land on Cancel.
  if (page == Page::kProgress) focus = buttons_[2];
  if (focus != nullptr) SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
  // Moving the focus can change the default push button; Next is made the default again.
  SendMessageW(dialog_, DM_SETDEFID, IDOK, 0);
}

void Wizard::BuildWelcome() {
  // No header here: the title and text stand beside the icon that Paint draws.
  Add(L"STATIC", strings_.Format(Text::kWelcomeTitle, {product_->name}), SS_NOPREFIX,
      {kBesideIcon, 20, kBesideIconWidth, 56}, 0, true);
  AddLabel(strings_.Format(Text::kWelcomeText, {product_->name, product_->version}),
           {kBesideIcon, 84, kBesideIconWidth, 200});
}

void Wizard::BuildLicense() {
  SetHeader(Text::kLicenseTitle, Text::kLicenseSubtitle);
  // license_ already has "\r\n" line ends from ForEdit, which a multiline edit needs.
  Add(L"EDIT", license_, ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP,
      {kMargin, kContentTop + 2, kContentWidth, 196});
  accept_ = Add(L"BUTTON", strings_.Get(Text::kLicenseAccept), BS_AUTOCHECKBOX | WS_TABSTOP,
                {kMargin, kContentTop + 206, kContentWidth, 22}, kAcceptId);
  Check(accept_, accepted_);
}

void Wizard::BuildFolder() {
  SetHeader(Text::kFolderTitle, Text::kFolderSubtitle);
  AddLabel(strings_.Format(Text::kFolderText, {product_->name}),
           {kMargin, kContentTop + 4, kContentWidth, 48});
  // Shows the current choice; LeaveFolder reads it back.
  folder_edit_ = Add(L"EDIT", choices_.target, ES_AUTOHSCROLL | WS_TABSTOP,
                     {kMargin, kContentTop + 62, kContentWidth - 110, 23}, kFolderEditId);
  Add(L"BUTTON", strings_.Get(Text::kBrowse), BS_PUSHBUTTON | WS_TABSTOP,
      {kWidth - kMargin - 100, kContentTop + 62, 100, 23}, kBrowseId);
  // Empty until UpdateSpace fills it, and again on each change of the folder's text.
  space_label_ = AddLabel({}, {kMargin, kContentTop + 110, kContentWidth, 40});
  UpdateSpace();
}

void Wizard::BuildComponents() {
  SetHeader(Text::kComponentsTitle, Text::kComponentsSubtitle);
  AddLabel(strings_.Get(Text::kComponentsText), {kMargin, kContentTop + 2, kContentWidth, 32});
  // A name column and a right-aligned size column, with no header row.
  component_list_ =
      Add(WC_LISTVIEWW, {},
          LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP,
          {kMargin, kContentTop + 38, kContentWidth, 124}, kListId);
  // Set before the rows are added, so each row gets a check box.
  SendMessageW(component_list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH | LVCF_FMT;
  column.cx = Scale(kContentWidth - 110);
  SendMessageW(component_list_, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  column.fmt = LVCFMT_RIGHT;
  column.cx = Scale(80);
  SendMessageW(component_list_, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
  // The insertions send change notifications; syncing_ keeps OnListNotify from treating them as
  // ticks.
  syncing_ = true;
  rows_.clear();
  for (std::size_t i = 0; i < settings_->components.size(); ++i) {
    const Component& component = settings_->components[i];
    if (component.hidden) continue;
    std::wstring name = component.display_name.empty() ? component.id : component.display_name;
    // A grouped component reads "Group › Name".
    if (!component.group.empty()) name = Cat({component.group, L" \u203a ", name});
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(rows_.size());
    item.pszText = name.data();
    SendMessageW(component_list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // A component of 0 bytes shows no size.
    if (component_bytes_[i] != 0) {
      std::wstring size = strings_.Size(component_bytes_[i]);
      item.iSubItem = 1;
      item.pszText = size.data();
      SendMessageW(component_list_, LVM_SETITEMTEXTW, static_cast<WPARAM>(item.iItem),
                   reinterpret_cast<LPARAM>(&item));
    }
    // rows_ maps a row to its component: with A hidden and B, C visible, rows_ is {1, 2}.
    rows_.push_back(i);
  }
  syncing_ = false;
  SyncComponentChecks();
  // Made before the first row is selected below, so the LVN_ITEMCHANGED that selection sends can
  // fill it in.
  description_ = AddLabel({}, {kMargin, kContentTop + 168, kContentWidth, 34});
  space_label_ = AddLabel({}, {kMargin, kContentTop + 206, kContentWidth, 20});
  LVITEMW first{};
  first.stateMask = first.state = LVIS_FOCUSED | LVIS_SELECTED;
  // Row 0 exists: the page is built only when some component is visible.
  SendMessageW(component_list_, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&first));
  UpdateSpace();
}

void Wizard::BuildStartMenu() {
  // Without a Start menu folder the page holds only the desktop and PATH choices, and takes the
  // Ready header.
  SetHeader(settings_->start_menu_folder ? Text::kStartMenuTitle : Text::kReadyTitle,
            settings_->start_menu_folder ? Text::kStartMenuSubtitle : Text::kReadySubtitle);
  int y = kContentTop + 4;
  if (settings_->start_menu_folder) {
    AddLabel(strings_.Get(Text::kStartMenuText), {kMargin, y, kContentWidth, 32});
    start_menu_edit_ =
        Add(L"EDIT", choices_.start_menu_folder.value_or(*settings_->start_menu_folder),
            ES_AUTOHSCROLL | WS_TABSTOP, {kMargin, y + 36, kContentWidth, 23}, kStartMenuEditId);
    no_shortcuts_ = Add(L"BUTTON", strings_.Get(Text::kNoShortcuts), BS_AUTOCHECKBOX | WS_TABSTOP,
                        {kMargin, y + 66, kContentWidth, 22}, kNoShortcutsId);
    // "No shortcuts" is ticked when the choice holds no folder.
    Check(no_shortcuts_, !choices_.start_menu_folder);
    UpdateStartMenuControls();
    y += 104;
  }
  if (settings_->desktop_shortcut) {
    desktop_ = Add(L"BUTTON", strings_.Get(Text::kDesktopShortcut), BS_AUTOCHECKBOX | WS_TABSTOP,
                   {kMargin, y, kContentWidth, 22});
    Check(desktop_, choices_.desktop_shortcut);
    y += 30;
  }
  if (!settings_->modify_path.empty()) {
    const Text texts[] = {Text::kPathNone, Text::kPathUser, Text::kPathMachine};
    for (int i = 0; i < 3; ++i) {
      // WS_GROUP on the first radio button makes the three one group with a single Tab stop;
      // arrows move between them.
      const DWORD style = BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0);
      path_options_[i] = Add(L"BUTTON", strings_.Format(texts[i], {Literal(product_->name)}), style,
                             {kMargin, y, kContentWidth, 22});
      y += 24;
    }
    // The path choice's value indexes path_options_: 0 none, 1 user, 2 machine, as LeaveStartMenu
    // reads them back.
    Check(path_options_[static_cast<int>(choices_.path)], true);
  }
}

void Wizard::BuildReady() {
  SetHeader(Text::kReadyTitle, Text::kReadySubtitle);
  AddLabel(strings_.Get(Text::kReadyText), {kMargin, kContentTop + 2, kContentWidth, 32});
  // Built from choices_ as the pages left them when Next was pressed.
  Add(L"EDIT", Summary(), ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_TABSTOP,
      {kMargin, kContentTop + 38, kContentWidth, 190});
}

void Wizard::BuildProgress(Text title, Text subtitle) {
  SetHeader(title, subtitle);
  file_label_ = Add(L"STATIC", {}, SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS,
                    {kMargin, kContentTop + 8, kContentWidth, 18});
  bar_ = Add(PROGRESS_CLASSW, {}, 0, {kMargin, kContentTop + 30, kContentWidth, 18});
  // 0 to 100, in the percentages Show passes.
  SendMessageW(bar_, PBM_SETRANGE32, 0, 100);
  shown_percent_ = -1;
  details_button_ = Add(L"BUTTON", strings_.Get(Text::kShowDetails), BS_PUSHBUTTON | WS_TABSTOP,
                        {kMargin, kContentTop + 60, 110, 23}, kDetailsId);
  // Takes the details button's place and more; hidden until the button is pressed.
  details_ = Add(L"LISTBOX", {}, LBS_NOINTEGRALHEIGHT | LBS_NOSEL | WS_VSCROLL | WS_TABSTOP,
                 {kMargin, kContentTop + 60, kContentWidth, 166});
  ShowWindow(details_, SW_HIDE);
}

void Wizard::BuildUninstall() {
  SetHeader(Text::kUninstallTitle, Text::kUninstallSubtitle);
  AddLabel(strings_.Format(Text::kUninstallText, {product_->name}),
           {kMargin, kContentTop + 4, kContentWidth, 48});
  // Read-only but focusable, so a long folder can be scrolled and copied.
  Add(L"EDIT", uninstall_folder_, ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP,
      {kMargin, kContentTop + 62, kContentWidth, 23});
}

std::wstring Wizard::Summary() const {
  const std::wstring_view indent = L"      ";
  // Each section is a heading with its entries indented by six spaces on lines of their own, the
  // sections divided by blank lines: "Folder:\r\n      C:\App" and so on.
  std::wstring text = Cat({strings_.Get(Text::kSummaryFolder), L"\r\n", indent, choices_.target});
  std::wstring components;
  for (std::size_t i = 0; i < settings_->components.size(); ++i) {
    const Component& component = settings_->components[i];
    if (component.hidden || !choices_.components[i]) continue;
    components += Cat(
        {L"\r\n", indent, component.display_name.empty() ? component.id : component.display_name});
  }
  if (!components.empty())
    text += Cat({L"\r\n\r\n", strings_.Get(Text::kSummaryComponents), components});
  // Shown only when the settings offer a folder and the user kept one.
  if (settings_->start_menu_folder && choices_.start_menu_folder) {
    text += Cat({L"\r\n\r\n", strings_.Get(Text::kSummaryStartMenu), L"\r\n", indent,
                 *choices_.start_menu_folder});
  }
  std::wstring tasks;
  if (settings_->desktop_shortcut && choices_.desktop_shortcut)
    tasks += Cat({L"\r\n", indent, WithoutAccessKey(strings_.Get(Text::kDesktopShortcut))});
  if (!settings_->modify_path.empty() && choices_.path != PathScope::kNone) {
    const Text path = choices_.path == PathScope::kUser ? Text::kPathUser : Text::kPathMachine;
    tasks += Cat({L"\r\n", indent, WithoutAccessKey(strings_.Format(path, {product_->name}))});
  }
  if (!tasks.empty()) text += Cat({L"\r\n\r\n", strings_.Get(Text::kSummaryTasks), tasks});
  return text;
}

// ---- What the pages do -------------------------------------------------

void Wizard::OnCommand(int id, int code) {
  switch (id) {
    case IDOK:
      // Enter sends IDOK even when Next is disabled, so the state is checked here.
      if (!IsWindowEnabled(buttons_[1]) || page_ == Page::kProgress) return;
      // These pages end the wait without LeavePage, which does nothing for them.
      if (page_ == Page::kFinish || page_ == Page::kUninstall) {
        outcome_ = Outcome::kNext;
      } else if (LeavePage(true)) {
        if (page_index_ + 1 == pages_.size()) {
          outcome_ = Outcome::kNext;
        } else {
          ShowPage(pages_[++page_index_]);
        }
      }
      return;
    case kBackId:
      if (page_index_ == 0 || !IsWindowEnabled(buttons_[0])) return;
      // Going back keeps what was typed without checking it.
      LeavePage(false);
      ShowPage(pages_[--page_index_]);
      return;
    case IDCANCEL:
      if (page_ == Page::kFinish) {
        outcome_ = Outcome::kNext;
      } else if (page_ == Page::kProgress) {
        if (IsWindowEnabled(buttons_[2]) && !cancel_requested_ && ConfirmCancel())
          cancel_requested_ = true;
      } else if (page_ == Page::kUninstall || ConfirmCancel()) {
        outcome_ = Outcome::kCancel;
      }
      return;
    case kAcceptId:
      accepted_ = IsChecked(accept_);
      EnableWindow(buttons_[1], accepted_);
      return;
    case kFolderEditId:
      // Each keystroke updates the free space for the drive being typed.
      if (code == EN_CHANGE) UpdateSpace();
      return;
    case kBrowseId:
      Browse();
      return;
    case kNoShortcutsId:
      UpdateStartMenuControls();
      return;
    case kDetailsId:
      ShowWindow(details_button_, SW_HIDE);
      ShowWindow(details_, SW_SHOW);
      // A top index past the last row brings the list's end into view, with the newest file.
      SendMessageW(details_, LB_SETTOPINDEX,
                   static_cast<WPARAM>(SendMessageW(details_, LB_GETCOUNT, 0, 0)), 0);
      SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(details_), TRUE);
      return;
    default:
      return;
  }
}

bool Wizard::LeavePage(bool validate) {
  // Only these two pages keep their input in controls; the others update choices_ as they change.
  if (page_ == Page::kFolder) return LeaveFolder(validate);
  if (page_ == Page::kStartMenu) return LeaveStartMenu(validate);
  return true;
}

std::uint64_t Wizard::RequiredBytes() const {
  // Nothing is added for the component sizes when no component is ticked.
  std::uint64_t bytes = always_bytes_;
  for (std::size_t i = 0; i < component_bytes_.size(); ++i)
    if (choices_.components[i]) bytes += component_bytes_[i];
  return bytes;
}

// The folder as typed, without blanks around it or "\" at its end.
bool Wizard::LeaveFolder(bool validate) {
  std::wstring folder = Trimmed(TextOf(folder_edit_));
  // "C:\Apps\Tool\" becomes "C:\Apps\Tool"; sizes up to 3 keep a root such as "C:\" whole.
  while (folder.size() > 3 && folder.ends_with(L'\\'))
    folder.pop_back();
  // Stored even when refused or when going back, so the page shows it again.
  choices_.target = folder;
  if (!validate) return true;
  std::uint64_t available = 0;
  auto refusal = FolderProblem(folder, RequiredBytes(), available);
  // A folder that still ends in "\" after the trim, such as "C:\", is refused.
  if (!refusal && folder.ends_with(L'\\')) refusal = FolderRefusal{Text::kFolderInvalid, {}};
  if (!refusal) return true;
  std::wstring message;
  // The space message names the bytes needed and free; "not absolute" names the product; the
  // others name the refusal's argument.
  if (refusal->text == Text::kFolderSpace) {
    message =
        strings_.Format(refusal->text, {strings_.Size(RequiredBytes()), strings_.Size(available)});
  } else if (refusal->text == Text::kFolderNotAbsolute) {
    message = strings_.Format(refusal->text, {product_->name});
  } else {
    message = strings_.Format(refusal->text, {refusal->argument});
  }
  MessageBoxW(dialog_, message.c_str(), header_title_.c_str(), MB_OK | MB_ICONWARNING);
  // The focus returns to the folder for correcting.
  SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(folder_edit_), TRUE);
  return false;
}

bool Wizard::LeaveStartMenu(bool validate) {
  if (start_menu_edit_ != nullptr) {
    const std::wstring folder = Trimmed(TextOf(start_menu_edit_));
    // With "No shortcuts" ticked there is no folder, and the typed text is neither checked nor
    // kept.
    if (IsChecked(no_shortcuts_)) {
      choices_.start_menu_folder.reset();
    } else {
      // Checked only on Next; Back keeps an unusable name, which is checked when Next is pressed
      // on this page again.
      if (validate && !IsUsableStartMenuFolder(folder)) {
        MessageBoxW(dialog_, strings_.Get(Text::kStartMenuInvalid).c_str(), header_title_.c_str(),
                    MB_OK | MB_ICONWARNING);
        SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(start_menu_edit_), TRUE);
        return false;
      }
      choices_.start_menu_folder = folder;
    }
  }
  // Controls the page lacks leave their choices as they were.
  if (desktop_ != nullptr) choices_.desktop_shortcut = IsChecked(desktop_);
  if (path_options_[0] != nullptr) {
    choices_.path = IsChecked(path_options_[1])   ? PathScope::kUser
                    : IsChecked(path_options_[2]) ? PathScope::kMachine
                                                  : PathScope::kNone;
  }
  return true;
}

// The space the chosen files take and, on the folder page, what the
// folder's drive has free.
void Wizard::UpdateSpace() {
  // Only the folder and components pages have the label.
  if (space_label_ == nullptr) return;
  std::wstring text;
  const std::uint64_t required = RequiredBytes();
  // Nothing is required: no "required" line.
  if (required != 0) text = strings_.Format(Text::kSpaceRequired, {strings_.Size(required)});
  if (folder_edit_ != nullptr) {
    std::uint64_t available = 0;
    // Called with 0 required bytes only to learn what is free; its verdict is not used here.
    FolderProblem(Trimmed(TextOf(folder_edit_)), 0, available);
    // An unknown free space (0) leaves its line out.
    if (available != 0) {
      if (!text.empty()) text += L"\n";
      text += strings_.Format(Text::kSpaceAvailable, {strings_.Size(available)});
    }
  }
  SetWindowTextW(space_label_, text.c_str());
}

void Wizard::UpdateStartMenuControls() {
  // Only called when the page has the Start menu controls.
  EnableWindow(start_menu_edit_, !IsChecked(no_shortcuts_));
}

void Wizard::SyncComponentChecks() {
  // Setting each row's check box sends change notifications; syncing_ keeps them from reaching
  // TickComponent.
  syncing_ = true;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    LVITEMW item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    // State image 2 is the ticked box, 1 the empty one.
    item.state = INDEXTOSTATEIMAGEMASK(choices_.components[rows_[row]] ? 2 : 1);
    SendMessageW(component_list_, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
  }
  syncing_ = false;
}

// The component list's check boxes follow TickComponent (a required one
// cannot be cleared and is drawn greyed); the focused one's description
// shows below it.
LRESULT Wizard::OnListNotify(const NMHDR& header) {
  if (header.code == NM_CUSTOMDRAW) {
    auto& draw = *reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(&header));
    // Asks for a notification per item, so required rows can be greyed.
    if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    const std::size_t row = draw.nmcd.dwItemSpec;
    if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT && row < rows_.size() &&
        settings_->components[rows_[row]].required) {
      draw.clrText = GetSysColor(COLOR_GRAYTEXT);
    }
    return CDRF_DODEFAULT;
  }
  if (header.code != LVN_ITEMCHANGING && header.code != LVN_ITEMCHANGED) return 0;
  const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
  // -1 (all rows) or a row outside rows_ is ignored.
  if (syncing_ || change.iItem < 0 || static_cast<std::size_t>(change.iItem) >= rows_.size())
    return 0;
  const std::size_t index = rows_[static_cast<std::size_t>(change.iItem)];
  // Only a change of the state image bits is a change of the tick; selection and focus changes are
  // not.
  const bool check_changes = (change.uChanged & LVIF_STATE) != 0 &&
                             ((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK) != 0;
  const bool ticked = (change.uNewState & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
  if (header.code == LVN_ITEMCHANGING) {
    // TRUE vetoes the change: a required component cannot be unticked.
    return check_changes && !ticked && settings_->components[index].required ? TRUE : FALSE;
  }
  if (check_changes && ticked != choices_.components[index]) {
    // Whatever TickComponent leaves in choices_.components is then copied back to every row.
    TickComponent(settings_->components, choices_.components, index, ticked);
    SyncComponentChecks();
    // The required space follows the new ticks.
    UpdateSpace();
  }
  // The focused row's description shows below the list.
  if ((change.uNewState & LVIS_FOCUSED) != 0 && description_ != nullptr)
    SetWindowTextW(description_, settings_->components[index].description.c_str());
  return 0;
}

// The system's folder picker; the chosen folder gets the default folder's
// last part, so that the product keeps a folder of its own.
void Wizard::Browse() {
  using BrowseFn = PIDLIST_ABSOLUTE(WINAPI*)(BROWSEINFOW*);
  using PathFn = BOOL(WINAPI*)(PCIDLIST_ABSOLUTE, wchar_t*);
  using FreeFn = void(WINAPI*)(PIDLIST_ABSOLUTE);
  const auto browse =
      reinterpret_cast<BrowseFn>(SystemFunction(L"shell32.dll", "SHBrowseForFolderW"));
  const auto path_of =
      reinterpret_cast<PathFn>(SystemFunction(L"shell32.dll", "SHGetPathFromIDListW"));
  // Optional: without it the picker's result is not freed.
  const auto free_list = reinterpret_cast<FreeFn>(SystemFunction(L"shell32.dll", "ILFree"));
  // Without the picker the folder is left as it was.
  if (browse == nullptr || path_of == nullptr) return;
  const std::wstring title = strings_.Format(Text::kFolderSubtitle, {product_->name});
  BROWSEINFOW info{};
  info.hwndOwner = dialog_;
  info.lpszTitle = title.c_str();
  // Only file system folders can be chosen.
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  const PIDLIST_ABSOLUTE chosen = browse(&info);
  if (chosen == nullptr) return;
  // SHGetPathFromIDListW writes at most MAX_PATH characters.
  wchar_t path[MAX_PATH] = {};
  const bool found = path_of(chosen, path) != FALSE;
  if (free_list != nullptr) free_list(chosen);
  if (!found) return;
  std::wstring folder = path;
  if (!folder.ends_with(L'\\')) folder += L'\\';
  // With "Tool" as the last part of the default, choosing "D:\Apps" gives "D:\Apps\Tool"; choosing
  // "D:\Apps\Tool" keeps it; choosing "D:\" gives "D:\Tool".
  if (!default_leaf_.empty() && !SameName(FileNameOf(path), default_leaf_)) folder += default_leaf_;
  while (folder.size() > 3 && folder.ends_with(L'\\'))
    folder.pop_back();
  // The edit's EN_CHANGE then updates the space shown.
  SetWindowTextW(folder_edit_, folder.c_str());
}

void OpenInstalled(const std::wstring& target, const std::wstring& member) {
  using OpenFn =
      HINSTANCE(WINAPI*)(HWND, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, int);
  const auto open = reinterpret_cast<OpenFn>(SystemFunction(L"shell32.dll", "ShellExecuteW"));
  // An empty `member` opens nothing, and so does a missing ShellExecuteW.
  if (member.empty() || open == nullptr) return;
  const std::wstring path = Cat({target, L"\\", member});
  // `member` is joined to `target`, which is also the working folder; the result of the call is
  // not checked.
  open(nullptr, L"open", path.c_str(), nullptr, target.c_str(), SW_SHOWNORMAL);
}

}  // namespace vsk::installer
