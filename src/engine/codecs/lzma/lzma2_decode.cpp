// Lzma2Decoder: the chunk parser, a state machine that takes one header byte
// at a time, and the LZMA decoder beneath it.
//
// An LZMA chunk's packed bytes (at most 64 KiB) are gathered in full before
// any of them is decoded. Symbols then never stall half-way for input, so
// the symbol decoder needs no way to suspend inside a symbol; it suspends
// only between output bytes (see LzmaDecoder). Decoded bytes go to the
// window and are copied out right away, so the window never holds bytes
// the caller has not had.
#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/lzma/lzma2_format.hpp"
#include "codecs/lzma/lzma_decoder.hpp"
#include "codecs/lzma/lzma_range_decoder.hpp"
#include "codecs/lzma/lzma_window.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/lzma.hpp"

namespace vsk {
namespace {

// Where one Decode call is in its input and output.
struct Cursor {
  std::span<const std::uint8_t> input;
  std::span<std::uint8_t> output;
  std::size_t consumed = 0;
  std::size_t produced = 0;

  std::size_t InputLeft() const { return input.size() - consumed; }
  std::size_t OutputLeft() const { return output.size() - produced; }
  const std::uint8_t* Next() const { return input.data() + consumed; }
  std::uint8_t* Out() const { return output.data() + produced; }
};

}  // namespace

class Lzma2Decoder::State {
 public:
  explicit State(std::uint32_t dictionary_size)
      : window_(std::max(dictionary_size, lzma2::kMinDictionarySize)),
        packed_(std::make_unique_for_overwrite<std::uint8_t[]>(lzma2::kMaxPackedSize)) {}

  void Reset() {
    phase_ = Phase::kControl;
    need_dictionary_reset_ = true;
    need_properties_ = true;
  }

  LzmaProgress Decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                      LzmaInput input_state);

  bool Ended() const { return phase_ == Phase::kEnded; }
  bool BetweenChunks() const { return phase_ == Phase::kControl || phase_ == Phase::kEnded; }

 private:
  enum class Phase {
    kControl,
    kUnpackedHigh,
    kUnpackedLow,
    kPackedHigh,
    kPackedLow,
    kProperties,
    kGatherPacked,
    kDecodeLzma,
    kCopyUncompressed,
    kEnded,
    kFailed,  // an exception left the state unusable until Reset
  };

  // Steps the machine until it needs more input, has no room left or ended;
  // checks the end of a last input.
  void Run(Cursor& cursor, LzmaInput input_state);
  // One step of the machine; false when it cannot go on without more input
  // or more room for output.
  bool Step(Cursor& cursor);
  void ReadControl(std::uint8_t control);
  void ReadHeaderByte(std::uint8_t byte);
  void StartLzmaChunk();
  bool GatherPacked(Cursor& cursor);
  bool DecodeLzma(Cursor& cursor);
  bool CopyUncompressed(Cursor& cursor);
  void ResetDictionary();

  lzma::OutputWindow window_;
  lzma::LzmaDecoder lzma_;
  lzma::RangeDecoder range_;
  std::unique_ptr<std::uint8_t[]> packed_;

  Phase phase_ = Phase::kControl;
  bool need_dictionary_reset_ = true;
  bool need_properties_ = true;
  // The chunk being read.
  bool chunk_is_lzma_ = false;
  lzma2::Reset reset_ = lzma2::Reset::kNothing;
  std::uint32_t unpacked_left_ = 0;
  std::uint32_t packed_size_ = 0;
  std::uint32_t gathered_ = 0;
};

LzmaProgress Lzma2Decoder::State::Decode(std::span<const std::uint8_t> input,
                                         std::span<std::uint8_t> output, LzmaInput input_state) {
  Cursor cursor{input, output};
#if defined(__cpp_exceptions)
  try {
    Run(cursor, input_state);
  } catch (...) {
    phase_ = Phase::kFailed;
    throw;
  }
#else
  // Without exceptions a failure never comes back here: nothing can call
  // this state again.
  Run(cursor, input_state);
#endif
  return {cursor.consumed, cursor.produced, Ended()};
}

