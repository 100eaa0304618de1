// zubpak's script check: warnings for lines that look like commands and are
// not, and for block lines that will also run as commands; nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zubpak/create/script_check.h"

namespace {

TEST(ScriptCheck, WarnsAboutCommandsTheModuleIgnores) {
  using W = std::vector<std::string>;
  const struct {
    const char* script;
    W warnings;
  } kCases[] = {
      {"Title=Setup\nPath=%ProgramFiles%\\App\nSilent\nOverwrite=1\n", {}},
      {"Path = C:\\App\n", {"line 1: \"Path = C:\\App\" is not a command and is ignored: no spaces may stand "
                            "around \"Path\" or before \"=\""}},
      {"Title=x\n Silent\n", {"line 2: \" Silent\" is not a command and is ignored: no spaces may stand around "
                               "\"Silent\""}},
      {"Titel=Setup\n", {"line 1: unknown command \"Titel\" is ignored"}},
      {"; a comment = fine\nWelcome to the setup\nversion 2 = better\n", {}},
      {"Text\n{\nSee=also\nTitle=Inside\n}\nFoo=bar\n",
       {"line 4: \"Title=Inside\" inside a text block is also carried out as a command",
        "line 6: unknown command \"Foo\" is ignored"}},
      {"License=Terms\n{\nAgree = yes\n}\n", {}},
      {"A=1\rB=2\rTitle=x\n",  // a lone CR takes the next character
       {"line 1: ends in a lone carriage return, which also takes the next line's first character",
        "line 1: unknown command \"A\" is ignored",
        "line 2: ends in a lone carriage return, which also takes the next line's first character",
        "line 3: unknown command \"itle\" is ignored"}},
      {"Text=one line\nSetupp=run\n", {"line 2: unknown command \"Setupp\" is ignored"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(c.warnings, CheckScript(c.script));
  }
}

}  // namespace
