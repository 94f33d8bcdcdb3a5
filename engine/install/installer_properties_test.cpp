// Recording statements outside native mode publish their installer properties through one
// helper: the command header by statement index, the statement's state, "A" and "P" values.
#include "engine/install/installer_properties.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/install/apply_statements.h"
#include "engine/script/compiled_script.h"
#include "engine/script/global_lists.h"
#include "engine/script/script_error.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "tests/support/script_fixture.h"

namespace vornik {
namespace {

std::map<std::string, std::string> Properties() {
  std::map<std::string, std::string> out;
  const TextList& l = InstallerProperties();
  for (size_t k = 0; k + 1 < l.size(); k += 2) out[l[k]] = l[k + 1];
  return out;
}

TEST(InstallerProperties, RecordingStatementsPublishTheirParameters) {
  RegisterApplyStatements();
  Payload p = test::MakeScript({
      {"Write Registry", {"", "1", "Software\\$APP$", "Plain", "$DATA$", "TRUE", "FALSE"}},
      {"Create Folder", {"$DIR$\\\\logs"}},
      {"Delete Files", {"$DIR$", "*.tmp"}},
      {"Copy/Move Local Files", {"$DIR$\\a", "*.*", "$DIR$\\b", "", "TRUE", "|TRUE"}},
      {"Edit INI File", {"$DIR$", "a.ini", "0", "$SECTION$", "Key", "two$NEWLINE$lines"}},
      {"Set Environment", {"NAME", "$DIR$\\bin", "0", "2", "TRUE", "FALSE"}},
      {"Create Folder", {"C:\\no\\header"}},
  });
  TextList headers;
  for (int i = 0; i < 6; ++i) {
    headers.push_back("H" + std::to_string(i));
    headers.push_back(std::to_string(i));
  }
  p.commandHeaders = HashedList(headers);
  const Payload saved = GlobalLists();
  GlobalLists() = p;
  CompiledScript script(GlobalLists());
  ClearVariables();
  ClearInstallerProperties();
  DefineVariable("NATIVE_ENGINE", "FALSE", "test");
  DefineVariable("APP", "Acme", "test");
  DefineVariable("DATA", "v", "test");
  DefineVariable("DIR", "C:\\\\Target", "test");  // the path form collapses doubled backslashes
  DefineVariable("SECTION", "Main", "test");
  DefineVariable("NEWLINE", "\r\n", "test");
  StatementStates() = TextList(7, "FALSE");
  for (int32_t i = 0; i < 6; ++i) FindStatementHandler(script.Name(i))(script, i);
  EXPECT_THROW(FindStatementHandler("Create Folder")(script, 6), ScriptError);  // no command header

  const std::map<std::string, std::string> expected = {
      {"AH0", "TRUE"},
      {"PH0_1", "Software\\Acme"},
      {"PH0_3", "v"},  // "Plain" has no "$": not published
      {"AH1", "TRUE"},
      {"PH1_1", "C:\\Target\\logs"},  // (its value never reaches P_2)
      {"AH2", "TRUE"},
      {"PH2_1", "C:\\Target"},
      {"AH3", "TRUE"},
      {"PH3_1", "C:\\Target\\a"},
      {"PH3_2", "C:\\Target\\b"},
      {"AH4", "TRUE"},
      {"PH4_1", "C:\\Target"},
      {"PH4_2", "Main"},
      {"PH4_3", "Key"},
      {"PH4_4", "two$NEWLINE$lines"},  // line breaks as markers
      {"AH5", "TRUE"},
      {"PH5_1", "C:\\Target\\bin"},
  };
  EXPECT_EQ(Properties(), expected);
  EXPECT_EQ(StatementStates(), (TextList{"TRUE", "TRUE", "TRUE", "TRUE", "TRUE", "TRUE", "FALSE"}));
  GlobalLists() = saved;
  ClearInstallerProperties();
  ClearVariables();
}

}  // namespace
}  // namespace vornik
