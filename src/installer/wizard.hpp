// The installer's window: a wizard in the standard Windows look (a white
// header band with a title and a subtitle, Back / Next / Cancel at the bottom
// right), centred on its monitor, with the product's icon, the system's
// message font scaled to the monitor's DPI, and every step reachable from
// the keyboard (Tab, Enter = Next, Esc = Cancel, access keys).
//
// One window serves the whole run: the pages that gather the choices (Run),
// then the progress page the install reports to (ProgressWindow), then the
// finish page (Finish). The uninstaller shows a confirmation page, the
// progress page and the finish page. Plain Win32, built once, on the
// installer's only thread; the controls are made for each page as it is
// shown, so what the user chose lives in InstallChoices, not in controls.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "product_info.hpp"
#include "progress_window.hpp"
#include "setup_settings.hpp"
#include "strings.hpp"

namespace vsk::installer {

// What the user ticked on the finish page.
struct FinishChoices {
  bool run = false;
  bool show_readme = false;
};

class Wizard final : public ProgressWindow {
 public:
  // `language`: an index into LanguageTags() (ChooseLanguage). `icon_source`:
  // a program whose first icon the window carries (the setup file), or
  // empty for the system's application icon.
  Wizard(std::size_t language, std::wstring icon_source);
  Wizard(const Wizard&) = delete;
  Wizard& operator=(const Wizard&) = delete;
  ~Wizard();

  // What the pages show as sizes, in bytes: of the files every install
  // writes, and of each component (in the order of the settings'). Unset,
  // no size is shown and any folder with room for nothing is taken.
  void SetSizes(std::uint64_t always, std::vector<std::uint64_t> per_component);

  // Shows the pages the settings call for (welcome; licence when there is a
  // text; folder; components when one is visible; Start menu when there is
  // a folder, a desktop link or a PATH entry to offer; ready), starting from
  // `defaults`. The choices when the user clicks Install, the window then
  // showing the progress page; nothing when the user cancels (the window is
  // gone) or the window cannot be made. `settings` and `product` are used
  // until Finish: they must live as long.
  std::optional<InstallChoices> Run(const SetupSettings& settings, const ProductInfo& product,
                                    InstallChoices defaults, std::wstring license_text);
  // The progress page alone, for an install without questions; false when
  // the window cannot be made.
  bool OpenProgress(const ProductInfo& product);
  // The uninstaller's confirmation page: true when the user clicks
  // Uninstall, the window then showing the progress page.
  bool ConfirmUninstall(const ProductInfo& product, const std::wstring& folder);
  // The last page, after the run: what it did (`succeeded`; `message` says
  // why not, or adds a note such as Restart text) and, after a successful
  // install, the offers the settings make (run the product, show the
  // readme). Returns once the user closes it, with what
  // they ticked; the window is gone then.
  FinishChoices Finish(bool succeeded, const std::wstring& message);

  void Show(int percent) override;
  void ShowFile(std::wstring_view name) override;
  void PumpMessages() override;
  bool CancelRequested() const override { return cancel_requested_; }
  HWND handle() const override { return dialog_; }
  // The texts in the run's language, for the run's own messages.
  const Strings& strings() const { return strings_; }

 private:
  enum class Page : std::uint8_t {
    kWelcome,
    kLicense,
    kFolder,
    kComponents,
    kStartMenu,
    kReady,
    kProgress,
    kFinish,
    kUninstall
  };
  enum class Outcome : std::uint8_t { kPending, kNext, kCancel };
  // A control's place in pixels at 96 DPI, scaled to the window's.
  struct Box {
    int x, y, width, height;
  };
  struct Control {
    HWND window;
    Box box;
    bool big_font;
  };

  static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM w, LPARAM l);
  INT_PTR Handle(UINT message, WPARAM w, LPARAM l);
  bool Open(const std::wstring& title);
  void LoadIcons();
  void MakeFonts();
  void Layout();
  int Scale(int pixels) const { return MulDiv(pixels, dpi_, 96); }

  // Pages.
  void ShowPage(Page page);
  void ClearPage();
  HWND Add(const wchar_t* window_class, const std::wstring& text, DWORD style, Box box, int id = 0,
           bool big_font = false);
  HWND AddLabel(const std::wstring& text, Box box);
  void SetHeader(Text title, Text subtitle);
  void SetButtons(Text next, bool back, bool cancel);
  void BuildWelcome();
  void BuildLicense();
  void BuildFolder();
  void BuildComponents();
  void BuildStartMenu();
  void BuildReady();
  void BuildProgress(Text title, Text subtitle);
  void BuildUninstall();
  // Takes the page's controls into choices_; false (with a message shown)
  // when Next must not leave the page.
  bool LeavePage(bool validate);
  bool LeaveFolder(bool validate);
  bool LeaveStartMenu(bool validate);
  std::uint64_t RequiredBytes() const;
  void UpdateSpace();
  void UpdateStartMenuControls();
  void SyncComponentChecks();
  LRESULT OnListNotify(const NMHDR& header);
  void Browse();
  std::wstring Summary() const;
  void OnCommand(int id, int code);
  void Paint();
  // Handles messages until the user ends the step.
  Outcome Wait();
  bool ConfirmCancel();

  Strings strings_;
  std::wstring icon_source_;
  HWND dialog_ = nullptr;
  HWND buttons_[3] = {};  // Back, Next, Cancel
  std::vector<Control> controls_;
  HFONT font_ = nullptr;
  HFONT bold_font_ = nullptr;
  HFONT big_font_ = nullptr;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  HBRUSH white_ = nullptr;
  int dpi_ = 96;
  Page page_ = Page::kWelcome;
  std::wstring header_title_;
  std::wstring header_subtitle_;
  Outcome outcome_ = Outcome::kPending;
  bool cancel_requested_ = false;
  bool uninstalling_ = false;
  bool syncing_ = false;  // the program, not the user, changes the check boxes

  // The run's inputs and what the user has chosen so far.
  const SetupSettings* settings_ = nullptr;  // the caller's, for the whole run
  const ProductInfo* product_ = nullptr;
  InstallChoices choices_;
  std::wstring license_;
  std::wstring uninstall_folder_;
  std::wstring default_leaf_;  // the default folder's last part, which Browse appends
  std::uint64_t always_bytes_ = 0;
  std::vector<std::uint64_t> component_bytes_;
  std::vector<Page> pages_;
  std::size_t page_index_ = 0;
  bool accepted_ = false;          // the licence
  std::vector<std::size_t> rows_;  // the component list's rows: indexes of components

  // The page's controls the wizard reads or updates.
  HWND accept_ = nullptr;
  HWND folder_edit_ = nullptr;
  HWND space_label_ = nullptr;
  HWND component_list_ = nullptr;
  HWND description_ = nullptr;
  HWND start_menu_edit_ = nullptr;
  HWND no_shortcuts_ = nullptr;
  HWND desktop_ = nullptr;
  HWND path_options_[3] = {};
  HWND file_label_ = nullptr;
  HWND bar_ = nullptr;
  HWND details_button_ = nullptr;
  HWND details_ = nullptr;
  HWND run_check_ = nullptr;
  HWND readme_check_ = nullptr;
  int shown_percent_ = -1;
};

// Opens the installed file `member` (below the folder `target`) as the shell
// does: starts a program, shows a text in its viewer. Nothing when `member`
// is empty.
void OpenInstalled(const std::wstring& target, const std::wstring& member);

}  // namespace vsk::installer
