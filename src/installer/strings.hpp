// Every text the installer's windows show, in the user's language. The
// tables are UTF-8, compressed (compact in a program every download
// carries), and are expanded and decoded once, for the one language the
// run uses.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vsk::installer {

// One per text; the order is the tables' order. "%1".."%9" stand for the
// arguments of Strings::Format; "&" marks a control's access key.
enum class Text : std::uint8_t {
  kSetupTitle,
  kBack,
  kNext,
  kCancel,
  kInstall,
  kFinish,
  kConfirmCancel,
  kWelcomeTitle,
  kWelcomeText,
  kLicenseTitle,
  kLicenseSubtitle,
  kLicenseAccept,
  kFolderTitle,
  kFolderSubtitle,
  kFolderText,
  kBrowse,
  kSpaceRequired,
  kSpaceAvailable,
  kFolderNotAbsolute,
  kFolderInvalid,
  kFolderDevice,
  kFolderIsFile,
  kFolderDrive,
  kFolderSpace,
  kComponentsTitle,
  kComponentsSubtitle,
  kComponentsText,
  kStartMenuTitle,
  kStartMenuSubtitle,
  kStartMenuText,
  kNoShortcuts,
  kDesktopShortcut,
  kPathNone,
  kPathUser,
  kPathMachine,
  kStartMenuInvalid,
  kReadyTitle,
  kReadySubtitle,
  kReadyText,
  kSummaryFolder,
  kSummaryComponents,
  kSummaryStartMenu,
  kSummaryTasks,
  kProgressTitle,
  kProgressSubtitle,
  kShowDetails,
  kFinishTitle,
  kFinishText,
  kFailedTitle,
  kRunProduct,
  kShowReadme,
  kUninstallTitle,
  kUninstallSubtitle,
  kUninstallText,
  kUninstallButton,
  kUninstallingTitle,
  kUninstallingSubtitle,
  kUninstallDone,
  kUninstallWindowTitle,
  kClose,
  kKilobytes,
  kMegabytes,
  kGigabytes,
  kRestartNeeded,
  kCount  // not a text: how many there are
};

inline constexpr std::size_t kTextCount = static_cast<std::size_t>(Text::kCount);

// The languages there are tables for, by their tags ("en", "de", "fr", "es",
// "it", "pt-BR", "ru", "ja", "zh-CN", "ko"), English first.
std::vector<std::wstring_view> LanguageTags();

// The table for `tag` (a language tag, compared by its primary part without
// case: "de-AT" takes "de"), else for the user's UI language
// (GetUserDefaultUILanguage), else English: an index into LanguageTags().
std::size_t ChooseLanguage(std::wstring_view tag);

// One language's texts, decoded.
class Strings {
 public:
  explicit Strings(std::size_t language);

  const std::wstring& Get(Text text) const { return texts_[static_cast<std::size_t>(text)]; }
  // The text with "%<n>" replaced by the n-th of `arguments` (from 1).
  std::wstring Format(Text text, std::initializer_list<std::wstring_view> arguments) const;
  // `bytes` as "12.3 MB" in this language's units (KB from 1 KiB on).
  std::wstring Size(std::uint64_t bytes) const;

 private:
  std::vector<std::wstring> texts_;
};

// The raw UTF-8 table of `language`, expanded from the packed form the
// program carries: kTextCount texts, each ended by a NUL.
std::string RawTable(std::size_t language);

}  // namespace vsk::installer
