// The installer's side of the launcher's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vsk/installer_arguments.hpp"

namespace vsk::test {
namespace {

TEST(InstallerArguments, SourceDataAndHandlesFirstThenTheUsersOwn) {
  const std::vector<std::string> args = {"/SOURCE=C:\\Setup.exe", "/data=C:\\Temp\\VSK1.tmp",
                                         "/HANDLES=132,18446744073709551615", "/S",
                                         "/D=C:\\My Apps"};
  const auto parsed = ParseInstallerArguments(args);
  ASSERT_TRUE(parsed.arguments) << parsed.error;
  EXPECT_EQ(parsed.arguments->source, "C:\\Setup.exe");
  EXPECT_EQ(parsed.arguments->data, "C:\\Temp\\VSK1.tmp");
  EXPECT_EQ(parsed.arguments->source_handle, 132u);
  EXPECT_EQ(parsed.arguments->data_handle, 18446744073709551615u);
  EXPECT_EQ(parsed.arguments->user_arguments, (std::vector<std::string>{"/S", "/D=C:\\My Apps"}));

  const auto without_handles = ParseInstallerArguments(
      std::vector<std::string>{"/SOURCE=C:\\Setup.exe", "/DATA=C:\\Temp\\VSK1.tmp"});
  ASSERT_TRUE(without_handles.arguments) << without_handles.error;
  EXPECT_FALSE(without_handles.arguments->source_handle);
  EXPECT_TRUE(without_handles.arguments->user_arguments.empty());
}

// A caller that slips in a switch of its own, a command line that does not
// start as a launcher starts it, or a damaged handle list: refused, never
// read as the last one given.
TEST(InstallerArguments, AnythingElseIsRefusedWithAReason) {
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"/S"},
      {"/DATA=b", "/SOURCE=a"},
      {"/SOURCE=", "/DATA=b"},
      {"/SOURCE=a", "/DATA=b", "/SOURCE=evil"},
      {"/SOURCE=a", "/DATA=b", "/S", "/data=evil"},
      {"/SOURCE=a", "/DATA=b", "/HANDLES=1,2", "/HANDLES=3,4"},
      {"/SOURCE=a", "/DATA=b", "/S", "/HANDLES=3,4"},
      {"/SOURCE=a", "/DATA=b", "/HANDLES=12"},
      {"/SOURCE=a", "/DATA=b", "/HANDLES=1,x"},
      {"/SOURCE=a", "/DATA=b", "/HANDLES=-1,2"},
      {"/SOURCE=a", "/DATA=b", "/HANDLES=1,18446744073709551616"},
  };
  for (const auto& args : refused) {
    const auto parsed = ParseInstallerArguments(args);
    EXPECT_FALSE(parsed.arguments) << (args.empty() ? "(none)" : args.back());
    EXPECT_FALSE(parsed.error.empty());
  }
}

}  // namespace
}  // namespace vsk::test
