// The rights of the elevated launcher's own folder, read back as the system
// reads them. (Wine keeps no rights on folders it makes, so an end-to-end
// run cannot show them; this shows what the launcher asks for.)
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <sddl.h>

#include "folder_rights_win32.hpp"

namespace vsk::test {
namespace {

struct Ace {
  std::wstring sid;  // SDDL form: "SY", "BA", "BU" as the well-known SIDs' strings
  ACCESS_MASK mask = 0;
  BYTE flags = 0;
};

std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"?";
  std::wstring result = text;
  LocalFree(text);
  return result;
}

TEST(AdministratorsOnlyFolder, OnlyTheSystemAndAdministratorsWriteAndNothingIsInherited) {
  PSECURITY_DESCRIPTOR security = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      launcher::kAdministratorsOnlyFolder, SDDL_REVISION_1, &security, nullptr));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(security, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);  // nothing from the Temp folder's rights
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(security, &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl != nullptr);

  std::vector<Ace> aces;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    aces.push_back(
        {SidText(const_cast<DWORD*>(&allowed->SidStart)), allowed->Mask, allowed->Header.AceFlags});
  }
  LocalFree(security);

  constexpr ACCESS_MASK kAnyWrite = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA |
                                    FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                    FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;
  ASSERT_EQ(aces.size(), 3u);
  EXPECT_EQ(aces[0].sid, L"S-1-5-18");      // SYSTEM
  EXPECT_EQ(aces[1].sid, L"S-1-5-32-544");  // Administrators
  EXPECT_EQ(aces[2].sid, L"S-1-5-32-545");  // Users
  for (const Ace& ace : aces) {
    EXPECT_EQ(ace.flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);  // the files in it too
  }
  EXPECT_EQ(aces[0].mask & FILE_ALL_ACCESS, FILE_ALL_ACCESS);
  EXPECT_EQ(aces[1].mask & FILE_ALL_ACCESS, FILE_ALL_ACCESS);
  EXPECT_EQ(aces[2].mask & kAnyWrite, 0u);
  EXPECT_NE(aces[2].mask & (GENERIC_READ | FILE_READ_DATA), 0u);
}

}  // namespace
}  // namespace vsk::test
