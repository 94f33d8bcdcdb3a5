// Recording statements outside native mode publish their installer properties through one
// helper: the command header by statement index, the statement's state, "A" and "P" values.
#include "engine/install/installer_properties.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/install/apply_statements.h"
#include "engine/install/change_list.h"
#include "engine/script/compiled_script.h"
#include "engine/script/global_lists.h"
#include "engine/script/script_error.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "formats/comma_text.h"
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

// The same statements in native mode: the fields of their change records.
TEST(InstallerProperties, NativeRecordsCarryTheExactFields) {
  const Payload p = test::MakeScript({
      {"Write Registry", {"10", "4", "Software\\$APP$", "$NAME$", "$DATA$", "FALSE", "APPEND"}},
      {"Write Registry", {"", "3", "k", "n", "d", "TRUE", "TRUE"}},
      {"Write Registry", {"", "0", "k", "n", "5", "FALSE", "TRUE"}},
      {"Create Folder", {"$DIR$\\logs"}},
      {"Delete Files", {"$DIR$", "*.$EXT$"}},
      {"Copy/Move Local Files", {"$DIR$\\a", "*.$EXT$", "$DIR$\\b", "$NAME$.new", "$COPY$", "x|TRUE|y"}},
      {"Copy/Move Local Files", {"a", "*", "b", "", "FALSE", "no bar"}},
      {"Edit INI File", {"$DIR$", "$NAME$.ini", "3", "$SECTION$", "Key", "$DATA$"}},
      {"Set Environment", {"$NAME$", "$DIR$\\\\bin", "$MODE$", "1", "TRUE", "FALSE"}},
  });
  const Payload saved = GlobalLists();
  GlobalLists() = p;
  CompiledScript script(GlobalLists());
  ClearVariables();
  for (auto [name, value] : std::map<std::string, std::string>{{"APP", "Acme"},
                                                               {"NAME", "n1"},
                                                               {"DATA", "d1"},
                                                               {"DIR", "C:\\\\T"},
                                                               {"EXT", "log"},
                                                               {"COPY", "TRUE"},
                                                               {"SECTION", "S"},
                                                               {"MODE", "2"},
                                                               {"ALLUSERS", "FALSE"}})
    DefineVariable(name, value, "test");
  auto fields = [&](int32_t i) { return FromCommaText(BuildChangeRecord(script.Name(i), &script, i)); };
  // keep-at-uninstall, root (4: by ALLUSERS), key, value name, data (expanded), type
  EXPECT_EQ(fields(0), (TextList{"TRUE", "1", "Software\\Acme", "n1", "d1", "APPEND"}));
  EXPECT_EQ(fields(1), (TextList{"FALSE", "3", "k", "n", "d", "STRING"}));
  EXPECT_EQ(fields(2), (TextList{"FALSE", "0", "k", "n", "5", "INTEGER"}));
  EXPECT_EQ(fields(3), (TextList{"C:\\T\\logs"}));  // paths: doubled backslashes collapse
  EXPECT_EQ(fields(4), (TextList{"C:\\T", "*.log"}));
  // source, mask, target, copy flag (raw), the text after the first "|", new name
  EXPECT_EQ(fields(5), (TextList{"C:\\T\\a", "*.log", "C:\\T\\b", "$COPY$", "TRUE|y", "n1.new"}));
  EXPECT_EQ(fields(6), (TextList{"a", "*", "b", "FALSE", "FALSE", ""}));
  // file (folder with a backslash, then the name), section, key, value, mode
  EXPECT_EQ(fields(7), (TextList{"C:\\T\\n1.ini", "S", "Key", "d1", "3"}));
  // name, value (expanded, not a path), then mode, placement, log flag, system-wide raw
  EXPECT_EQ(fields(8), (TextList{"n1", "C:\\\\T\\\\bin", "$MODE$", "1", "TRUE", "FALSE"}));
  DefineVariable("ALLUSERS", "TRUE", "test");
  EXPECT_EQ(fields(0)[1], "2");
  GlobalLists() = saved;
  ClearVariables();
}

}  // namespace
}  // namespace vornik
