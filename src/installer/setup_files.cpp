#include "setup_files.hpp"

#include <cstdint>

#include "files.hpp"

namespace vsk::installer {
namespace {

// Adopts an inherited handle, or opens `path` for reading while others may
// only read it; nullptr when neither gives an open file.
std::unique_ptr<vsk::TFileStream> Open(const std::wstring& path,
                                       const std::vector<std::uintptr_t>& handles,
                                       std::size_t index) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (handles.empty()) {
    handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  } else if (GetFileType(reinterpret_cast<HANDLE>(handles[index])) == FILE_TYPE_DISK) {
    handle = reinterpret_cast<HANDLE>(handles[index]);
  }
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<vsk::TFileStream>(vsk::WideToUtf8(path),
                                            reinterpret_cast<std::intptr_t>(handle));
}

[[noreturn]] void RaiseDamaged() {
  vsk::Raise(
      vsk::Exception("ESetupDamaged", "The setup file is damaged: its second block is cut short."));
}

// The 32-bit length field of a payload block at `offset`.
std::int32_t BlockLength(vsk::TStream& setup, std::int64_t offset) {
  std::uint8_t field[vsk::kBlockLengthSize];
  if (offset + vsk::kBlockLengthSize > setup.Size()) RaiseDamaged();
  setup.SetPosition(static_cast<std::int32_t>(offset));
  setup.ReadBuffer(field, vsk::kBlockLengthSize);
  const auto length = vsk::LoadLittleEndian<std::int32_t>(field);
  if (length < 0) RaiseDamaged();
  return length;
}

}  // namespace

std::optional<SetupFiles> OpenSetupFiles(const CommandLine& args, std::wstring& problem) {
  SetupFiles files{Open(args.source, args.handles, 0), Open(args.data, args.handles, 1)};
  if (files.setup && files.data) return files;
  problem = Cat({L"Cannot open ", files.setup ? args.data : args.source});
  return std::nullopt;
}

// The launcher's image names where its payload starts; the first block's
// length field leads to the second's.
std::unique_ptr<vsk::TStream> OpenSecondBlock(vsk::TStream& setup) {
  const std::int32_t first = vsk::FindPayloadOffset(setup, vsk::kMarkerText);
  if (first <= 0) RaiseDamaged();
  const std::int64_t second =
      std::int64_t{first} + vsk::kBlockLengthSize + BlockLength(setup, first);
  const std::int32_t length = BlockLength(setup, second);
  const std::int64_t archive = second + vsk::kBlockLengthSize;
  if (archive + length > setup.Size()) RaiseDamaged();
  return std::make_unique<vsk::TStreamWindow>(setup, static_cast<std::int32_t>(archive), length);
}

}  // namespace vsk::installer
