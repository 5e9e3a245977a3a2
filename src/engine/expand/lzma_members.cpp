#include "vsk/lzma_members.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "vsk/byte_order.hpp"
#include "vsk/codec_pipeline.hpp"
#include "vsk/crc32.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/lzma.hpp"
#include "vsk/methods.hpp"
#include "vsk/x86_branches.hpp"
#include "vsk/yield.hpp"

namespace vsk {

namespace {

constexpr std::uint8_t kFlagX86 = 1 << 0;
constexpr std::uint8_t kFlagContinues = 1 << 1;
constexpr std::uint8_t kFlagScrambled = 1 << 2;
constexpr std::uint8_t kKnownFlags = kFlagX86 | kFlagContinues | kFlagScrambled;

// Larger dictionaries are refused rather than allocated: a 32-bit
// installer could not hold them, and no writer of ours makes them.
constexpr std::uint32_t kMaxDictionarySize = 1u << 30;

// Stored bytes are read, and expanded bytes written, this much at a time.
constexpr std::size_t kBufferSize = 64 * 1024;

std::uint32_t DictionarySize(std::uint8_t property) {
  const std::uint32_t size = Lzma2Decoder::DictionarySizeFromProperty(property);
  if (size > kMaxDictionarySize) Raise(ELzmaDictionaryTooLarge());
  return std::max<std::uint32_t>(size, 4096);
}

}  // namespace

std::size_t LzmaFrame::Size() const {
  return kLzmaFrameSize + (Continues ? 4 : 0) + (X86 ? 1 + 8 * CodeRanges.size() : 0);
}

std::vector<std::uint8_t> EncodeLzmaFrame(const LzmaFrame& frame) {
  std::vector<std::uint8_t> bytes(frame.Size());
  std::copy(kLzmaMethodId.begin(), kLzmaMethodId.end(), bytes.begin());
  bytes[3] = static_cast<std::uint8_t>((frame.X86 ? kFlagX86 : 0) |
                                       (frame.Continues ? kFlagContinues : 0) |
                                       (frame.Scrambled ? kFlagScrambled : 0));
  bytes[4] = frame.DictionaryProperty;
  StoreLittleEndian(bytes.data() + 5, frame.Crc);
  std::size_t at = kLzmaFrameSize;
  if (frame.Continues) {
    StoreLittleEndian(bytes.data() + at, frame.StreamStartDistance);
    at += 4;
  }
  if (frame.X86) {
    bytes[at++] = static_cast<std::uint8_t>(frame.CodeRanges.size());
    for (const X86CodeRange& range : frame.CodeRanges) {
      StoreLittleEndian(bytes.data() + at, range.Start);
      StoreLittleEndian(bytes.data() + at + 4, range.Size);
      at += 8;
    }
  }
  return bytes;
}

bool IsLzmaFrame(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kLzmaFrameSize &&
         std::equal(kLzmaMethodId.begin(), kLzmaMethodId.end(), bytes.begin());
}

LzmaFrame DecodeLzmaFrame(std::span<const std::uint8_t> bytes) {
  const std::uint8_t flags = bytes[3];
  if ((flags & ~kKnownFlags) != 0) Raise(ELzmaFrameInvalid());
  LzmaFrame frame;
  frame.X86 = (flags & kFlagX86) != 0;
  frame.Continues = (flags & kFlagContinues) != 0;
  frame.Scrambled = (flags & kFlagScrambled) != 0;
  frame.DictionaryProperty = bytes[4];
  frame.Crc = LoadLittleEndian<std::uint32_t>(bytes.data() + 5);
  std::size_t at = kLzmaFrameSize;
  const auto need = [&](std::size_t count) {
    if (bytes.size() - at < count) Raise(ELzmaFrameInvalid());
  };
  if (frame.Continues) {
    need(4);
    frame.StreamStartDistance = LoadLittleEndian<std::uint32_t>(bytes.data() + at);
    at += 4;
  }
  if (frame.X86) {
    need(1);
    const std::size_t count = bytes[at++];
    if (count > kMaxX86CodeRanges) Raise(ELzmaFrameInvalid());
    need(8 * count);
    for (std::size_t k = 0; k < count; ++k, at += 8) {
      frame.CodeRanges.push_back({LoadLittleEndian<std::uint32_t>(bytes.data() + at),
                                  LoadLittleEndian<std::uint32_t>(bytes.data() + at + 4)});
    }
    if (!AreOrderedRanges(frame.CodeRanges)) Raise(ELzmaFrameInvalid());
  }
  return frame;
}

// Where expanded bytes go: the caller's stream, or nowhere for a member
// decoded only to fill the dictionary. Either way they are summed and CRCed.
class ExpandedSink {
 public:
  explicit ExpandedSink(TStream* dest) : dest_(dest) {}

