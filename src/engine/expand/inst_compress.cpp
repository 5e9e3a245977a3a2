#include "vsk/inst_compress.hpp"

#include <algorithm>

#include "vsk/archive_walk.hpp"
#include "vsk/codec_pipeline.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/methods.hpp"

namespace vsk {

void TVSInstCompress::SetTargetPath(const std::string& value) {
  target_path_ = value;
  if (!value.empty() && value.back() != '\\') target_path_ += '\\';
}

void TVSInstCompress::ExpandArchive(TStream& archive, TStream& dest,
                                    const std::string& member_name) {
  const ArchiveInfo info = ReadArchiveInfo(*this, archive);
  WalkMembers(*this, archive, info, [&](const ArchiveMember& member) {
    if (!SameMemberName(member.Name, member_name)) return;
    ExpandEntry(dest, archive, member.Entry.CompressedSize, member.Entry.ExpandedSize,
                member.Entry.Checksum, member.Entry.Method, info.MethodId, member.Entry.KeyFlag);
  });
}

void TVSInstCompress::ReadArchiveHeader(TStream& archive, ArchiveHeader& header,
                                        std::string& method_id) {
  method_id.assign(3, '\0');
  if (archive.Size() - archive.Position() < kArchiveHeaderSize) {
    InitArchiveHeader(header, method_id, caMulti, 0);
    return;
  }
  ArchiveHeaderBytes bytes{};
  archive.ReadBuffer(bytes.data(), kArchiveHeaderSize);
  header = DecodeArchiveHeader(bytes);
  if (header.Signature != kArchiveSignature) Raise(EInvalidHeader());
  if (header.ArchiveType != caMulti) Raise(EInvalidHeaderArchiveType());
  method_id.assign(header.MethodId.begin(), header.MethodId.end());
  // Only to refuse an id that neither the table nor OnRecognize accepts.
  RecognizeMethod(method_id);
}

void TVSInstCompress::InitArchiveHeader(ArchiveHeader& header, std::string_view method_id,
                                        std::uint8_t archive_type, std::int32_t total_size) const {
  header.Signature = kArchiveSignature;
  header.MethodId = {};
  std::copy_n(method_id.begin(), std::min<std::size_t>(method_id.size(), 3),
              header.MethodId.begin());
  header.TotalSize = total_size;
  header.ArchiveType = archive_type;
  header.Reserved = 0;
  header.KeyFlag = Key > 0 ? kKeyFlagScrambled : 0;
}

std::uint8_t TVSInstCompress::RecognizeMethod(const std::string& method_id) {
  if (const MethodInfo* row = FindMethodById(method_id)) return row->Index;
  if (OnRecognize) {
    bool recognized = false;
    OnRecognize(method_id, recognized);
    if (recognized) return kMethodCustom;
  }
  Raise(EUnrecognizedCompressionMethod(method_id));
}

bool TVSInstCompress::ReadEntryHeader(TStream& archive, EntryHeader& entry, std::string& name) {
  EntryHeaderBytes bytes{};
  if (archive.Read(bytes.data(), kEntryHeaderSize) != kEntryHeaderSize) return false;
  entry = DecodeEntryHeader(bytes);
  // Negative sizes cannot describe a member; a negative CompressedSize would
  // also move the walk backwards.
  if (entry.NameLength < 0 || entry.CompressedSize < 0) return false;
  name.assign(static_cast<std::size_t>(entry.NameLength), '\0');
  return archive.Read(name.data(), entry.NameLength) == entry.NameLength;
}

void TVSInstCompress::ExpandEntry(TStream& dest, TStream& source, std::int32_t compressed_size,
                                  std::int32_t expanded_size, std::int32_t stored_checksum,
                                  std::uint8_t method, const std::string& method_id,
                                  std::int32_t key_flag) {
  const MethodInfo* row = FindMethod(method);
  const auto is = [row](MethodKind kind) { return row != nullptr && row->Kind == kind; };
  if (is(MethodKind::kStored)) {
    // Stored members are copied as they are and never verified.
    if (compressed_size > 0) dest.CopyFrom(source, compressed_size);
    return;
  }
  if (key_flag > 0 && Key == 0) Raise(EInvalidKey());
  std::int32_t sum = 0;
  // Indexes without a row expand nothing: their sum stays 0.
  if (is(MethodKind::kCodec)) {
    const bool scrambled = key_flag == kKeyFlagScrambled;
#if defined(__cpp_exceptions)
    try {
      RunCodec(*this, dest, source, compressed_size, expanded_size, method, sum, scrambled);
    } catch (const ELZHBadDecodeTable&) {
      // A wrong key garbles the code lengths before anything else.
      if (key_flag > 0) Raise(EInvalidKey());
      throw;
    }
#else
    // Nothing can be caught without exceptions: a keyed member's bad code
    // table stays ELZHBadDecodeTable. Setup.exe, the one program built so,
    // sets no key and so never gets here with a keyed member.
    RunCodec(*this, dest, source, compressed_size, expanded_size, method, sum, scrambled);
#endif
  } else if (is(MethodKind::kCustom) && OnExpand) {
    OnExpand(dest, source, compressed_size, expanded_size, method_id, sum);
  }
  VerifyChecksum(sum, stored_checksum, key_flag);
}

void TVSInstCompress::VerifyChecksum(std::int32_t sum, std::int32_t stored_checksum,
                                     std::int32_t key_flag) const {
  if (sum == stored_checksum) return;
  if (key_flag <= 0) Raise(EBadChecksum());
  const auto keyed_sum =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(Key) + static_cast<std::uint32_t>(sum));
  if (keyed_sum == stored_checksum) return;
  Raise(EInvalidKey());
}

}  // namespace vsk
