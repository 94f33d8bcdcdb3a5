// The operating-system services of the native build (Linux): tests and benchmarks of the
// script engine. The locale is English (United States) unless ZEL_TEST_LCID names another.
// There are no windows: pumps and waits do nothing; a runtime error box is remembered for
// the tests (NativeHostLastErrorBox) instead of being shown.
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "engine/script/engine_texts.h"
#include "engine/script/host.h"
#include "engine/script/variables.h"

namespace vornik {

namespace {
std::string g_lastErrorBox;
}

std::string& NativeHostLastErrorBox() { return g_lastErrorBox; }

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

void HostPumpMessages() {}
void HostWaitStep() {}
void HostRuntimeErrorBox(const std::string& text) { g_lastErrorBox = text; }
bool HostModelessDialogShowing() { return false; }
void HostSendModelessProgress(const std::string&, int32_t) {}
void HostExitCleanUp() {}

void HostRefreshPerStatement() {
  // DATE and TIME, written again only when the second or some variable changed
  static std::time_t last = 0;
  static uint64_t generation = ~uint64_t(0);
  std::time_t now = std::time(nullptr);
  if (now == last && Variables().Generation() == generation) return;
  last = now;
  char date[32], time[32];
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(date, sizeof date, "%m/%d/%Y", &tm);
  std::strftime(time, sizeof time, "%H:%M:%S", &tm);
  DefineVariable("DATE", date, "Initialization");
  DefineVariable("TIME", time, "Initialization");
  generation = Variables().Generation();
}

}  // namespace vornik
