// SHA-256 block compression with the x86 SHA extensions (SHA-NI): two
// rounds per instruction and the message schedule in four more. The code
// is compiled for them whatever the build's target, and runs only where
// the processor reports them, so one program serves every x86 machine.
#include "sha256_blocks.hpp"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VSK_SHA256_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vsk::sha256_blocks {

#if defined(VSK_SHA256_X86)

namespace {

// CPUID leaf 1, ECX; leaf 7 (subleaf 0), EBX.
constexpr unsigned kSsse3Bit = 1u << 9;
constexpr unsigned kSse41Bit = 1u << 19;
constexpr unsigned kShaBit = 1u << 29;

#define VSK_SHA_TARGET __attribute__((target("sha,sse4.1")))

// The four message words of a group of rounds, as the rounds use them:
// big-endian words from the block in the first four groups, the message
// schedule after them.
VSK_SHA_TARGET __attribute__((always_inline)) inline __m128i LoadWords(const std::uint8_t* bytes) {
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), byte_swap);
}

// W[t..t+3] from the four groups before them: `oldest` holds W[t-16..t-13]
// and becomes W[t..t+3]; the others are W[t-12..], W[t-8..] and W[t-4..].
VSK_SHA_TARGET __attribute__((always_inline)) inline void NextWords(__m128i& oldest, __m128i older,
                                                                    __m128i old, __m128i latest) {
  const __m128i partial = _mm_sha256msg1_epu32(oldest, older);
  const __m128i with_w7 = _mm_add_epi32(partial, _mm_alignr_epi8(latest, old, 4));
  oldest = _mm_sha256msg2_epu32(with_w7, latest);
}

// Four rounds: `abef` and `cdgh` are the working variables A, B, E, F and
// C, D, G, H in the lanes the SHA instructions use.
VSK_SHA_TARGET __attribute__((always_inline)) inline void FourRounds(__m128i& abef, __m128i& cdgh,
                                                                     __m128i words, int group) {
  const __m128i constants =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * group));
  const __m128i sums = _mm_add_epi32(words, constants);
  // Two rounds turn A, B, E, F into the next C, D, G, H: each instruction
  // writes the register that holds the older pair, and after both the
  // names fit again.
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, sums);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(sums, 0x0E));
}

}  // namespace

bool HaveShaExtensions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  if ((ecx & kSsse3Bit) == 0 || (ecx & kSse41Bit) == 0) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx & kShaBit) != 0;
}

// 32-bit Windows keeps the stack 4-byte aligned only; the vector registers
// this spills need 16.
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
VSK_SHA_TARGET void
CompressShaExtensions(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
  // The state is A..H in memory; the instructions want A, B, E, F in one
  // register and C, D, G, H in the other, highest lane first.
  const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; count > 0; --count, blocks += kBlockSize) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    __m128i w0 = LoadWords(blocks);
    __m128i w1 = LoadWords(blocks + 16);
    __m128i w2 = LoadWords(blocks + 32);
    __m128i w3 = LoadWords(blocks + 48);
    FourRounds(abef, cdgh, w0, 0);
    FourRounds(abef, cdgh, w1, 1);
    FourRounds(abef, cdgh, w2, 2);
    FourRounds(abef, cdgh, w3, 3);
    for (int group = 4; group < 16; group += 4) {
      NextWords(w0, w1, w2, w3);
      FourRounds(abef, cdgh, w0, group);
      NextWords(w1, w2, w3, w0);
      FourRounds(abef, cdgh, w1, group + 1);
      NextWords(w2, w3, w0, w1);
      FourRounds(abef, cdgh, w2, group + 2);
      NextWords(w3, w0, w1, w2);
      FourRounds(abef, cdgh, w3, group + 3);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }

  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#else

bool HaveShaExtensions() {
  return false;
}

void CompressShaExtensions(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
  CompressPortable(state, blocks, count);
}

#endif

}  // namespace vsk::sha256_blocks
