// The SDK's comma text helpers against the engine's own reader and writer: every text the
// engine writes reads back as the engine reads it, any text at all reads as the engine reads
// it, and what the helpers write is what the engine writes.
#include "sdk/vornik_plugin.h"

#include <gtest/gtest.h>

#include <random>

#include "formats/comma_text.h"

namespace vornik {
namespace {

TextList Read(const std::string& text) {
  VornikVariables v;
  EXPECT_EQ(vornik_parse_variables(text.c_str(), &v), 0);
  TextList items;
  for (size_t k = 0; k < v.count; ++k) {
    items.push_back(v.names[k]);
    items.push_back(v.values[k]);
  }
  vornik_free_variables(&v);
  return items;
}

TextList EngineRead(const std::string& text) {
  TextList items = FromCommaText(text);
  if (items.size() % 2) items.pop_back();  // a name without its value is dropped
  return items;
}

std::string Written(const TextList& items) {
  VornikVariables v{};
  for (size_t k = 0; k + 1 < items.size(); k += 2)
    vornik_append(&v, strdup(items[k].c_str()), strdup(items[k + 1].c_str()));
  char* text = vornik_write_variables(&v);
  std::string out = text;
  free(text);
  vornik_free_variables(&v);
  return out;
}

TEST(PluginSdk, CommaTextAgreesWithTheEngine) {
  std::mt19937 rng(7);
  const std::string alphabet = "ab ,\"\t\x01xyz=<-";
  auto random = [&](size_t most) {
    std::string s;
    for (size_t k = rng() % (most + 1); k > 0; --k) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 5000; ++round) {
    TextList items;
    for (int k = 2 * int(rng() % 5); k > 0; --k) items.push_back(random(5));
    const std::string text = ToCommaText(items, CommaRules::Variables);
    EXPECT_EQ(Read(text), items) << text;
    EXPECT_EQ(Written(items), text);
    const std::string garbage = random(12);
    EXPECT_EQ(Read(garbage), EngineRead(garbage)) << garbage;
  }
}

TEST(PluginSdk, VariablesByName) {
  VornikVariables v;
  ASSERT_EQ(vornik_parse_variables("TargetDir,C:\\App,MSG,\"a, \"\"b\"\" c\"", &v), 0);
  EXPECT_STREQ(vornik_get(&v, "TARGETDIR"), "C:\\App");
  EXPECT_STREQ(vornik_get(&v, "msg"), "a, \"b\" c");
  EXPECT_EQ(vornik_get(&v, "NONE"), nullptr);
  EXPECT_EQ(vornik_set(&v, "msg", "x"), 0);
  EXPECT_EQ(vornik_set(&v, "NEW", ""), 0);
  vornik_remove(&v, "targetdir");
  char* text = vornik_write_variables(&v);
  EXPECT_STREQ(text, "MSG,x,NEW,");
  free(text);
  char buffer[16];
  EXPECT_EQ(vornik_answer("MSG,x", nullptr), 5);
  EXPECT_EQ(vornik_answer("MSG,x", buffer), 5);
  EXPECT_STREQ(buffer, "MSG,x");
  vornik_free_variables(&v);
}

}  // namespace
}  // namespace vornik