  void Take(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    crc_ = UpdateCrc32(crc_, bytes);
    sum_ += CodecState::SumBytes(bytes.data(), bytes.size());
    if (dest_ != nullptr) dest_->WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  }

  std::uint32_t Crc() const { return crc_; }
  std::int32_t Sum() const { return static_cast<std::int32_t>(sum_); }

 private:
  TStream* dest_;
  std::uint32_t crc_ = 0;
  std::uint32_t sum_ = 0;
};

class LzmaMemberReader::Impl {
 public:
  explicit Impl(TVSInstCompress& component)
      : component_(component), input_(kBufferSize), output_(kBufferSize) {}

  bool Expand(TStream& dest, TStream& source, std::int32_t source_size, std::int32_t expanded_size,
              std::int32_t& checksum);

 private:
  struct Member {
    std::int32_t data_position;  // first stored byte
    std::int32_t stored_size;
    std::int32_t expanded_size;
  };

  // The frame at `source`'s position, which is left behind it; nullopt,
  // with the position restored, when the member is not an LZMA member.
  static std::optional<LzmaFrame> ReadFrame(TStream& source, std::int32_t stored_size);
  void BeginStream(std::uint8_t dictionary_property);
  // True when the member decoded last is the one right before the member
  // whose stored bytes start at `data_position`, in the same archive.
  bool FollowsLastMember(TStream& source, std::int32_t data_position);
  // Decodes the stream's members from its start up to the member at
  // `data_position`, into the dictionary only.
  void CatchUp(TStream& source, std::int32_t stream_start, std::int32_t data_position);
  // Decodes one predecessor into the dictionary only; `first` starts the
  // stream with it.
  void CatchUpWith(TStream& source, const Member& member, const LzmaFrame& frame, bool first);
  void DecodeSlice(TStream& source, const Member& member, const LzmaFrame& frame,
                   ExpandedSink& sink);
  // Reads the next piece of the slice (`left` > 0 bytes of `total` are
  // still unread); false when the progress handler cancels.
  bool Refill(TStream& source, std::int32_t& left, std::int32_t total, bool scrambled,
              std::int32_t stored_offset);

  TVSInstCompress& component_;
  std::optional<Lzma2Decoder> decoder_;
  std::uint32_t decoder_dictionary_ = 0;
  std::uint8_t stream_property_ = 0;
  // The member decoded last, while the stream state after it is good.
  const TStream* last_source_ = nullptr;
  std::int32_t last_end_ = -1;  // position right after its stored bytes
  std::vector<std::uint8_t> input_;
  std::vector<std::uint8_t> output_;
  std::size_t input_begin_ = 0;
  std::size_t input_end_ = 0;
  YieldPacer pacer_;
};

std::optional<LzmaFrame> LzmaMemberReader::Impl::ReadFrame(TStream& source,
                                                           std::int32_t stored_size) {
  const std::int32_t start = source.Position();
  std::array<std::uint8_t, kLzmaMaxFrameSize> bytes{};
  const auto wanted = static_cast<std::int32_t>(
      std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(std::max(stored_size, 0))));
  const std::int32_t got = std::clamp(source.Read(bytes.data(), wanted), 0, wanted);
  const std::span<const std::uint8_t> read(bytes.data(), static_cast<std::size_t>(got));
  if (!IsLzmaFrame(read)) {
    source.SetPosition(start);
    return std::nullopt;
  }
  const LzmaFrame frame = DecodeLzmaFrame(read);
  source.SetPosition(start + static_cast<std::int32_t>(frame.Size()));
  return frame;
}

void LzmaMemberReader::Impl::BeginStream(std::uint8_t dictionary_property) {
  const std::uint32_t size = DictionarySize(dictionary_property);
  if (!decoder_ || decoder_dictionary_ != size) {
    decoder_.reset();  // the old dictionary goes before the new one comes
    decoder_.emplace(size);
    decoder_dictionary_ = size;
  } else {
    decoder_->Reset();
  }
  stream_property_ = dictionary_property;
}

