// The operating-system services of the native build (Linux): tests and benchmarks of the
// script engine. The locale is English (United States) unless ZEL_TEST_LCID names another.
#include <chrono>
#include <cstdlib>

#include "engine/script/engine_texts.h"
#include "engine/script/host.h"

namespace vornik {

uint32_t HostTickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int32_t SystemLanguageId(bool, bool) {
  const char* v = std::getenv("ZEL_TEST_LCID");
  return v ? std::atoi(v) : 1033;
}

std::string LocaleEnglishLanguageName(int32_t lcid) {
  // the primary language of the LCID, named as the table names its base language
  switch (lcid & 0x3FF) {
    case 0x09: return "English";
    case 0x07: return "German";
    case 0x0C: return "French";
    case 0x0A: return "Spanish";
    case 0x10: return "Italian";
    case 0x13: return "Dutch";
    default: return std::string();
  }
}

}  // namespace vornik
