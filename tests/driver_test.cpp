#include "driver/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quivo {
namespace {

// The directory separator is the platform's; see the platform tests.
TEST(ProgramName, LowercasedWithoutExe) {
  const struct {
    const char* firstArgument;
    const char* name;
  } cases[] = {
      {"quivo", "quivo"},
      {"QUIVO.EXE", "quivo"},
      {"Quivo.Exe", "quivo"},
      {"quivo.com", "quivo.com"},
      {"quivo.exe.bak", "quivo.exe.bak"},
      {".exe", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstArgument);
    EXPECT_EQ(ProgramName(c.firstArgument), c.name);
  }
}

TEST(InterpretCommandLine, ProgramTokenIsCutOffQuotedOrNot) {
  EXPECT_EQ(InterpretCommandLine("\"C:\\Program Files\\quivo.exe\" -yn Go?").message, "Go?");
  EXPECT_EQ(InterpretCommandLine("quivo     ").message, "選択して下さい");
  // A malformed quote in the program's own token is dropped with it.
  EXPECT_EQ(InterpretCommandLine("\"a b\"c -yn msg").message, "選択して下さい");
  // From the shell's arguments the program's token is the first, whatever it holds.
  using Arguments = std::vector<std::string>;
  EXPECT_EQ(InterpretCommandLine(Arguments{"/opt/my \"tools\"/quivo", "-yn", "Go?"}).message,
            "Go?");
  EXPECT_EQ(InterpretCommandLine(Arguments{"quivo", "-yn"}).buttons, kMbYesNo);
  EXPECT_EQ(InterpretCommandLine(Arguments{}).message, "選択して下さい");
}

TEST(InterpretCommandLine, ProgramNameReachesTheUsageText) {
  const Request r = InterpretCommandLine("\"Ask.EXE\" --help");
  EXPECT_EQ(r.programName, "ask");
  EXPECT_NE(r.message.find(" ask\t: Display Simple Question Dialog"), std::string::npos);
}

}  // namespace
}  // namespace quivo