bool LzmaMemberReader::Impl::FollowsLastMember(TStream& source, std::int32_t data_position) {
  if (last_source_ != &source || last_end_ < 0 || last_end_ >= data_position) return false;
  source.SetPosition(last_end_);
  EntryHeader entry;
  std::string name;
  const bool next =
      component_.ReadEntryHeader(source, entry, name) && source.Position() == data_position;
  source.SetPosition(data_position);
  return next;
}

void LzmaMemberReader::Impl::CatchUp(TStream& source, std::int32_t stream_start,
                                     std::int32_t data_position) {
  source.SetPosition(stream_start);
  for (bool first = true;; first = false) {
    EntryHeader entry;
    std::string name;
    if (!component_.ReadEntryHeader(source, entry, name)) Raise(ELzmaStreamBroken());
    const std::int32_t position = source.Position();
    if (position == data_position) return;
    if (position > data_position || entry.Method != kMethodCustom ||
        entry.CompressedSize > data_position - position) {
      Raise(ELzmaStreamBroken());
    }
    const std::optional<LzmaFrame> frame = ReadFrame(source, entry.CompressedSize);
    if (!frame || frame->Continues == first ||
        (!first && frame->DictionaryProperty != stream_property_) ||
        (frame->Continues &&
         position - stream_start != static_cast<std::int64_t>(frame->StreamStartDistance))) {
      Raise(ELzmaStreamBroken());
    }
#if defined(__cpp_exceptions)
    try {
      CatchUpWith(source, Member{position, entry.CompressedSize, entry.ExpandedSize}, *frame,
                  first);
    } catch (const Exception&) {
      Raise(ELzmaStreamBroken());
    }
#else
    // Nothing can be caught without exceptions: a damaged predecessor
    // reports its own failure, not ELzmaStreamBroken.
    CatchUpWith(source, Member{position, entry.CompressedSize, entry.ExpandedSize}, *frame, first);
#endif
    source.SetPosition(position + entry.CompressedSize);
  }
}

void LzmaMemberReader::Impl::CatchUpWith(TStream& source, const Member& member,
                                         const LzmaFrame& frame, bool first) {
  if (first) BeginStream(frame.DictionaryProperty);
  ExpandedSink nowhere(nullptr);
  DecodeSlice(source, member, frame, nowhere);
}

bool LzmaMemberReader::Impl::Expand(TStream& dest, TStream& source, std::int32_t source_size,
                                    std::int32_t expanded_size, std::int32_t& checksum) {
  const std::int32_t data_position = source.Position();
  const std::optional<LzmaFrame> frame = ReadFrame(source, source_size);
  if (!frame) return false;
  const bool follows = frame->Continues && FollowsLastMember(source, data_position);
  // Until this member has decoded in full, the stream state is not one a
  // later member may continue from.
  last_source_ = nullptr;
  if (frame->Continues) {
    if (frame->StreamStartDistance == 0 ||
        static_cast<std::int64_t>(frame->StreamStartDistance) > data_position)
      Raise(ELzmaFrameInvalid());
    if (!follows) {
      CatchUp(source, data_position - static_cast<std::int32_t>(frame->StreamStartDistance),
              data_position);
    }
    if (frame->DictionaryProperty != stream_property_) Raise(ELzmaStreamBroken());
  } else {
    BeginStream(frame->DictionaryProperty);
  }
  source.SetPosition(data_position + static_cast<std::int32_t>(frame->Size()));
  ExpandedSink sink(&dest);
  DecodeSlice(source, Member{data_position, source_size, expanded_size}, *frame, sink);
  checksum = sink.Sum();
  last_source_ = &source;
  last_end_ = data_position + source_size;
  return true;
}

