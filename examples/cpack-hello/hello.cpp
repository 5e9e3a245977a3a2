// The sample product's main program: greets, then lets every plug-in in
// ..\plugins (beside bin\) greet too.
#include <windows.h>

#include <cstdio>
#include <string>

#include "hello_core.hpp"

namespace {

// The folder of this program's file, with a trailing backslash.
std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return L"";
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// Each plug-in exports `const char* Greeting()`.
void RunPlugins() {
  const std::wstring plugins = ProgramFolder() + L"..\\plugins\\";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((plugins + L"*.dll").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    HMODULE plugin = LoadLibraryW((plugins + found.cFileName).c_str());
    if (plugin == nullptr) continue;
    using Greeting = const char* (*)();
    // Through void*: FARPROC's own type has nothing to do with the export's.
    void* address = reinterpret_cast<void*>(GetProcAddress(plugin, "Greeting"));
    if (auto greeting = reinterpret_cast<Greeting>(address)) {
      std::printf("  %s\n", greeting());
    }
    FreeLibrary(plugin);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

int main() {
  std::printf("%s\n", hello::Greeting());
  RunPlugins();
  return 0;
}
