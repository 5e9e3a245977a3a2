/*
 * Parses the setup settings text line by line into SetupSettings. ParseSetupSettings strips a
 * UTF-8 byte order mark, splits the text at "\n" (dropping a trailing "\r") and hands each line to
 * Parser::Line; the first refused line stops the parse and is reported with its number and text.
 * Lines before any "[component <id>]" header fill setup keys, and later lines fill the newest
 * component. `seen_` holds the single keys of the current section, so that a repeat is refused.
 * Finish then gives unnamed components their id as display name and checks every `depends` id;
 * path-like values are checked by shape and stored with "\" separators.
 */
#include "setup_settings.hpp"

#include <algorithm>

#include <vsk/member_names.hpp>
#include <vsk/unicode.hpp>

#include "files.hpp"

namespace vsk::installer {
namespace {

char AsciiLower(char c) {
  // Only the ASCII letters change; the bytes of multi-byte UTF-8 sequences pass through untouched.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    c = AsciiLower(c);
  return lower;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

// An id or a language tag: ASCII letters, digits, "_", "-" and ".".
bool IsIdentifier(std::string_view text) {
  // Letters of either case pass, because each character is lowered before the letter test. Empty
  // text is refused.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    const char lower = AsciiLower(c);
    return (lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

// What a key's value is checked as before it is stored.
enum class Shape : unsigned char {
  kText,        // any text
  kFolderName,  // one folder and registry key name
  kMember,      // a relative path below the install folder
  kIcon,        // a member, perhaps followed by ",<index>"
};

// The plain text keys and the field each fills.
template <typename Owner>
struct TextKey {
  std::string_view name;
  // A pointer to member, so that one loop can fill whichever field a key names.
  std::wstring Owner::*field;
  Shape shape;
};
constexpr TextKey<SetupSettings> kSetupKeys[] = {
    {"identity", &SetupSettings::identity, Shape::kFolderName},
    {"display_name", &SetupSettings::display_name, Shape::kText},
    {"install_folder", &SetupSettings::install_folder, Shape::kMember},
    {"display_icon", &SetupSettings::display_icon, Shape::kIcon},
    {"url_info_about", &SetupSettings::url_info_about, Shape::kText},
    {"help_link", &SetupSettings::help_link, Shape::kText},
    {"contact", &SetupSettings::contact, Shape::kText},
    {"readme", &SetupSettings::readme, Shape::kMember},
    {"run", &SetupSettings::run, Shape::kMember},
    {"modify_path", &SetupSettings::modify_path, Shape::kMember},
    {"migrate_uninstall_key", &SetupSettings::migrate_uninstall_key, Shape::kFolderName},
};
constexpr TextKey<Component> kComponentKeys[] = {
    {"display_name", &Component::display_name, Shape::kText},
    {"description", &Component::description, Shape::kText},
    {"group", &Component::group, Shape::kText},
};

// Member names as the install walk spells them: "\" between parts.
std::wstring Backslashed(std::wstring path) {
  // For example, "bin/hello.exe" becomes "bin\hello.exe".
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

bool IsSafeMember(std::wstring_view member) {
  return !vsk::UnsafeMemberName(vsk::WideToUtf8(member));
}

// Whether `value` has the shape; an icon's ",<index>" is checked as digits.
bool HasShape(const std::wstring& value, Shape shape) {
  switch (shape) {
    case Shape::kText:
      return true;
    case Shape::kFolderName:
      // A folder name may contain no separator at all: "Example Ltd\Hello" is refused here but
      // passes as kMember.
      return value.find_first_of(L"\\/") == std::wstring::npos && IsSafeMember(value);
    case Shape::kMember:
      return IsSafeMember(value);
    case Shape::kIcon: {
      // The split is at the last comma. For "bin\hello.exe,-2", the "-" is dropped, "2" is all
      // digits, and "bin\hello.exe" is then checked as a member. "a,b.exe" is refused because
      // "b.exe" is not digits, and "hello.exe," is refused because its index is empty.
      const std::size_t comma = value.rfind(L',');
      if (comma == std::wstring::npos) return IsSafeMember(value);
      std::wstring_view index = std::wstring_view(value).substr(comma + 1);
      if (!index.empty() && index.front() == L'-') index.remove_prefix(1);
      return !index.empty() && std::all_of(index.begin(), index.end(), [](wchar_t c) {
        return c >= L'0' && c <= L'9';
      }) && IsSafeMember(std::wstring_view(value).substr(0, comma));
    }
  }
  // Reached only by a value outside the four shapes.
  return false;
}

// Reads the settings line by line; each method returns the reason a line is
// refused, or nullptr.
class Parser {
 public:
  const wchar_t* Line(std::string_view line) {
    line = Trim(line);
    // A comment must start its line (after blanks); a "#" later in a line stays part of the value.
    if (line.empty() || line.front() == '#' || line.front() == ';') return nullptr;
    if (line.front() == '[') return Section(line);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return L"is no \"key = value\" line.";
    // Keys are lowered, so "Display_Name" and "display_name" are the same key; the value keeps its
    // case.
    const std::string key = Lower(Trim(line.substr(0, equals)));
    const auto value = vsk::Utf8ToWide(Trim(line.substr(equals + 1)));
    if (!value) return L"is not UTF-8 text.";
    if (value->empty()) return L"gives a key no value.";
    // The repeat check comes before the handler, so a repeated key is refused even if its value
    // would be bad too.
    if (std::find(seen_.begin(), seen_.end(), key) != seen_.end()) return L"repeats its key.";
    // Whether any component exists decides the section: once the first header is read, setup keys
    // are no longer accepted.
    const wchar_t* why =
        settings_.components.empty() ? SetupKey(key, *value) : ComponentKey(key, *value);
    // The repeatable keys never enter the list.
    if (why == nullptr && key != "shortcut" && key != "member") seen_.push_back(key);
    return why;
  }

  // The checks that need the whole text; the settings then complete.
  const wchar_t* Finish() {
    for (Component& component : settings_.components) {
      // The display name is filled only after all lines, so a component's later "display_name"
      // line still wins.
      if (component.display_name.empty()) component.display_name = component.id;
      for (const std::wstring& id : component.depends) {
        // Dependencies are checked only after all lines, so `depends` may name a component
        // declared further down.
        if (!std::any_of(settings_.components.begin(), settings_.components.end(),
                         [&](const Component& other) { return other.id == id; })) {
          return L"a component depends on one that is not there.";
        }
      }
    }
    return nullptr;
  }

  SetupSettings& settings() { return settings_; }

 private:
  const wchar_t* Section(std::string_view line) {
    // Here the line is trimmed and starts with "[". A lone "[" fails this test, and "[]" fails the
    // length test below.
    if (line.back() != ']') return L"is no section header.";
    line = Trim(line.substr(1, line.size() - 2));
    constexpr std::string_view kComponent = "component";
    // The id must follow "component" (any case) and a blank: "[Component  plugins ]" gives
    // "plugins", while "[componentx]" is refused.
    if (line.size() <= kComponent.size() ||
        Lower(line.substr(0, kComponent.size())) != kComponent ||
        !IsBlank(line[kComponent.size()])) {
      return L"names a section other than \"[component <id>]\".";
    }
    const std::string_view id = Trim(line.substr(kComponent.size()));
    if (!IsIdentifier(id)) return L"names a component without a valid id.";
    const std::wstring wide(id.begin(), id.end());
    for (const Component& other : settings_.components)
      if (other.id == wide) return L"names a component a second time.";
    settings_.components.emplace_back().id = wide;
    // Each component may give its own display_name and other single keys once.
    seen_.clear();
    return nullptr;
  }

  const wchar_t* SetupKey(const std::string& key, const std::wstring& value) {
    for (const auto& text : kSetupKeys) {
      if (key != text.name) continue;
      if (!HasShape(value, text.shape)) return L"gives a name or path that cannot be used.";
      // kText values are kept as written; the path shapes are stored with backslashes.
      settings_.*text.field = text.shape == Shape::kText ? value : Backslashed(value);
      return nullptr;
    }
    // The tag starts after "license." and is lowered along with the key. "license" gives an empty
    // tag, the default language; "license.de" gives "de"; "license." has an empty tag and is
    // refused. A repeated "license.de" is caught by `seen_`.
    if (key == "license" || key.starts_with("license.")) {
      const std::string_view tag =
          std::string_view(key).substr(std::min<std::size_t>(key.size(), 8));
      if (key.size() > 7 && !IsIdentifier(tag)) return L"gives a licence an invalid language tag.";
      settings_.licenses.push_back({std::wstring(tag.begin(), tag.end()), Backslashed(value)});
      return nullptr;
    }
    if (key == "start_menu_folder") {
      if (!HasShape(value, Shape::kMember))
        return L"gives a Start-menu folder that cannot be used.";
      settings_.start_menu_folder = Backslashed(value);
      return nullptr;
    }
    if (key == "shortcut" || key == "desktop_shortcut") {
      // The value splits at its first "|", and both sides are trimmed. For example, "bin/hello.exe
      // | Hello" gives the target "bin\hello.exe" and the name "Hello". The name must be a single
      // folder name.
      const std::size_t bar = value.find(L'|');
      if (bar == std::wstring::npos) return L"gives a shortcut without \"member | name\".";
      Shortcut link{Backslashed(Trimmed(value.substr(0, bar))), Trimmed(value.substr(bar + 1))};
      if (!IsSafeMember(link.target) || !HasShape(link.name, Shape::kFolderName)) {
        return L"gives a shortcut a target or name that cannot be used.";
      }
      if (key == "shortcut") {
        settings_.shortcuts.push_back(std::move(link));
      } else {
        settings_.desktop_shortcut = std::move(link);
      }
      return nullptr;
    }
    if (key == "path_default") {
      constexpr std::wstring_view kScopes[] = {L"none", L"user", L"machine"};
      // The match is exact and case-sensitive, so "User" is refused. The position in the list maps
      // to kNone, kUser, kMachine in that order.
      const auto scope = std::find(std::begin(kScopes), std::end(kScopes), value);
      if (scope == std::end(kScopes))
        return L"gives path_default other than none, user or machine.";
      settings_.path_default = static_cast<PathScope>(scope - std::begin(kScopes));
      return nullptr;
    }
    if (key == "allow_downgrade") {
      if (value != L"yes" && value != L"no") return L"gives allow_downgrade other than yes or no.";
      settings_.allow_downgrade = value == L"yes";
      return nullptr;
    }
    return L"has a key that is unknown here.";
  }

  const wchar_t* ComponentKey(const std::string& key, const std::wstring& value) {
    Component& component = settings_.components.back();
    for (const auto& text : kComponentKeys) {
      if (key != text.name) continue;
      // Component text keys are stored unchecked and without backslashing.
      component.*text.field = value;
      return nullptr;
    }
    if (key == "member") {
      // The member is checked as written and stored with backslashes.
      if (!IsSafeMember(value)) return L"gives a member name that cannot be used.";
      component.members.push_back(Backslashed(value));
      return nullptr;
    }
    const bool flags = key == "flags";
    if (flags || key == "depends") {
      // Words are split at runs of blanks. A repeated flag or dependency is accepted; an invalid
      // word refuses the line, which ends the parse.
      for (const std::wstring& word : Words(value)) {
        if (!flags) {
          if (!IsIdentifier(vsk::WideToUtf8(word))) return L"names a component without a valid id.";
          component.depends.push_back(word);
        } else if (word == L"required") {
          component.required = true;
        } else if (word == L"disabled") {
          component.disabled = true;
        } else if (word == L"hidden") {
          component.hidden = true;
        } else {
          return L"gives a flag other than required, disabled or hidden.";
        }
      }
      return nullptr;
    }
    return L"has a key that is unknown here.";
  }

  static std::wstring Trimmed(std::wstring_view text) {
    while (!text.empty() && (text.front() == L' ' || text.front() == L'\t'))
      text.remove_prefix(1);
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\t'))
      text.remove_suffix(1);
    return std::wstring(text);
  }

  static std::vector<std::wstring> Words(std::wstring_view text) {
    std::vector<std::wstring> words;
    for (std::size_t at = 0; at < text.size();) {
      // When no blank is left, npos is capped at the size. Runs of blanks give empty spans, which
      // are skipped: "a  b" yields "a" and then "b".
      const std::size_t end = std::min(text.find_first_of(L" \t", at), text.size());
      if (end > at) words.emplace_back(text.substr(at, end - at));
      at = end + 1;
    }
    return words;
  }

  SetupSettings settings_;
  std::vector<std::string> seen_;  // the single keys of the current section
};

}  // namespace

std::optional<SetupSettings> ParseSetupSettings(std::string_view utf8, std::wstring& problem) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (utf8.starts_with(kByteOrderMark)) utf8.remove_prefix(kByteOrderMark.size());
  Parser parser;
  // Numbering starts at 1 and counts blank and comment lines too. A final "\n" adds no empty line,
  // and a last line without one is still read.
  for (std::size_t number = 1; !utf8.empty(); ++number) {
    const std::size_t end = std::min(utf8.find('\n'), utf8.size());
    std::string_view line = utf8.substr(0, end);
    utf8.remove_prefix(std::min(end + 1, utf8.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const wchar_t* why = parser.Line(line)) {
      // The refused line is shown trimmed, or as "?" when it is not UTF-8.
      problem = Cat({L"Line ", Decimal(number), L" (\"", vsk::Utf8ToWide(Trim(line)).value_or(L"?"),
                     L"\") ", why});
      return std::nullopt;
    }
  }
  if (const wchar_t* why = parser.Finish()) {
    problem = Cat({L"In the settings, ", why});
    return std::nullopt;
  }
  return std::move(parser.settings());
}

}  // namespace vsk::installer