void Lzma2Decoder::State::Run(Cursor& cursor, LzmaInput input_state) {
  while (Step(cursor)) {
  }
  if (input_state == LzmaInput::kLast) {
    // With room left, the machine stopped for want of input.
    if (!Ended() && cursor.OutputLeft() != 0) Raise(ELzmaTruncated());
    if (Ended() && cursor.InputLeft() != 0) Raise(ELzmaTrailingData());
  }
}

bool Lzma2Decoder::State::Step(Cursor& cursor) {
  switch (phase_) {
    case Phase::kControl:
    case Phase::kUnpackedHigh:
    case Phase::kUnpackedLow:
    case Phase::kPackedHigh:
    case Phase::kPackedLow:
    case Phase::kProperties: {
      if (cursor.InputLeft() == 0) return false;
      const std::uint8_t byte = *cursor.Next();
      ++cursor.consumed;
      if (phase_ == Phase::kControl) {
        ReadControl(byte);
      } else {
        ReadHeaderByte(byte);
      }
      return true;
    }
    case Phase::kGatherPacked:
      return GatherPacked(cursor);
    case Phase::kDecodeLzma:
      return DecodeLzma(cursor);
    case Phase::kCopyUncompressed:
      return CopyUncompressed(cursor);
    case Phase::kEnded:
      return false;
    case Phase::kFailed:
      break;
  }
  Raise(ELzmaDataError());
}

void Lzma2Decoder::State::ReadControl(std::uint8_t control) {
  if (control == lzma2::kEndOfStream) {
    phase_ = Phase::kEnded;
    return;
  }
  if (control == lzma2::kUncompressedResetDictionary || control == lzma2::kUncompressed) {
    if (control == lzma2::kUncompressedResetDictionary) {
      ResetDictionary();
    } else if (need_dictionary_reset_) {
      Raise(ELzma2BadChunk());
    }
    chunk_is_lzma_ = false;
    unpacked_left_ = 0;
    phase_ = Phase::kUnpackedHigh;
    return;
  }
  if ((control & lzma2::kLzmaFlag) == 0) Raise(ELzma2BadChunk());
  reset_ = static_cast<lzma2::Reset>((control >> lzma2::kResetShift) & lzma2::kResetMask);
  if (reset_ == lzma2::Reset::kAll) {
    ResetDictionary();
  } else if (need_dictionary_reset_ ||
             (need_properties_ && reset_ != lzma2::Reset::kStateAndProperties)) {
    Raise(ELzma2BadChunk());
  }
  chunk_is_lzma_ = true;
  unpacked_left_ = static_cast<std::uint32_t>(control & lzma2::kUnpackedHighMask) << 16;
  phase_ = Phase::kUnpackedHigh;
}

void Lzma2Decoder::State::ResetDictionary() {
  window_.Reset();
  need_dictionary_reset_ = false;
  // A new dictionary always comes with new properties.
  need_properties_ = true;
}

void Lzma2Decoder::State::ReadHeaderByte(std::uint8_t byte) {
  switch (phase_) {
    case Phase::kUnpackedHigh:
      unpacked_left_ |= static_cast<std::uint32_t>(byte) << 8;
      phase_ = Phase::kUnpackedLow;
      return;
    case Phase::kUnpackedLow:
      unpacked_left_ = (unpacked_left_ | byte) + 1;
      phase_ = chunk_is_lzma_ ? Phase::kPackedHigh : Phase::kCopyUncompressed;
      return;
    case Phase::kPackedHigh:
      packed_size_ = static_cast<std::uint32_t>(byte) << 8;
      phase_ = Phase::kPackedLow;
      return;
    case Phase::kPackedLow:
      packed_size_ = (packed_size_ | byte) + 1;
      if (reset_ >= lzma2::Reset::kStateAndProperties) {
        phase_ = Phase::kProperties;
      } else {
        StartLzmaChunk();
      }
      return;
    case Phase::kProperties:
      lzma_.SetProperties(lzma::ParseProperties(byte));
      need_properties_ = false;
      StartLzmaChunk();
      return;
    default:
      Raise(ELzmaDataError());
  }
}