bool LzmaMemberReader::Impl::Refill(TStream& source, std::int32_t& left, std::int32_t total,
                                    bool scrambled, std::int32_t stored_offset) {
  const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(left, kBufferSize));
  const std::int32_t got = std::clamp(source.Read(input_.data(), wanted), 0, wanted);
  if (got == 0) Raise(ELzmaMemberSize());  // the archive ends inside the member
  if (scrambled) {
    const auto key = static_cast<std::uint32_t>(component_.Key);
    for (std::int32_t i = 0; i < got; ++i) {
      const auto index = static_cast<std::uint32_t>(stored_offset + i);
      input_[static_cast<std::size_t>(i)] ^= static_cast<std::uint8_t>(key >> (8 * (index % 4)));
    }
  }
  left -= got;
  input_begin_ = 0;
  input_end_ = static_cast<std::size_t>(got);
  if (component_.OnShowProgress) {
    std::int32_t percentage = PercentDone(total - left, total);
    component_.OnShowProgress(percentage);
    if (percentage == -1) return false;  // cancelled: the member stays short
  }
  if (pacer_.Due(MonotonicMilliseconds())) YieldTimeSlice();
  return true;
}

void LzmaMemberReader::Impl::DecodeSlice(TStream& source, const Member& member,
                                         const LzmaFrame& frame, ExpandedSink& sink) {
  const auto frame_size = static_cast<std::int32_t>(frame.Size());
  if (member.stored_size < frame_size || member.expanded_size < 0) Raise(ELzmaMemberSize());
  if (frame.Scrambled && component_.Key == 0) Raise(EInvalidKey());
  const std::int32_t total = member.stored_size - frame_size;
  std::int32_t left = total;
  input_begin_ = input_end_ = 0;
  std::optional<X86BranchConverter> x86;
  if (frame.X86) x86.emplace(X86Direction::kDecode, frame.CodeRanges);
  const auto expected = static_cast<std::uint32_t>(member.expanded_size);
  std::uint32_t produced = 0;
  std::size_t pending = 0;  // expanded bytes at the front of output_ not yet final
  for (;;) {
    if (input_begin_ == input_end_ && left > 0 &&
        !Refill(source, left, total, frame.Scrambled, frame_size + (total - left))) {
      break;  // cancelled
    }
    const std::span<const std::uint8_t> in(input_.data() + input_begin_, input_end_ - input_begin_);
    const std::span<std::uint8_t> out(output_.data() + pending, output_.size() - pending);
    const LzmaProgress step = decoder_->Decode(in, out);
    input_begin_ += step.consumed;
    if (step.produced > expected - produced) Raise(ELzmaMemberSize());
    produced += static_cast<std::uint32_t>(step.produced);
    const std::size_t ready = pending + step.produced;
    const std::size_t final_bytes =
        x86 ? x86->Convert(std::span(output_.data(), ready), false) : ready;
    sink.Take(std::span<const std::uint8_t>(output_.data(), final_bytes));
    pending = ready - final_bytes;
    std::memmove(output_.data(), output_.data() + final_bytes, pending);
    if (step.consumed == 0 && step.produced == 0) {
      // Stuck with input left: the stream ended inside the member.
      if (input_begin_ != input_end_) Raise(ELzmaMemberSize());
      if (left == 0) break;  // every stored byte in, every expanded byte out
    }
  }
  if (x86) {
    const std::span<std::uint8_t> tail(output_.data(), pending);
    sink.Take(tail.first(x86->Convert(tail, true)));
  }
  if (produced != expected || left != 0 || !decoder_->BetweenChunks()) Raise(ELzmaMemberSize());
  if (sink.Crc() != frame.Crc) Raise(ELzmaBadCrc());
}

LzmaMemberReader::LzmaMemberReader(TVSInstCompress& component)
    : impl_(std::make_unique<Impl>(component)) {}

LzmaMemberReader::~LzmaMemberReader() = default;

bool LzmaMemberReader::Expand(TStream& dest, TStream& source, std::int32_t source_size,
                              std::int32_t expanded_size, std::int32_t& checksum) {
  return impl_->Expand(dest, source, source_size, expanded_size, checksum);
}

void AttachLzmaMembers(TVSInstCompress& component) {
  // The handler must be copyable, so the copies share one reader. Not
  // make_shared: without run-time type information it links the library's
  // shared_ptr object file and with it the exception machinery.
  const std::shared_ptr<LzmaMemberReader> reader(new LzmaMemberReader(component));
  component.OnExpand = [reader, other = std::move(component.OnExpand)](
                           TStream& dest, TStream& source, std::int32_t Sourcesize,
                           std::int32_t Destsize, const std::string& CompressID,
                           std::int32_t& checksum) {
    if (reader->Expand(dest, source, Sourcesize, Destsize, checksum)) return;
    if (other) other(dest, source, Sourcesize, Destsize, CompressID, checksum);
  };
}

}  // namespace vsk
