// The translation tables read from the support folder: the three translation modes, build
// settings in translations, dialog texts by dialog and control, the language switch, a
// language without files, and "Localization Variable".
#include "engine/script/localisation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "engine/script/engine_state.h"
#include "engine/script/global_lists.h"
#include "engine/script/script_error.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "formats/text_lines.h"
#include "tests/support/run_statements.h"

namespace vornik {
namespace {

class Localisation : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine().Reset();
    ClearVariables();
    ResetTranslations();
    RegisterScriptStatements();
    folder_ = ::testing::TempDir() + "localisation-" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(folder_);
    Engine().SupportFolder = folder_;
    GlobalLists().productTitle = "Lingo";
    // entry 0 and 1: a statement's two texts; 2: a variable; 3: a dialog control
    Write("Lingo.mtx", {"{K1}", "{K1}:2", "QUENTRAL$FAREWELL$QUENTRAL", "Next"});
    Write("translations.Map", {"Set Variable", "Set Variable", "Localization Variable", "Welcome.dfm"});
    Write("translations.Original", {"Hello", "Old text", "Goodbye", ""});
    Write("translations.German", {"Hallo #PRODUCTVERSION#", "Alter Text", "Tsch\xFC\xDF", "&Weiter >"});
    Write("translations.French", {"Bonjour", "Ancien texte", "Au revoir", "&Suivant >"});
    DefineVariable("LANGUAGE", "German", "test");
    Mode("");
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    GlobalLists() = Payload();
    ResetTranslations();
  }
  void Write(const std::string& name, const TextList& lines) {
    ASSERT_TRUE(WriteFileBytes(folder_ + name, JoinLinesCrLf(lines)));
  }
  static void Mode(const std::string& mode) {
    TextList settings = {"PRODUCTVERSION", "2.5"};
    if (!mode.empty()) settings.insert(settings.end(), {"LOCMODE", mode});
    GlobalLists().buildSettings = HashedList(settings);
  }
  std::string folder_;
};

TEST_F(Localisation, TheModesDecideWhatIsTranslated) {
  RefreshTranslations();
  ASSERT_TRUE(TranslationActive());
  struct Case {
    const char* mode;  // "": the build setting is missing, which means NEWONLY
    const char* text;
    const char* key;
    int index;
    const char* expected;
  };
  const Case cases[] = {
      {"", "Hello", "{k1}", 1, "Hallo 2.5"},          // key letter case ignored, setting replaced
      {"", "Old text", "{K1}", 2, "Alter Text"},      // the statement's second text
      {"", "Edited text", "{K1}", 2, "Edited text"},  // edited after the translation
      {"NEWONLY", "Edited text", "{K1}", 2, "Edited text"},
      {"ALL", "Edited text", "{K1}", 2, "Alter Text"},  // any other mode translates it
      {"", "Hello", "{K9}", 1, "Hello"},                // no entry
      {"VARSONLY", "Hello", "{K1}", 1, "Hello"},
      {"varsonly", "Goodbye", "QUENTRAL$FAREWELL$QUENTRAL", 1, "Tsch\xFC\xDF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.text);
    Mode(c.mode);
    EXPECT_EQ(Translate(c.text, c.key, c.index), c.expected);
  }
  EXPECT_EQ(TranslateDialogText("welcome.DFM", "NEXT"), "&Weiter >");
  EXPECT_EQ(TranslateDialogText("Welcome.dfm", "Back"), "");
  EXPECT_EQ(TranslateDialogText("Finish.dfm", "Next"), "");
}

TEST_F(Localisation, ALanguageSwitchLoadsItsTablesAndAMissingOneFails) {
  RefreshTranslations();
  EXPECT_EQ(TranslateDialogText("Welcome.dfm", "Next"), "&Weiter >");
  AssignVariable("LANGUAGE", "French", "test");
  RefreshTranslations();
  EXPECT_EQ(TranslateDialogText("Welcome.dfm", "Next"), "&Suivant >");
  AssignVariable("LANGUAGE", "Klingon", "test");
  try {
    RefreshTranslations();
    ADD_FAILURE() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("translations.Klingon"), std::string::npos) << e.what();
  }
}

TEST_F(Localisation, LocalizationVariableIsTranslatedAndExpanded) {
  RefreshTranslations();
  DefineVariable("WHO", "Ada", "test");
  test::RunStatements(
      {{"Localization Variable", {"$FAREWELL$", "Goodbye"}}, {"Localization Variable", {"GREETING", "Hi $WHO$"}}});
  EXPECT_EQ(GetVariable("FAREWELL"), "Tsch\xFC\xDF");
  EXPECT_EQ(GetVariable("GREETING"), "Hi Ada");
  // without a language the value stays as written
  AssignVariable("LANGUAGE", "", "test");
  test::RunStatements({{"Localization Variable", {"FAREWELL", "Goodbye"}}});
  EXPECT_EQ(GetVariable("FAREWELL"), "Goodbye");
}

}  // namespace
}  // namespace vornik
