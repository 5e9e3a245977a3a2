// File streams take UTF-8 names; names that cannot mean one file are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive_builder.hpp"
#include "test_streams.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/file_stream.hpp"

namespace vsk::test {
namespace {

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

TEST(FileStream, NamesAreUtf8WhateverTheCodePage) {
  TempDir dir;
  // Cyrillic, CJK and an accented letter: no single ANSI code page has all.
  const std::filesystem::path file =
      dir.path() /
      u8"\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430 \u5b89\u88c5 caf\u00e9.bin";
  {
    TFileStream out(Utf8Of(file), TFileMode::Create);
    out.WriteBuffer("abc", 3);
  }
  ASSERT_TRUE(std::filesystem::exists(file));  // the system sees exactly that name
  EXPECT_EQ(ReadWholeFile(file), ToBytes("abc"));
  TFileStream in(Utf8Of(file), TFileMode::OpenReadShared);
  EXPECT_EQ(in.Size(), 3);
}

TEST(FileStream, NamesThatNameNoFileAreRefused) {
  TempDir dir;
  const std::string existing = dir.Write("a", ToBytes("x"));
  // The system would read only up to the zero byte: the existing file.
  const std::string with_zero = existing + std::string(1, '\0') + "b";
  EXPECT_THROW(TFileStream(with_zero, TFileMode::OpenReadShared), EFOpenError);
  EXPECT_THROW(TFileStream(with_zero, TFileMode::Create), EFCreateError);
  EXPECT_EQ(ReadWholeFile(existing), ToBytes("x"));
#ifdef _WIN32
  // A Western code page's e-acute is not UTF-8: no file is guessed at.
  const std::string ansi = Utf8Of(dir.path()) + "\\caf\xe9.bin";
  EXPECT_THROW(TFileStream(ansi, TFileMode::Create), EFCreateError);
#endif
}

}  // namespace
}  // namespace vsk::test
