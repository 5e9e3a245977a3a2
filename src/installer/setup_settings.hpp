// What the vendor says about the setup, beyond its version information: the
// member Installer\Setup.ini of the first archive (UTF-8 text, whatever the
// archive's name encoding), written by VskCPack or by hand. Every key is
// optional: a setup without the member installs as before (every member,
// the default folder, no shortcuts, no wizard pages beyond the defaults).
//
//   # a comment; blank lines are ignored; keys are ASCII, without case
//   identity = Hello               uninstall key name (default: ProductName)
//   display_name = Hello 1.2.3     shown in Programs and Features
//   install_folder = Example Ltd\Hello
//                                  below Program Files or the user's Programs
//   display_icon = bin\hello.exe   installed member ("<member>,<index>" too)
//   url_info_about = https://example.com
//   help_link = https://example.com/help
//   contact = support@example.com
//   license = Installer\License.txt         first-archive member, plain text
//   license.de = Installer\License.de.txt   the same for a language (tag)
//   readme = docs\README.txt       installed member the finish page offers
//   run = bin\hello.exe            installed program the finish page offers
//   start_menu_folder = Hello      default Start-menu folder; absent: none
//   shortcut = bin\hello.exe|Hello          repeatable: member | link name
//   desktop_shortcut = bin\hello.exe|Hello  offered, unticked by default
//   modify_path = bin              folder (below the target) offered for PATH
//   path_default = none            none | user | machine
//   allow_downgrade = no           yes lets an older version replace a newer
//   migrate_uninstall_key = Hello  another installer's uninstall key, whose
//                                  QuietUninstallString runs first
//
//   [component plugins]            a component, by id (ASCII, no blanks)
//   display_name = Plug-ins
//   description = Extra import filters
//   group = Extras                 shown under this group's name
//   flags = required disabled hidden        any of the three
//   depends = applications         ids, blank-separated
//   member = plugins\a.dll         repeatable: a second-block member
//
// A member no component names is always installed. Unknown keys, a key
// outside its section, a repeated single key or a component named twice
// are refused, so that a typo never passes silently.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vsk::installer {

// The first archive's member that holds the settings.
inline constexpr std::string_view kSettingsMember = "Installer\\Setup.ini";

struct Shortcut {
  std::wstring target;  // member name below the target folder
  std::wstring name;    // the link's name, without ".lnk"
};

enum class PathScope : unsigned char { kNone, kUser, kMachine };

struct Component {
  std::wstring id;
  std::wstring display_name;  // the id when absent
  std::wstring description;
  std::wstring group;
  bool required = false;              // always installed; shown ticked and greyed
  bool disabled = false;              // unticked by default
  bool hidden = false;                // not shown; installed unless disabled
  std::vector<std::wstring> depends;  // ids
  std::vector<std::wstring> members;  // member names as the archive has them
};

struct LocalisedText {
  std::wstring language;  // "" for the default, else a tag such as "de"
  std::wstring member;
};

struct SetupSettings {
  std::wstring identity;
  std::wstring display_name;
  std::wstring install_folder;
  std::wstring display_icon;
  std::wstring url_info_about;
  std::wstring help_link;
  std::wstring contact;
  std::vector<LocalisedText> licenses;
  std::wstring readme;
  std::wstring run;
  std::optional<std::wstring> start_menu_folder;
  std::vector<Shortcut> shortcuts;
  std::optional<Shortcut> desktop_shortcut;
  std::wstring modify_path;
  PathScope path_default = PathScope::kNone;
  bool allow_downgrade = false;
  std::wstring migrate_uninstall_key;
  std::vector<Component> components;
};

// Reads the settings text; nothing, with `problem` set (line number and
// reason), when it is not well formed.
std::optional<SetupSettings> ParseSetupSettings(std::string_view utf8, std::wstring& problem);

// What the user chose, in the wizard or on the command line; the install
// run does exactly this.
struct InstallChoices {
  std::wstring target;  // absolute, no trailing "\"
  // One per SetupSettings::components, in order: whether it is installed.
  std::vector<bool> components;
  std::optional<std::wstring> start_menu_folder;  // nothing: no shortcuts
  bool desktop_shortcut = false;
  PathScope path = PathScope::kNone;
};

}  // namespace vsk::installer
