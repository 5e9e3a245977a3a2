/*
 * Judges who may change a file-system object from its owner and DACL, and fetches the descriptors
 * and token data that this judgment needs. IsTrusted first requires the owner to be one of a fixed
 * set of principals or the running user. For kOwnerAndWriters it then walks every ACE and refuses
 * any allow entry that grants a write right to someone outside that set. SecurityOf and
 * SecurityFromSddl return descriptors that LocalFree releases, and TokenInformation supplies the
 * user whose SID is accepted.
 */
#include "folder_rights.hpp"

#include <aclapi.h>
#include <sddl.h>

#include <memory>

namespace vsk::installer {
namespace {

// What lets its holder change an object or what a folder holds.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                     FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE |
                                     WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// S-1-5-18, S-1-5-32-544, S-1-5-80-956008885-3418522649-1831038044-1853292631-
// 2271478464, S-1-3-0 and S-1-3-4, as binary SIDs: revision, count of
// sub-authorities, the 48-bit authority (big endian), the sub-authorities
// (little endian).
constexpr BYTE kSystem[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
constexpr BYTE kAdministrators[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
constexpr BYTE kTrustedInstaller[] = {
    1,    6,    0,    0,    0,    0,    0,    5,    80,   0,    0,    0,    0xB5, 0x89, 0xFB, 0x38,
    0x19, 0x84, 0xC2, 0xCB, 0x5C, 0x6C, 0x23, 0x6D, 0x57, 0x00, 0x77, 0x6E, 0xC0, 0x02, 0x64, 0x87};
constexpr BYTE kCreatorOwner[] = {1, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0};
constexpr BYTE kOwnerRights[] = {1, 1, 0, 0, 0, 0, 0, 3, 4, 0, 0, 0};

// The placeholders stand for whoever owns the object, so they count only when entries are judged
// and are not accepted as the owner itself. A null or invalid SID is never accepted.
bool IsOneOf(PSID sid, PSID self, bool owner_placeholders) {
  if (sid == nullptr || !IsValidSid(sid)) return false;
  for (const BYTE* trusted :
       {kSystem, kAdministrators, kTrustedInstaller, kCreatorOwner, kOwnerRights}) {
    if (!owner_placeholders && (trusted == kCreatorOwner || trusted == kOwnerRights)) continue;
    if (EqualSid(sid, const_cast<BYTE*>(trusted))) return true;
  }
  return self != nullptr && EqualSid(sid, self);
}

// Only allow entries are weighed: a deny entry can take rights away but never adds a writer, so it
// is passed over.
bool WritersAreTrusted(PACL dacl, PSID self) {
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return false;
    const BYTE type = static_cast<ACE_HEADER*>(ace)->AceType;
    if (type == ACCESS_ALLOWED_ACE_TYPE) {
      const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      // The generic bits are in the mask because inherit-only entries may carry them unmapped.
      if ((allowed->Mask & kWriteRights) != 0 &&
          !IsOneOf(const_cast<DWORD*>(&allowed->SidStart), self, true)) {
        return false;
      }
    } else if (type == ACCESS_ALLOWED_COMPOUND_ACE_TYPE || type == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
               type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
               type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE) {
      // The check stops at the first such entry, so any entry after it is never looked at.
      return false;  // grants that are not read here: not trusted
    }
  }
  return true;
}

}  // namespace

bool IsTrusted(PSECURITY_DESCRIPTOR security, PSID self, Trust how) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(security, &owner, &defaulted) || !IsOneOf(owner, self, false)) {
    return false;
  }
  if (how == Trust::kOwner) return true;
  BOOL present = FALSE;
  PACL dacl = nullptr;
  // A DACL that is absent or null grants everyone everything, so it fails the check.
  return GetSecurityDescriptorDacl(security, &present, &dacl, &defaulted) && present &&
         dacl != nullptr && WritersAreTrusted(dacl, self);
}

std::unique_ptr<BYTE[]> TokenInformation(TOKEN_INFORMATION_CLASS what) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  // The first call only learns the size. If that call fails outright, the second fails too and the
  // result is reset to empty.
  GetTokenInformation(token, what, nullptr, 0, &size);
  auto information = std::make_unique<BYTE[]>(size);
  if (!GetTokenInformation(token, what, information.get(), size, &size)) information.reset();
  CloseHandle(token);
  return information;
}

SecurityDescriptor SecurityOf(HANDLE handle) {
  PSECURITY_DESCRIPTOR security = nullptr;
  // Reading the owner and DACL needs READ_CONTROL on the handle. On failure the pointer is set
  // back to null so that the wrapper stays empty.
  if (GetSecurityInfo(handle, SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      nullptr, nullptr, &security) != ERROR_SUCCESS) {
    security = nullptr;
  }
  return SecurityDescriptor(security, &LocalFree);
}

bool IsTrusted(HANDLE handle, Trust how) {
  const SecurityDescriptor security = SecurityOf(handle);
  const auto user = CurrentUser();
  // A missing descriptor or a missing user makes the answer false, never true.
  return security && user && IsTrusted(security.get(), SidOf(user), how);
}

SecurityDescriptor SecurityFromSddl(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR security = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &security,
                                                            nullptr)) {
    security = nullptr;
  }
  return SecurityDescriptor(security, &LocalFree);
}

}  // namespace vsk::installer