void Lzma2Decoder::State::StartLzmaChunk() {
  if (reset_ != lzma2::Reset::kNothing) lzma_.ResetState();
  gathered_ = 0;
  phase_ = Phase::kGatherPacked;
}

bool Lzma2Decoder::State::GatherPacked(Cursor& cursor) {
  const auto part = static_cast<std::uint32_t>(
      std::min<std::size_t>(cursor.InputLeft(), packed_size_ - gathered_));
  if (part == 0) return false;
  std::memcpy(packed_.get() + gathered_, cursor.Next(), part);
  cursor.consumed += part;
  gathered_ += part;
  if (gathered_ == packed_size_) {
    range_.Start(packed_.get(), packed_.get() + packed_size_);
    phase_ = Phase::kDecodeLzma;
  }
  return true;
}

bool Lzma2Decoder::State::DecodeLzma(Cursor& cursor) {
  const auto budget =
      static_cast<std::uint32_t>(std::min<std::size_t>(cursor.OutputLeft(), window_.Size()));
  if (budget == 0) return false;
  const std::uint32_t produced = lzma_.Decode(range_, window_, budget, unpacked_left_);
  window_.CopyNewest(produced, cursor.Out());
  cursor.produced += produced;
  unpacked_left_ -= produced;
  if (unpacked_left_ == 0) {
    // The chunk's packed size must be exactly what its symbols took.
    if (!range_.FinishedCleanly()) Raise(ELzmaDataError());
    phase_ = Phase::kControl;
  }
  return true;
}

bool Lzma2Decoder::State::CopyUncompressed(Cursor& cursor) {
  const std::size_t part =
      std::min({cursor.InputLeft(), cursor.OutputLeft(), static_cast<std::size_t>(unpacked_left_)});
  if (part == 0) return false;
  const std::span<const std::uint8_t> bytes(cursor.Next(), part);
  window_.Append(bytes);
  std::memcpy(cursor.Out(), bytes.data(), part);
  cursor.consumed += part;
  cursor.produced += part;
  unpacked_left_ -= static_cast<std::uint32_t>(part);
  if (unpacked_left_ == 0) phase_ = Phase::kControl;
  return true;
}

// --- Lzma2Decoder ------------------------------------------------------------

std::uint32_t Lzma2Decoder::DictionarySizeFromProperty(std::uint8_t property) {
  if (property > lzma2::kMaxDictionaryProperty) Raise(ELzmaDictionaryTooLarge());
  if (property == lzma2::kMaxDictionaryProperty) return 0xFFFFFFFF;
  return (2u | (property & 1u)) << (property / 2u + 11u);
}

Lzma2Decoder::Lzma2Decoder(std::uint32_t dictionary_size)
    : state_(std::make_unique<State>(dictionary_size)) {}

Lzma2Decoder::~Lzma2Decoder() = default;
Lzma2Decoder::Lzma2Decoder(Lzma2Decoder&&) noexcept = default;
Lzma2Decoder& Lzma2Decoder::operator=(Lzma2Decoder&&) noexcept = default;

void Lzma2Decoder::Reset() {
  state_->Reset();
}

LzmaProgress Lzma2Decoder::Decode(std::span<const std::uint8_t> input,
                                  std::span<std::uint8_t> output, LzmaInput input_state) {
  return state_->Decode(input, output, input_state);
}

bool Lzma2Decoder::StreamEnded() const {
  return state_->Ended();
}

bool Lzma2Decoder::BetweenChunks() const {
  return state_->BetweenChunks();
}

}  // namespace vsk
