// The reference installer's wizard on its own, around a made-up product
// with every page (licence, three components, a hidden one, a Start-menu
// folder, a desktop link, the PATH option): what a person or a script walks
// with the keyboard. The install is played, not done: a file name and a
// step of the bar at a time, with Cancel honoured.
//
//   wizard_preview.exe <result file> [/LANG=<tag>] [/PASSIVE] [/UNINSTALL] [/D=<folder>]
//
// The result file gets, in UTF-8, one "key=value" line per choice (target,
// components as 0/1, start_menu, desktop, path, run, readme), or
// "cancelled". Exit code 0, 1602 when cancelled, 2 on a bad command line.
#include <windows.h>

#include <string>
#include <string_view>

#include "setup_settings.hpp"
#include "strings.hpp"
#include "wizard.hpp"

namespace {

using namespace vsk::installer;

SetupSettings PreviewSettings() {
  SetupSettings settings;
  settings.run = L"bin\\hello.exe";
  settings.readme = L"README.txt";
  settings.start_menu_folder = L"Hello";
  settings.shortcuts = {{L"bin\\hello.exe", L"Hello"}};
  settings.desktop_shortcut = Shortcut{L"bin\\hello.exe", L"Hello"};
  settings.modify_path = L"bin";
  const auto component = [](const wchar_t* id, const wchar_t* name, const wchar_t* description) {
    Component made;
    made.id = id;
    made.display_name = name;
    made.description = description;
    return made;
  };
  Component applications =
      component(L"applications", L"Applications", L"The programs and their DLL.");
  applications.required = true;
  Component plugins = component(L"plugins", L"Plug-ins", L"Import filters for more file types.");
  plugins.depends = {L"applications"};
  Component docs = component(L"docs", L"Documentation", L"The manual, as HTML.");
  docs.group = L"Extras";
  docs.disabled = true;
  Component support = component(L"support", L"Support files", L"");
  support.hidden = true;
  settings.components = {applications, plugins, docs, support};
  return settings;
}

constexpr wchar_t kLicense[] =
    L"HELLO SOFTWARE LICENCE\n\n"
    L"1. You may install and use this software on any number of computers.\n"
    L"2. You may not remove this notice.\n"
    L"3. The software comes without any warranty, to the extent the law allows.\n\n"
    L"Ünïcödé: Grüße, Русский, Ελληνικά.\n";

std::string Utf8(std::wstring_view text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

void WriteResult(const std::wstring& path, const std::wstring& text) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string bytes = Utf8(text);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// Plays an install of 24 files over about 5 s; false when cancelled.
bool PlayProgress(Wizard& wizard) {
  constexpr int kFiles = 24;
  for (int i = 0; i < kFiles; ++i) {
    wchar_t name[64];
    wsprintfW(name, L"plugins\\filter-%02d.dll", i);
    wizard.ShowFile(name);
    for (int step = 0; step < 10; ++step) {
      wizard.Show((i * 10 + step) * 100 / (kFiles * 10));
      if (wizard.CancelRequested()) return false;
      Sleep(20);
    }
  }
  wizard.Show(100);
  return true;
}

std::wstring ChoicesText(const InstallChoices& choices) {
  std::wstring text = L"target=" + choices.target + L"\ncomponents=";
  for (const bool ticked : choices.components)
    text += ticked ? L'1' : L'0';
  text += L"\nstart_menu=" + choices.start_menu_folder.value_or(L"(none)");
  text += std::wstring(L"\ndesktop=") + (choices.desktop_shortcut ? L"1" : L"0");
  text += L"\npath=" + std::to_wstring(static_cast<int>(choices.path)) + L"\n";
  return text;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count < 2) return 2;
  const std::wstring result_path = arguments[1];
  std::wstring language, target = L"C:\\Program Files\\Hello";
  bool passive = false, uninstall = false;
  for (int i = 2; i < count; ++i) {
    const std::wstring_view argument = arguments[i];
    if (argument.starts_with(L"/LANG="))
      language = argument.substr(6);
    else if (argument == L"/PASSIVE")
      passive = true;
    else if (argument == L"/UNINSTALL")
      uninstall = true;
    else if (argument.starts_with(L"/D="))
      target = argument.substr(3);
    else
      return 2;
  }
  // The window carries another program's icon, as the installer carries
  // the setup's: here Notepad's, which every Windows (and Wine) has.
  wchar_t icon_source[MAX_PATH];
  GetWindowsDirectoryW(icon_source, MAX_PATH);
  lstrcatW(icon_source, L"\\notepad.exe");
  Wizard wizard(ChooseLanguage(language), icon_source);
  const ProductInfo product{L"Hello", L"1.2.3", L"Example Ltd"};
  const SetupSettings settings = PreviewSettings();
  wizard.SetSizes(3 * 1024 * 1024, {5 * 1024 * 1024, 12 * 1024 * 1024 + 300 * 1024, 800 * 1024, 0});
  if (uninstall) {
    if (!wizard.ConfirmUninstall(product, target)) {
      WriteResult(result_path, L"cancelled\n");
      return 1602;
    }
    PlayProgress(wizard);
    wizard.Finish(true, {});
    WriteResult(result_path, L"uninstalled\n");
    return 0;
  }
  InstallChoices defaults{target, {true, false, false, true}, L"Hello", false, PathScope::kNone};
  std::wstring text;
  if (passive) {
    if (!wizard.OpenProgress(product)) return 1;
    text = ChoicesText(defaults);
  } else {
    const auto choices = wizard.Run(settings, product, defaults, kLicense);
    if (!choices) {
      WriteResult(result_path, L"cancelled\n");
      return 1602;
    }
    text = ChoicesText(*choices);
  }
  if (!PlayProgress(wizard)) {
    WriteResult(result_path, text + L"cancelled\n");
    return 1602;
  }
  if (!passive) {
    const FinishChoices finish = wizard.Finish(true, {});
    text += std::wstring(L"run=") + (finish.run ? L"1" : L"0") + L"\nreadme=" +
            (finish.show_readme ? L"1" : L"0") + L"\n";
  }
  WriteResult(result_path, text);
  return 0;
}
