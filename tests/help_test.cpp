#include "help/help.h"

#include <gtest/gtest.h>

#include "expected_help.h"

namespace quivo {
namespace {

TEST(ComposeHelp, BothLayoutsByteForByte) {
  EXPECT_EQ(ComposeHelp("quivo", HelpLayout::kConsole), testing::kConsoleHelpText);
  EXPECT_EQ(ComposeHelp("quivo", HelpLayout::kBox), testing::kBoxHelpText);
}

TEST(ComposeHelp, ProgramNameAppearsInItsThreePlaces) {
  // The name is text, not a format: a percent sign in it is shown as it is.
  const std::string text = ComposeHelp("my%sbox", HelpLayout::kConsole);
  EXPECT_EQ(text.find(" quivo"), std::string::npos);
  EXPECT_NE(text.find("\n my%sbox\t: Display"), std::string::npos);
  EXPECT_NE(text.find("\n  my%sbox\t[-[-][d]help]"), std::string::npos);
  EXPECT_NE(text.find("Please use 'my%sbox --help | more'"), std::string::npos);
}

}  // namespace
}  // namespace quivo
