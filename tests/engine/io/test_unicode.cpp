// UTF-8 paths meet Windows as UTF-16: the conversions both ways.
#include <gtest/gtest.h>

#include <string>

#include "vsk/unicode.hpp"

namespace vsk {
namespace {

TEST(Unicode, TextOfEveryLengthRoundTrips) {
  const struct {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"C:\\Setup.exe", "C:\\Setup.exe"},
      {u"Caf\u00e9", "Caf\xc3\xa9"},  // two bytes
      {u"\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430",
       "\xd0\xa3\xd1\x81\xd1\x82\xd0\xb0"
       "\xd0\xbd\xd0\xbe\xd0\xb2\xd0\xba\xd0\xb0"},
      {u"\u5b89\u88c5", "\xe5\xae\x89\xe8\xa3\x85"},           // three bytes
      {u"\U0001F4E6", "\xf0\x9f\x93\xa6"},                     // a surrogate pair, four bytes
      {std::u16string(1, u'\xD800'), "\xed\xa0\x80"},          // lone high surrogate
      {std::u16string(1, u'\xDFFF') + u"x", "\xed\xbf\xbfx"},  // lone low surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
  }
}

TEST(Unicode, BytesThatAreNotUtf8AreRefused) {
  for (const std::string& bad : {
           std::string("\x80"),                      // stray continuation byte
           std::string("Caf\xe9"),                   // a Western code page's e-acute
           std::string("\xc3"),                      // truncated at the end
           std::string("\xe5\xae"),                  // truncated three-byte form
           std::string("\xc0\xaf"),                  // overlong slash
           std::string("\xe0\x80\xaf"),              // overlong slash, three bytes
           std::string("\xf4\x90\x80\x80"),          // beyond U+10FFFF
           std::string("\xed\xa0\xbd\xed\xb3\xa6"),  // a pair spelt as two surrogates
       }) {
    EXPECT_FALSE(Utf8ToUtf16(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace vsk
