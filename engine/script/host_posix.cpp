// The operating-system services of the native build (Linux): tests and benchmarks of the
// script engine. The locale is English (United States) unless ZEL_TEST_LCID names another.
// There are no windows: pumps and waits do nothing; a runtime error box and the progress
// reports are remembered for the tests (NativeHostLastErrorBox, NativeHostProgress) instead
// of being shown. There is no native installation either: the undo log's answers come from
// NativeHostUndoLog, which the tests set. The code page is Windows-1252.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <sys/statvfs.h>

#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/script/host.h"
#include "engine/script/variables.h"

namespace vornik {

struct NativeUndoLog {
  bool filesPresent = true;  // the answer of UndoLogFilesPresent
  bool pending = false;      // whether undo entries are pending
  TextList calls;            // "present <base> <create>", "flush", "rollback"
};

namespace {
std::string g_lastErrorBox;
TextList g_progress;
NativeUndoLog g_undoLog;
}  // namespace

std::string& NativeHostLastErrorBox() { return g_lastErrorBox; }
TextList& NativeHostProgress() { return g_progress; }
NativeUndoLog& NativeHostUndoLog() { return g_undoLog; }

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
void HostExitCleanUp() {
  std::string& marker = Engine().SingleInstanceMarker;
  if (!marker.empty()) std::remove(marker.c_str());
  marker.clear();
}

std::string HostChangeCase(std::string_view text, bool upper) {
  // Windows-1252: A-Z, the accented letters of 0xC0-0xFE (not the signs 0xD7 and 0xF7),
  // and the pairs S/Z/OE with caron or ligature and Y with diaeresis
  std::string out(text);
  for (char& ch : out) {
    unsigned c = static_cast<unsigned char>(ch);
    if (upper) {
      if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c -= 0x20;
      else if (c == 0x9A || c == 0x9C || c == 0x9E) c -= 0x10;
      else if (c == 0xFF) c = 0x9F;
    } else {
      if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c += 0x20;
      else if (c == 0x8A || c == 0x8C || c == 0x8E) c += 0x10;
      else if (c == 0x9F) c = 0xFF;
    }
    ch = static_cast<char>(c);
  }
  return out;
}

bool HostReportProgress(const std::string& text, bool, int64_t minimum, int64_t maximum, int64_t position) {
  g_progress.push_back(text + "|" + std::to_string(minimum) + "|" + std::to_string(maximum) + "|" +
                       std::to_string(position));
  return ToBool(GetVariable("VESK_IsCancelled"));
}

bool HostUndoLogFilesPresent(const std::string& base, bool create) {
  g_undoLog.calls.push_back("present " + base + (create ? " create" : ""));
  return g_undoLog.filesPresent;
}
bool HostUndoEntriesPending() { return g_undoLog.pending; }
void HostFlushUndoLog() {
  g_undoLog.calls.push_back("flush");
  g_undoLog.pending = false;
}
void HostRollbackIfEnabled() { g_undoLog.calls.push_back("rollback"); }

void HostRefreshPerStatement(bool) {
  // DATE and TIME: formatted again when the second moved on, and written again when the
  // script changed them
  static std::time_t last = 0;
  static uint64_t generation = ~uint64_t(0);
  static char date[32], time[32];
  std::time_t now = std::time(nullptr);
  bool newSecond = now != last;
  if (newSecond) {
    last = now;
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(date, sizeof date, "%m/%d/%Y", &tm);
    std::strftime(time, sizeof time, "%H:%M:%S", &tm);
  }
  if (!newSecond && Variables().Generation() == generation) return;
  if (GetVariable("DATE") != date) DefineVariable("DATE", date, "Initialization");
  if (GetVariable("TIME") != time) DefineVariable("TIME", time, "Initialization");
  generation = Variables().Generation();
}

namespace {
std::string g_bitness = "Win32";
}  // namespace

int64_t HostFreeDiskSpace(const std::string& folder) {
  struct statvfs s = {};
  if (statvfs(folder.c_str(), &s) != 0) return 0;
  return static_cast<int64_t>(s.f_bavail) * static_cast<int64_t>(s.f_frsize);
}

std::string HostShortPath(const std::string& path) { return path; }
std::string HostBitnessMode() { return g_bitness; }
void HostSetBitnessMode(const std::string& mode) {
  if (mode == "Win32" || mode == "x64" || mode == "ia64") g_bitness = mode;
}
void HostFsRedirection(bool) {}

bool HostCreateFolders(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec);
}
void HostReportTraceFailure(const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); }

}  // namespace vornik
