// Who may change a file or folder, judged from its security descriptor: an
// elevated run writes only into folders, and trusts only lists, that nobody
// but the system, the administrators and the user running it can change.
#pragma once

#include <windows.h>

#include <memory>

namespace vsk::installer {

enum class Trust {
  kOwner,  // the owner is trusted (who else may write is not asked)
  // The owner is trusted and no access-allowed entry lets anyone else write,
  // append, delete, change its rights or its owner (entries that only
  // children inherit count too: they become the rights of what is made in it).
  kOwnerAndWriters,
};

// Trusted are SYSTEM, the Administrators, TrustedInstaller and `self` (the
// user the program runs as); CREATOR OWNER and OWNER RIGHTS entries stand
// for the owner, who is judged on its own. Everyone else, from Users,
// Authenticated Users, Everyone and INTERACTIVE to one other user, is not.
// A descriptor without a DACL lets everyone in: not trusted.
bool IsTrusted(PSECURITY_DESCRIPTOR security, PSID self, Trust how);

// The same for the object `handle` is open on (with READ_CONTROL), judged
// for the user of this process.
bool IsTrusted(HANDLE handle, Trust how);

// The owner and DACL of what `handle` is open on; empty when they cannot be
// read.
using SecurityDescriptor = std::unique_ptr<void, HLOCAL(WINAPI*)(HLOCAL)>;
SecurityDescriptor SecurityOf(HANDLE handle);

// What GetTokenInformation tells of this process's token (TokenUser: a
// TOKEN_USER...); empty when it cannot be told.
std::unique_ptr<BYTE[]> TokenInformation(TOKEN_INFORMATION_CLASS what);
inline std::unique_ptr<BYTE[]> CurrentUser() {
  return TokenInformation(TokenUser);
}
inline PSID SidOf(const std::unique_ptr<BYTE[]>& user) {
  return user ? reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid : nullptr;
}

// Full control for SYSTEM and the Administrators, reading and running for
// Users, nothing inherited from above: the rights of Program Files' folders.
inline constexpr wchar_t kAdministratorsOnly[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)";
// Full control for SYSTEM and the folder's owner (OWNER RIGHTS) only.
inline constexpr wchar_t kOwnerOnly[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;OW)";

// What a refusal says of a folder or file that others may change.
inline constexpr wchar_t kOpenToOthersText[] =
    L" may be changed by others than the administrators.";

// A security descriptor made from its SDDL text; empty when it cannot be.
SecurityDescriptor SecurityFromSddl(const wchar_t* sddl);

}  // namespace vsk::installer
