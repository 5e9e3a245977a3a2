// The rights an elevated launcher gives the folder it makes for the
// installer: full control for the system and the administrators, reading
// and running for users, and nothing inherited from the folder it is made
// in (a protected DACL), so that no other program of the user can put,
// change or replace a file in it.
#pragma once

namespace vsk::launcher {

inline constexpr wchar_t kAdministratorsOnlyFolder[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)";

}  // namespace vsk::launcher
