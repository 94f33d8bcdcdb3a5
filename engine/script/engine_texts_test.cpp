#include "engine/script/engine_texts.h"

#include <gtest/gtest.h>

#include "engine/script/engine_state.h"
#include "formats/message_file.h"

namespace vornik {
namespace {

TEST(EngineTexts, DefaultsAndLoading) {
  ResetEngineTexts();
  EXPECT_EQ(EngineText(2), "Setup resource not found");
  EXPECT_EQ(EngineText(54), "");
  EXPECT_EQ(EngineText(87), "Accept ranges");
  EXPECT_EQ(EngineText(126), "<no version information>");
  EXPECT_EQ(EngineText(0), "");
  EXPECT_EQ(EngineText(127), "");

  MessageFile f;
  for (int i = 1; i <= 126; ++i) f.defaults.push_back("en" + std::to_string(i));
  TextList de;
  for (int i = 1; i <= 126; ++i) de.push_back("de" + std::to_string(i));
  f.entries = {{"French", f.defaults}, {"German", de}};
  // LCID 1031 names "German", so the German entry is loaded, not the first.
  LoadEngineTextsFrom(SerializeMessageFile(f), LcidToLanguageName(1031));
  EXPECT_EQ(EngineText(2), "de2");
  EXPECT_EQ(EngineText(95), "");  // lines 91 to 111 are read and ignored
  EXPECT_EQ(EngineText(112), "de112");
  ResetEngineTexts();
}

TEST(EngineTexts, LanguageTable) {
  EXPECT_EQ(LanguageNameToLcid("portugese (brazil)"), "1046");
  // Only the table's own spelling matches, ignoring case; any other falls back to 1033.
  EXPECT_EQ(LanguageNameToLcid("Portuguese (Brazil)"), "1033");
  EXPECT_EQ(LanguageNameToLcid("basque"), "1069");
  EXPECT_EQ(LcidToLanguageName(1031), "German");
  EXPECT_EQ(LcidToLanguageName(2057), "English");  // English (United Kingdom)
  EXPECT_EQ(LcidToLanguageName(3079), "German");   // German (Austria)
  EXPECT_EQ(LcidToLanguageName(1081), "English");  // Hindi: not in the table
  EXPECT_EQ(LcidToLanguageName(0), "English");
}

TEST(EngineTexts, WizardCaption) {
  EngineState& e = Engine();
  e.Reset();
  EXPECT_EQ(WizardCaption(), "Vornik Wizard");
  e.CaptionTitle = "Acme Tool";
  EXPECT_EQ(WizardCaption(), "Acme Tool - Vornik Wizard");
  // With branding on, the caption is the title alone, so an empty title gives an empty caption.
  e.CaptionBranding = true;
  EXPECT_EQ(WizardCaption(), "Acme Tool");
  e.CaptionTitle.clear();
  EXPECT_EQ(WizardCaption(), "");
  e.Reset();
}

}  // namespace
}  // namespace vornik
