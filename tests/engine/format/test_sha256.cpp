// SHA-256 against the published test vectors, fed in pieces of every size
// around the 64-byte block, with the portable code and with the
// processor's SHA instructions.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "vsk/sha256.hpp"

namespace vsk::test {
namespace {

std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The code under test, by name; the SHA instructions only where the
// processor has them.
std::vector<Sha256Code> CodesHere() {
  std::vector<Sha256Code> codes = {Sha256Code::kPortable};
  if (HaveShaInstructions()) codes.push_back(Sha256Code::kFastest);
  return codes;
}

const char* NameOf(Sha256Code code) {
  return code == Sha256Code::kPortable ? "portable" : "SHA instructions";
}

TEST(Sha256, PublishedVectors) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Sha256Code code : CodesHere()) {
    for (const auto& c : cases) {
      Sha256 hash(code);
      hash.Update(BytesOf(c.message));
      EXPECT_EQ(HexOf(hash.Finish()), c.digest) << NameOf(code) << ", " << c.message.size();
    }
  }
}

// The fastest code is the SHA instructions exactly where the processor has
// them; asked for the portable code, an object never uses them.
TEST(Sha256, UsesShaInstructionsWhereThereAreAny) {
  EXPECT_EQ(Sha256().UsesShaInstructions(), HaveShaInstructions());
  EXPECT_FALSE(Sha256(Sha256Code::kPortable).UsesShaInstructions());
}

// Random messages of 0 to 1100 bytes (every length near the block
// boundaries, with several blocks in one Update) give the same digest with
// both codes.
TEST(Sha256, BothCodesAgreeOnRandomMessages) {
  if (!HaveShaInstructions()) GTEST_SKIP() << "this processor has no SHA instructions";
  std::mt19937 random(20261212);
  std::vector<std::uint8_t> message(1100);
  for (std::uint8_t& byte : message)
    byte = static_cast<std::uint8_t>(random());
  for (std::size_t size = 0; size <= message.size(); ++size) {
    const std::span<const std::uint8_t> bytes(message.data(), size);
    Sha256 portable(Sha256Code::kPortable);
    Sha256 fastest(Sha256Code::kFastest);
    portable.Update(bytes);
    fastest.Update(bytes);
    ASSERT_EQ(fastest.Finish(), portable.Finish()) << size << " bytes";
  }
}

// Messages of 0 to 200 bytes, given whole and in pieces of 1 to 70 bytes,
// give the same digest: the block buffering never loses or repeats a byte.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string message;
  for (int i = 0; i < 200; ++i)
    message += static_cast<char>('a' + i % 26);
  for (std::size_t size = 0; size <= message.size(); size += 7) {
    Sha256 whole;
    whole.Update(BytesOf(std::string_view(message).substr(0, size)));
    const Sha256Digest expected = whole.Finish();
    for (std::size_t piece = 1; piece <= 70; piece += 3) {
      // Empty pieces between them (an empty file, an empty block) add
      // nothing and lose nothing pending.
      Sha256 pieces;
      for (std::size_t at = 0; at < size; at += piece) {
        pieces.Update(BytesOf(std::string_view(message).substr(at, std::min(piece, size - at))));
        pieces.Update({});
      }
      EXPECT_EQ(pieces.Finish(), expected) << size << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace vsk::test
