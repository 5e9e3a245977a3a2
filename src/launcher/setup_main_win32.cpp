// Setup.exe: the self-extracting installer's launcher. A GUI-subsystem
// program that creates no window; its inputs are its own file, the offset
// stored in PayloadMarker and its arguments, which it passes on to the
// installer.
#include <windows.h>

#include <array>
#include <cstdint>

#include "main_flow.hpp"
#include "platform_win32.hpp"

namespace {

// The marker text, the stored offset of the first PayloadBlock and the
// digest of the payload. "X" and three zero bytes mark a launcher without
// payload; `vskarc stamp` writes the real offset and, in place of the
// placeholder text, the digest into the file. This must stay the only copy
// of the marker text in the file: it is read through a volatile reference,
// so the compiler can neither fold it into a second copy (an immediate, a
// merged string) nor drop it.
extern const volatile std::uint8_t PayloadMarker[vsk::kPayloadMarkerSize + vsk::kPayloadDigestSize];
const volatile std::uint8_t PayloadMarker[vsk::kPayloadMarkerSize + vsk::kPayloadDigestSize] = {
    'V', 'S', 'K', '_', 'S', 'I', 'Z', 'E', 'X', 0,   0,   0,   'V', 'S', 'K',
    ' ', 'p', 'i', 'e', 'c', 'e', ' ', 't', 'a', 'b', 'l', 'e', ':', ' ', 'n',
    'o', 't', ' ', 's', 't', 'a', 'm', 'p', 'e', 'd', ' ', 'y', 'e', 't'};

// `count` bytes of the marker from `from` on, as the image holds them now.
template <std::size_t count>
std::array<std::uint8_t, count> MarkerBytes(std::size_t from) {
  std::array<std::uint8_t, count> bytes{};
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = PayloadMarker[from + i];
  return bytes;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  vsk::launcher::RestrictDllSearchToSystem32();
  vsk::launcher::Win32Platform platform;
  const auto marker_text = MarkerBytes<vsk::kMarkerTextSize>(0);
  const auto payload_digest = MarkerBytes<vsk::kPayloadDigestSize>(vsk::kPayloadDigestOffset);
  return vsk::launcher::RunLauncher(platform, marker_text, payload_digest);
}
