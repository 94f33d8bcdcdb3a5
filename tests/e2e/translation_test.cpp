// Translated setups built from translators' PO files, run under Wine: statement texts and
// "Localization Variable" values arrive translated in the language the start-up chose (the
// setup's default one in a silent run of an English user), build settings are replaced in
// translations, an edited source text stays as written, VARSONLY translates only the
// variables, a LANGUAGE switch loads the other language, a LANGUAGE without translation files
// ends the run as a runtime error, and a maintenance run speaks the language recorded in the
// engine cache.
#include <gtest/gtest.h>

#include "tests/e2e/native_test_util.h"
#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

using test::TestSetup;

std::string Po(const std::string& language, const std::vector<std::array<const char*, 3>>& entries) {
  std::string po =
      "msgid \"\"\nmsgstr \"\"\n\"Language: " + language + "\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  for (const auto& e : entries)
    po += std::string("\nmsgctxt \"") + e[0] + "\"\nmsgid \"" + e[1] + "\"\nmsgstr \"" + e[2] + "\"\n";
  return po;
}

const std::vector<std::pair<std::string, std::string>> kPoFiles = {
    {"de.po", Po("de", {{"Set Variable:2", "Hello", "Hallo"},
                        {"Set Variable:2", "Version", "Version #PRODUCTVERSION#"},
                        {"Set Variable:2", "Old text", "Alter Text"},
                        {"Localization Variable:FAREWELL", "Goodbye", "Auf Wiedersehen"}})},
    {"fr.po", Po("fr", {{"Set Variable:2", "Hello", "Bonjour"},
                        {"Set Variable:2", "Version", "Version #PRODUCTVERSION#"},
                        {"Localization Variable:FAREWELL", "Goodbye", "Au revoir"}})},
};

std::string Header(const std::string& title, const std::string& code, const std::string& extra = "") {
  return "@title " + title + "\n@product-code {F10F10F1-0000-4000-8000-0000000000" + code +
         "}\n@revision-code {F10F10F1-0000-4000-8000-0000000001" + code +
         "}\n@language-choice TRUE\n@default-language German\n@setting PRODUCTVERSION 2.5\n" + extra;
}

// A failed check ends the run with its own code.
std::string Check(const std::string& variable, const std::string& value, int code) {
  return "If: not " + variable + " equals \"" + value + "\"\n  Terminate with Exit Code: " + std::to_string(code) +
         "\nEnd\n";
}

TEST(Translation, StatementsAndVariablesSpeakTheChosenLanguage) {
  const std::string script =
      Header("Lingo", "D1") + Check("LANGUAGE", "German", 10) + "Set Variable: GREETING \"Hello\"\n" +
      Check("GREETING", "Hallo", 11) + "Set Variable: VERSIONED \"Version\"\n" + Check("VERSIONED", "Version 2.5", 12) +
      "Localization Variable: $FAREWELL$ \"Goodbye\"\n" + Check("FAREWELL", "Auf Wiedersehen", 13) +
      // the script's text was edited after the translation: it stays
      "Set Variable: EDITED \"New text\"\n" + Check("EDITED", "New text", 14) +
      "Set Variable: LANGUAGE French\n"
      "Set Variable: GREETING \"Hello\"\n" +
      Check("GREETING", "Bonjour", 15) + "Localization Variable: FAREWELL \"Goodbye\"\n" +
      Check("FAREWELL", "Au revoir", 16) + "Terminate with Exit Code: 100\n";
  auto setup = TestSetup::FromScript("translated", script, kPoFiles);
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
}

TEST(Translation, VarsOnlyTranslatesOnlyLocalizationVariables) {
  const std::string script = Header("Lingo", "D2", "@setting LOCMODE VARSONLY\n") +
                             "Set Variable: GREETING \"Hello\"\n" + Check("GREETING", "Hello", 11) +
                             "Localization Variable: FAREWELL \"Goodbye\"\n" +
                             Check("FAREWELL", "Auf Wiedersehen", 13) + "Terminate with Exit Code: 100\n";
  auto setup = TestSetup::FromScript("varsonly", script, kPoFiles);
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
}

TEST(Translation, ALanguageWithoutFilesIsARuntimeError) {
  const std::string script = Header("Lingo", "D3") + "Set Variable: LANGUAGE Klingon\n" +
                             "Set Variable: GREETING \"Hello\"\nTerminate with Exit Code: 100\n";
  auto setup = TestSetup::FromScript("nolanguage", script, kPoFiles);
  EXPECT_EQ(setup->Run("/s").exitCode, 1603u);
  bool named = false;
  for (const std::string& line : setup->Trace())
    named = named || line.find("translations.Klingon") != std::string::npos;
  EXPECT_TRUE(named);
}

TEST(Translation, MaintenanceSpeaksTheLanguageOfTheInstallation) {
  const std::string title = "VornikLingoMaint";
  const std::string product = "{F10F10F1-0000-4000-8000-0000000000D4}";
  native_test::ForgetRegistration(title, product);
  // the installation switches to French before it records itself; a later run finds the
  // product and speaks French, which is neither the default language nor the user's
  const std::string script = Header(title, "D4") +
                             "If: MAINTENANCE equals TRUE\n"
                             "  Set Variable: GREETING \"Hello\"\n"
                             "  If: GREETING equals Bonjour\n"
                             "    Terminate with Exit Code: 21\n"
                             "  End\n"
                             "  Terminate with Exit Code: 22\n"
                             "End\n"
                             "Set Variable: NATIVE_ENGINE TRUE\n"
                             "Set Variable: LANGUAGE French\n"
                             "Install Files: app to $TARGETDIR$ recursive\n"
                             "Apply Changes: \"\" RESULT TRUE FALSE\n"
                             "Terminate with Exit Code: 100\n";
  auto files = kPoFiles;
  files.push_back({"app\\a.txt", "a"});
  auto setup = TestSetup::FromScript("lingomaint", script, files);
  const std::string root = setup->Temp() + "cache\\";
  const std::string cache = root + "{F10F10F1-0000-4000-8000-0000000001D4}\\";
  ASSERT_EQ(setup->Run("/s \"OVERRIDECACHE=" + root + "\" \"TARGETDIR=" + setup->Temp() + "app\\\"").exitCode, 100u);
  EXPECT_EQ(native_test::Read(cache + "setup.lan"), "French\r\n");
  EXPECT_EQ(setup->Run("/s").exitCode, 21u);
  native_test::ForgetRegistration(title, product);
}

}  // namespace
}  // namespace vornik
