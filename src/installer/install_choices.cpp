/*
 * Works out the choices an install run starts from. DefaultChoices picks the target folder (the
 * /D= folder, else an earlier install's location, else a default folder) and marks components from
 * /COMPONENTS= or from their disabled flag. AddRequiredAndDependencies then closes that set over
 * required components and dependencies. Components are matched by id through IndexOf, which
 * returns the component count when no id matches; RefusalOfComponents uses that to reject unknown
 * ids, and IsChosenMember filters archive members by the chosen components that name them.
 */
#include "install_choices.hpp"

#include <windows.h>

#include <algorithm>

#include "files.hpp"
#include "upgrade.hpp"

namespace vsk::installer {
namespace {

// `folder` as an absolute path without a trailing "\" (relative ones are
// taken from the current folder), or empty.
std::wstring AbsoluteFolder(const std::wstring& folder) {
  if (folder.empty()) return folder;
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetFullPathNameW(folder.c_str(), MAX_PATH, buffer, nullptr);
  // GetFullPathNameW returns 0 on failure, or the size it needs (terminator included) when the
  // buffer is too small, so either case yields an empty folder.
  if (length == 0 || length >= MAX_PATH) return {};
  std::wstring path(buffer, length);
  // Every trailing backslash goes, so "C:\" becomes "C:".
  while (!path.empty() && path.back() == L'\\')
    path.pop_back();
  return path;
}

// Ids match exactly (case-sensitive ==); the result is components.size() when no component has
// `id`, and callers compare against that size.
std::size_t IndexOf(const SetupSettings& settings, std::wstring_view id) {
  const auto& all = settings.components;
  return static_cast<std::size_t>(
      std::find_if(all.begin(), all.end(), [&](const Component& c) { return c.id == id; }) -
      all.begin());
}

}  // namespace

std::wstring IdentityOf(const SetupSettings& settings, const ProductInfo& product) {
  return settings.identity.empty() ? product.name : settings.identity;
}

std::wstring RefusalOfComponents(const SetupSettings& settings, const CommandLine& args) {
  if (!args.components) return {};
  for (const std::wstring& id : *args.components) {
    if (IndexOf(settings, id) == settings.components.size()) {
      return Cat({L"\"/COMPONENTS=\" names \"", id, L"\", which this setup does not have."});
    }
  }
  return {};
}

void AddRequiredAndDependencies(const SetupSettings& settings, std::vector<bool>& chosen) {
  const auto& all = settings.components;
  // resize keeps existing entries and pads new ones with false.
  chosen.resize(all.size());
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].required) chosen[i] = true;
  // Until nothing changes: a dependency may depend on more.
  for (bool added = true; added;) {
    added = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (!chosen[i]) continue;
      for (const std::wstring& id : all[i].depends) {
        const std::size_t needed = IndexOf(settings, id);
        // Ids in `depends` that name no component are skipped. Example: A(0) depends on B(2), B on
        // C(1), only A chosen: pass one adds B at i=0 and C at i=2; pass two adds nothing and the
        // loop ends.
        if (needed < all.size() && !chosen[needed]) added = chosen[needed] = true;
      }
    }
  }
}

InstallChoices DefaultChoices(const SetupSettings& settings, const ProductInfo& product,
                              bool elevated, const CommandLine& args) {
  InstallChoices choices;
  if (!args.target.empty()) {
    choices.target = AbsoluteFolder(args.target);
  } else if (const auto earlier = FindEarlierInstall(IdentityOf(settings, product), elevated)) {
    choices.target = AbsoluteFolder(earlier->location);
  } else {
    choices.target = DefaultTargetFolder(product, elevated, settings.install_folder);
  }
  for (const Component& component : settings.components) {
    // With /COMPONENTS= given, exactly the listed ids start chosen, disabled ones included;
    // otherwise every component that is not disabled.
    choices.components.push_back(args.components
                                     ? std::find(args.components->begin(), args.components->end(),
                                                 component.id) != args.components->end()
                                     : !component.disabled);
  }
  AddRequiredAndDependencies(settings, choices.components);
  choices.start_menu_folder = settings.start_menu_folder;
  if (!settings.modify_path.empty()) {
    // When modify_path is empty, choices.path keeps its default-constructed value.
    choices.path = settings.path_default == PathScope::kMachine && !elevated
                       ? PathScope::kUser
                       : settings.path_default;
  }
  return choices;
}

bool IsChosenMember(const SetupSettings& settings, const InstallChoices& choices,
                    std::wstring_view member) {
  // A member named by no component is installed; one named only by unchosen components is not.
  // Names compare with SameName, not ==.
  bool named = false;
  for (std::size_t i = 0; i < settings.components.size(); ++i) {
    for (const std::wstring& name : settings.components[i].members) {
      if (!SameName(name, member)) continue;
      // The bound check treats a choices vector shorter than the component list as unchosen for
      // the missing entries.
      if (i < choices.components.size() && choices.components[i]) return true;
      named = true;
    }
  }
  return !named;
}

}  // namespace vsk::installer
