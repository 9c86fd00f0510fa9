#include "driver/driver.h"

#include <gtest/gtest.h>

namespace quivo {
namespace {

TEST(ProgramName, LastPathPartLowercasedWithoutExe) {
  const struct {
    const char* firstArgument;
    const char* name;
  } cases[] = {
      {"quivo", "quivo"},
      {"/usr/local/bin/quivo", "quivo"},
      {"./Quivo.Exe", "quivo"},
      {"QUIVO.EXE", "quivo"},
      {"quivo.com", "quivo.com"},
      {"tools/quivo.exe.bak", "quivo.exe.bak"},
      // On Linux a backslash is an ordinary character of the name.
      {"D:\\bin\\Quivo.Exe", "d:\\bin\\quivo"},
      {"dir/", ""},
      {"", ""},
      {"/opt/ＱＵＩＶＯ", "ｑｕｉｖｏ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstArgument);
    EXPECT_EQ(ProgramName(c.firstArgument), c.name);
  }
}

TEST(InterpretCommandLine, ProgramTokenIsCutOffQuotedOrNot) {
  EXPECT_EQ(InterpretCommandLine("x", "\"C:\\Program Files\\quivo.exe\" -yn Go?").message, "Go?");
  EXPECT_EQ(InterpretCommandLine("x", "quivo     ").message, "選択して下さい");
  // A malformed quote in the program's own token is dropped with it.
  EXPECT_EQ(InterpretCommandLine("x", "\"a b\"c -yn msg").message, "選択して下さい");
}

TEST(InterpretCommandLine, ProgramNameReachesTheUsageText) {
  const Request r = InterpretCommandLine("/usr/bin/Ask.exe", "quivo --help");
  EXPECT_EQ(r.programName, "ask");
  EXPECT_NE(r.message.find(" ask\t: Display Simple Question Dialog"), std::string::npos);
}

}  // namespace
}  // namespace quivo
