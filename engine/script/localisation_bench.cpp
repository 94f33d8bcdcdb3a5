// Benchmark of loading the translation tables: a setup with 5,000 translatable texts (script
// texts and dialog texts, two languages), the first load and a language switch as a wizard
// makes it, in repeated runs (minimum, median and maximum in milliseconds). Under Wine:
//   wine64 build/win64/engine/script/localisation_bench.exe
// Prints its figures; it is not a test.
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/script/engine_state.h"
#include "engine/script/global_lists.h"
#include "engine/script/localisation.h"
#include "formats/text_lines.h"
#include "tests/support/bench_figures.h"

using namespace vornik;

int main() {
  const std::string folder = (std::filesystem::temp_directory_path() / "zel-localisation-bench").string() + "/";
  std::filesystem::create_directories(folder);
  TextList keys, owners, originals, german, french;
  for (int i = 0; i < 5000; ++i) {
    const bool dialog = i % 4 == 0;
    keys.push_back(dialog ? "Control" + std::to_string(i)
                          : "{3F2504E0-4F89-11D3-9A0C-" + std::to_string(100000 + i) + "}");
    owners.push_back(dialog ? "Page" + std::to_string(i % 40) + ".dfm" : "Set Variable");
    originals.push_back("The source text of entry " + std::to_string(i) + ", of a sentence's usual length.");
    german.push_back("Der übersetzte Text des Eintrags " + std::to_string(i) + " in üblicher Satzlänge.");
    french.push_back("Le texte traduit de l'entrée " + std::to_string(i) + ", d'une longueur habituelle.");
  }
  WriteFileBytes(folder + "Bench.mtx", JoinLinesCrLf(keys));
  WriteFileBytes(folder + "translations.Map", JoinLinesCrLf(owners));
  WriteFileBytes(folder + "translations.Original", JoinLinesCrLf(originals));
  WriteFileBytes(folder + "translations.German", JoinLinesCrLf(german));
  WriteFileBytes(folder + "translations.French", JoinLinesCrLf(french));
  Engine().SupportFolder = folder;
  GlobalLists().productTitle = "Bench";
  int n = 0;
  std::vector<double> first, switched;
  for (int run = 0; run < 21; ++run) {
    ResetTranslations();
    first.push_back(1000 * zel::bench::SecondsOf([&] { LoadTranslations("German"); }));
    switched.push_back(1000 * zel::bench::SecondsOf([&] { LoadTranslations(++n % 2 ? "French" : "German"); }));
  }
  const zel::bench::Spread a = zel::bench::SpreadOf(first), b = zel::bench::SpreadOf(switched);
  std::printf("5000 translated texts, first load (4 tables): min %.1f ms, median %.1f ms, max %.1f ms\n", a.min,
              a.median, a.max);
  std::printf(
      "5000 translated texts, language switch: min %.1f ms, median %.1f ms, max %.1f ms (21 runs each; "
      "goal: at most 50 ms)\n",
      b.min, b.median, b.max);
  std::printf("check: %s\n", TranslateDialogText("Page0.dfm", "Control0").c_str());
  std::filesystem::remove_all(folder);
  return 0;
}
