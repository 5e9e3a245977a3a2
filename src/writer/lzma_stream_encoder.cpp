#include "lzma_stream_encoder.hpp"

#include <lzma.h>

#include <algorithm>
#include <new>

#include "vsk/archive_writer.hpp"
#include "vsk/lzma.hpp"

namespace vsk {

namespace {

constexpr std::size_t kOutputStep = 64 * 1024;

[[noreturn]] void RaiseEncoderError(lzma_ret code) {
  if (code == LZMA_MEM_ERROR) throw std::bad_alloc();
  throw EUnableToCompress();
}

}  // namespace

bool CanEncodeLzma() {
  return true;
}

class LzmaStreamEncoder::Impl {
 public:
  explicit Impl(const lzma_options_lzma& options) : options_(options) {
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options_}, {LZMA_VLI_UNKNOWN, nullptr}};
    memory_ = lzma_raw_encoder_memusage(filters);
    const lzma_ret ret = lzma_raw_encoder(&stream_, filters);
    if (ret != LZMA_OK) RaiseEncoderError(ret);
  }
  ~Impl() { lzma_end(&stream_); }

  void Run(std::span<const std::uint8_t> bytes, lzma_action action,
           std::vector<std::uint8_t>& out) {
    stream_.next_in = bytes.data();
    stream_.avail_in = bytes.size();
    for (;;) {
      const std::size_t before = out.size();
      out.resize(before + kOutputStep);
      stream_.next_out = out.data() + before;
      stream_.avail_out = kOutputStep;
      const lzma_ret ret = lzma_code(&stream_, action);
      out.resize(before + (kOutputStep - stream_.avail_out));
      if (ret == LZMA_STREAM_END) return;
      if (ret != LZMA_OK) RaiseEncoderError(ret);
      // LZMA_RUN is done once the input is taken in; a flush or finish
      // ends with LZMA_STREAM_END.
      if (action == LZMA_RUN && stream_.avail_in == 0) return;
    }
  }

  std::uint64_t memory_ = 0;

 private:
  lzma_options_lzma options_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

LzmaStreamEncoder::LzmaStreamEncoder(int level, std::uint64_t stream_bytes, LzmaContent content) {
  lzma_options_lzma options{};
  const auto preset =
      static_cast<std::uint32_t>(std::clamp(level, 1, 9)) | (level >= 9 ? LZMA_PRESET_EXTREME : 0);
  if (lzma_lzma_preset(&options, preset)) RaiseEncoderError(LZMA_OPTIONS_ERROR);
  // Every member ends with a flush, and a long nice length then costs more
  // at each flush than it gains: the binary-tree match finder inserts the
  // last nice-length positions before a flush with their matches cut short,
  // which drops older positions from its trees. Measured on 1,500 documents
  // of about 10 KB, one flush per member cost 21 bytes at nice length 64
  // and 88 at the preset's 273 (against one stream without flushes); 64
  // made the stream 4 % smaller than 273, and 128 suited x86 code (fewer,
  // larger members). Position bits 0 suit both: neither text nor x86 code
  // is aligned to 4 bytes. Two literal context bits suit x86 code best
  // (3.5 KB less than 3 on 24 MB of DLLs), and a deeper search pays there
  // at no measurable cost in time.
  const bool x86 = content == LzmaContent::kX86Code;
  options.nice_len = std::min(options.nice_len, x86 ? 128u : 64u);
  options.pb = 0;
  options.lc = x86 ? 2 : 4;
  options.lp = 0;
  if (level >= 9) options.depth = x86 ? 1536 : 512;
  dictionary_property_ = LzmaDictionaryPropertyFor(stream_bytes, options.dict_size);
  options.dict_size = Lzma2Decoder::DictionarySizeFromProperty(dictionary_property_);
  impl_ = std::make_unique<Impl>(options);
}

LzmaStreamEncoder::~LzmaStreamEncoder() = default;

std::uint64_t LzmaStreamEncoder::MemoryUse() const {
  return impl_->memory_;
}

void LzmaStreamEncoder::Write(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
  if (!bytes.empty()) impl_->Run(bytes, LZMA_RUN, out);
}

void LzmaStreamEncoder::EndMember(bool last, std::vector<std::uint8_t>& out) {
  impl_->Run({}, last ? LZMA_FINISH : LZMA_SYNC_FLUSH, out);
}

}  // namespace vsk
